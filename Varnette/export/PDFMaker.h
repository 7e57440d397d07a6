#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class OffscreenPage;
class ReaderRequestPolicy;

// Renders a page as PDF in an off-screen page: loads the HTML without a base URL and without
// running its scripts (it holds article HTML), under the reader's request policy (our page and
// its http(s) images only), lets late layout (images, fonts) settle a moment after the load, then
// prints the whole page. One time-out covers the load, the pause and the printing.
class PDFMaker : public QObject
{
    Q_OBJECT
public:
    ~PDFMaker() override;

    // The PDF bytes, or the user-visible text of what went wrong: the time-out's server error,
    // the load's own error, or a failed printing.
    static QCoro::Task<Result<QByteArray>> pdfData(QString html);

    // The rendering started last; none once any rendering has finished. Each call keeps its own
    // renderer alive, so a call started while another runs cannot leave that one waiting.
    static PDFMaker *current();

private:
    // A layout width of 690 CSS pixels, pages about 1200 pixels tall, no margins: the page's own
    // padding frames the text.
    static QPageLayout pageLayout();
    PDFMaker();
    QCoro::Task<Result<QByteArray>> run(QString html);

    // The page goes first (children go in the order they came): it calls the policy until then.
    OffscreenPage *m_page;
    ReaderRequestPolicy *m_policy;
    static QPointer<PDFMaker> s_current;
};
