#include "raster/r.h"
#include "frame/cadre.h"
#include "support/formes.h"
