#include <QString>
#include "shell/boites_qt.h"
#include "cli/options.h"
