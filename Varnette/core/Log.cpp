/*
 * Defines hlLogger; messages below info level stay off unless enabled.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(hlLogger, "com.tolk.varnette.hl", QtInfoMsg)
