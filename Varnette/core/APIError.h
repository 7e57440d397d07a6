#pragma once

#include <QString>
#include <QtGlobal>

// A failure reported by a server-side or rendering step.
struct APIError
{
    qint64 code = 0;
    QString message;

    static APIError server(qint64 code, QString message) { return APIError{code, std::move(message)}; }
    QString errorDescription() const;
};
