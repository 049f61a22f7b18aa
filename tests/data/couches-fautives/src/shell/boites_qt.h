#pragma once
#include <QWidget>
#include "shell/c.h"
