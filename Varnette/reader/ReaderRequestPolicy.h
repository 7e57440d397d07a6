#pragma once

#include <QWebEngineUrlRequestInterceptor>

// What the reader's profile may load: our own page and the article's images over http(s). Frames,
// objects, media, style sheets, fonts, prefetches and everything else an article names are
// refused, so reading an article tells no one more than its images do.
class ReaderRequestPolicy : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool allows(QWebEngineUrlRequestInfo::ResourceType type, const QUrl &url);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
