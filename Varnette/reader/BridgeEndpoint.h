#pragma once

#include <QJsonValue>
#include <QObject>
#include <optional>

// One named object on the reader's web channel ("hl", "reader"). It only hands the raw body on:
// the page is outside input, so the controller parses it strictly.
class BridgeEndpoint : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QJsonValue &body) { emit posted(body); }

    // A "reader" body: a string that converts to a finite double as a whole, without blanks.
    static std::optional<double> positionFrom(const QJsonValue &body);

signals:
    void posted(const QJsonValue &body);
};
