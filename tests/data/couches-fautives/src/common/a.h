#pragma once
#include <cstdint>
#include "common/b.h"
