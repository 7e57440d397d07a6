#pragma once

#include <QWebEngineUrlRequestInterceptor>

// What a reader page may load, on screen or printed to PDF: our own page and the article's images
// over http(s). Frames, objects, media, style sheets, fonts, prefetches and everything else an
// article names are refused, so reading or exporting an article tells no one more than its images
// do, and the PDF shows what the reader shows.
class ReaderRequestPolicy : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool allows(QWebEngineUrlRequestInfo::ResourceType type, const QUrl &url);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
