#pragma once

#include "core/web/PageScheme.h"

#include <QWebEngineUrlRequestInterceptor>

// Keeps web engine pages off the network except for 127.0.0.1: fixture pages name outside hosts
// (base URL, images) that must not be contacted. A profile's own policy, when given, decides first.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    explicit LoopbackOnly(QObject *parent = nullptr, QWebEngineUrlRequestInterceptor *inner = nullptr)
        : QWebEngineUrlRequestInterceptor(parent), m_inner(inner)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (m_inner)
            m_inner->interceptRequest(info);
        const QUrl url = info.requestUrl();
        const bool local
            = url.scheme() == QLatin1String(PageScheme::name) || url.scheme() == u"data" || url.host() == u"127.0.0.1";
        if (!local)
            info.block(true);
    }

private:
    QWebEngineUrlRequestInterceptor *m_inner = nullptr;
};
