#pragma once

#include "core/web/PageScheme.h"

#include <QWebEngineUrlRequestInterceptor>

// Keeps web engine pages off the network except for 127.0.0.1: fixture pages name outside hosts
// (base URL, images) that must not be contacted.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const bool local
            = url.scheme() == QLatin1String(PageScheme::name) || url.scheme() == u"data" || url.host() == u"127.0.0.1";
        if (!local)
            info.block(true);
    }
};
