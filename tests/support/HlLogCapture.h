#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// Lines of the application's log channel, for tests that check what is (and is not) logged.
inline QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

inline void captureHandler(QtMsgType, const QMessageLogContext &context, const QString &msg)
{
    if (context.category && QByteArray(context.category) == "com.tolk.varnette.hl")
        capturedLog() << msg;
}
