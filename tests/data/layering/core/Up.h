#pragma once

#include "app/AppModel.h"
#include "core/web/Page.h"
#include "platform/Clock.h"
