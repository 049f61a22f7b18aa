#pragma once
  #  include "shell/commandes.h"
