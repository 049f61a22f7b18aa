#include "frame/cadre.h"
#include "raster/r.h"
