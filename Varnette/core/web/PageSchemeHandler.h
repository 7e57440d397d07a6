#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves page HTML from memory on the page scheme, so that pages of any size load (setHtml goes
// through a data: URL that fails silently for large pages).
class PageSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit PageSchemeHandler(QObject *parent = nullptr);

    // Makes html loadable at a new unguessable address until withdrawn. With a valid baseUrl,
    // relative references in the page resolve against it; without, they resolve to nothing.
    QUrl publish(const QString &html, const QUrl &baseUrl = {});
    void withdraw(const QUrl &url);
    bool isPublished(const QUrl &url) const { return m_pages.contains(keyOf(url)); }

    // The UTF-8 bytes of html with a <base href> for baseUrl at the start of its head.
    static QByteArray withBaseHref(const QString &html, const QUrl &baseUrl);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    static QString keyOf(const QUrl &url);

    QHash<QString, QByteArray> m_pages;
};
