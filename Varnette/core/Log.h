#pragma once

#include <QLoggingCategory>

// The application's log channel: import, share drain, orphan clean-up and the reader.
Q_DECLARE_LOGGING_CATEGORY(hlLogger)
