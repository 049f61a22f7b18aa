#include "utavrin.h"
#include "shell/c.h"
