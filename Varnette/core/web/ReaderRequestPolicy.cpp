/*
 * Decides each request of a reader page by its resource type: main frames only on the page scheme,
 * images only over http(s) with a host, and everything else is blocked.
 */
#include "core/web/ReaderRequestPolicy.h"

#include "core/web/PageScheme.h"

#include <QUrl>

bool ReaderRequestPolicy::allows(QWebEngineUrlRequestInfo::ResourceType type, const QUrl &url)
{
    const QString scheme = url.scheme();
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        return scheme == QLatin1String(PageScheme::name);
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        // An http(s) URL with an empty host is refused.
        return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
    default:
        return false;
    }
}

void ReaderRequestPolicy::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!allows(info.resourceType(), info.requestUrl()))
        info.block(true);
}
