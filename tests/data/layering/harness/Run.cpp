#include "app/AppModel.h"
  #  include "library/Screen.h"
