#include "cli/options.h"
#include <QApplication>
