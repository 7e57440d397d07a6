/*
 * Serves published HTML to the web engine from an in-memory table keyed by a random UUID in the
 * URL path. publish() stores the UTF-8 bytes, with a base tag inserted when a base URL is given,
 * and returns the address. requestStarted() answers GET requests for a stored key until withdraw()
 * drops it.
 */
#include "core/web/PageSchemeHandler.h"

#include "core/web/PageScheme.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

PageSchemeHandler::PageSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

QUrl PageSchemeHandler::publish(const QString &html, const QUrl &baseUrl)
{
    // Each publish gets a fresh UUID: publishing the same HTML twice makes two entries, each
    // needing its own withdraw().
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pages.insert(key, baseUrl.isValid() ? withBaseHref(html, baseUrl) : html.toUtf8());
    QUrl url;
    url.setScheme(QString::fromLatin1(PageScheme::name));
    url.setHost(QString::fromLatin1(PageScheme::host));
    url.setPath(u'/' + key);
    return url;
}

void PageSchemeHandler::withdraw(const QUrl &url)
{
    m_pages.remove(keyOf(url));
}

QString PageSchemeHandler::keyOf(const QUrl &url)
{
    const QString path = url.path();
    // A URL on another host or without a leading slash gives an empty key, which publish() never
    // stores, so its lookup finds nothing.
    if (url.host() != QLatin1String(PageScheme::host) || !path.startsWith(u'/'))
        return {};
    return path.mid(1);
}

QByteArray PageSchemeHandler::withBaseHref(const QString &html, const QUrl &baseUrl)
{
    // The URL is fully encoded and then HTML-escaped, so a quote in it becomes &quot; inside the
    // attribute.
    const QString tag = QStringLiteral("<base href=\"%1\">").arg(baseUrl.toString(QUrl::FullyEncoded).toHtmlEscaped());

    // Right after the opening <head> (or <html>, or the doctype): a base element must precede
    // every reference it applies to, and anything before the doctype would switch to quirks mode.
    static const QRegularExpression head(
        QStringLiteral("<head(?:\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression root(
        QStringLiteral("<html(?:\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression doctype(
        QStringLiteral("<!doctype[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Only the text before the first "<body" is searched, so a head tag that appears inside the
    // body is never chosen.
    qsizetype bodyAt = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    const QStringView prologue = QStringView(html).left(bodyAt < 0 ? html.size() : bodyAt);
    qsizetype at = 0;
    // The first matching pattern wins, in the order head, html, doctype; if none matches, at stays
    // 0 and the tag goes first.
    for (const QRegularExpression *re : { &head, &root, &doctype }) {
        const QRegularExpressionMatch m = re->match(prologue);
        if (m.hasMatch()) {
            at = m.capturedEnd();
            break;
        }
    }
    QString out = html;
    out.insert(at, tag);
    return out.toUtf8();
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Only GET is served; any other method, such as a form POST, is denied.
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto it = m_pages.constFind(keyOf(job->requestUrl()));
    if (it == m_pages.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer is a child of the job, so it is deleted together with the job.
    auto *body = new QBuffer(job);
    body->setData(*it);
    body->open(QIODevice::ReadOnly);
    // The charset here wins over any meta tag: the text was decoded before it got here.
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
}
