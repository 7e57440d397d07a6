#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

// Opens web links in the desktop's browser: http and https with a host, nothing else.
// Tests install a handler in place of the desktop.
class UrlOpener : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(const QUrl &)>;

    static UrlOpener *instance();

    static bool canOpen(const QUrl &url);
    // False for a refused link or when the desktop could not open it.
    Q_INVOKABLE bool open(const QUrl &url);

    // Replaces how allowed links are opened; an empty handler restores the desktop. Returns the
    // previous handler.
    static Handler setHandler(Handler handler);

signals:
    void opened(const QUrl &url);

private:
    UrlOpener() = default;
    Handler m_handler;
};
