/*
 * Runs PDFMaker::pdfData against the shared offscreen web profile and inspects the bytes it
 * returns. It checks page count and page size from each /MediaBox, the layout width from a band
 * drawn in the inflated content streams, the time-out and load-failure errors, which subresources
 * are fetched, and that two overlapping calls both finish. initTestCase installs m_loopbackOnly as
 * the profile's interceptor. Because some tests replace the interceptor or change Timings, cleanup
 * restores both after every test. Most tests also require PDFMaker::current() to be empty once
 * their task has completed.
 */
#include "export/PDFMaker.h"
#include "platform/Timings.h"
#include "support/Await.h"
#include "support/LoopbackOnly.h"
#include "support/RequestLogger.h"
#include "support/TestMain.h"

#include "core/web/OffscreenProfile.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineProfile>
#include <QtEndian>

using namespace std::chrono_literals;

using Pdf = Result<QByteArray>;

namespace {

// Blocks every request the profile makes; failedLoadGivesItsOwnError installs it so that the page
// load itself fails.
class BlockEverything : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.block(true); }
};

// Body margin is zero, so the first element's rectangle starts at 0 0 in the drawn content, which
// the "0 0 690 37 re" check relies on.
QString page(const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { margin: 0 }</style>"
                          "</head><body>%1</body></html>")
        .arg(body);
}

struct PageBox
{
    // Both sizes are in PDF points, as read from the /MediaBox entries.
    double width = 0;
    double height = 0;
};

// Returns one entry per /MediaBox whose origin is 0 0, in document order; boxes with any other
// origin are not matched. Latin-1 decoding maps each byte to one character, so binary stream data
// cannot break the scan.
QList<PageBox> mediaBoxes(const QByteArray &pdf)
{
    static const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)\\s*\\]"));
    QList<PageBox> boxes;
    for (const QRegularExpressionMatch &m : box.globalMatch(QString::fromLatin1(pdf)))
        boxes << PageBox { m.captured(1).toDouble(), m.captured(2).toDouble() };
    return boxes;
}

// The inflated content of every compressed stream.
QByteArray inflatedStreams(const QByteArray &pdf)
{
    // Matches only stream dictionaries that list /Filter /FlateDecode immediately followed by
    // /Length; the captured number is the stream's byte count.
    static const QRegularExpression header(QStringLiteral("/Filter /FlateDecode\\s*/Length (\\d+)>> stream\\r?\\n"));
    const QString text = QString::fromLatin1(pdf);
    QByteArray out;
    for (const QRegularExpressionMatch &m : header.globalMatch(text)) {
        // qUncompress wants the size up front; it is only a hint for the first buffer.
        QByteArray framed(4, '\0');
        qToBigEndian<quint32>(1 << 20, framed.data());
        // capturedEnd() is a character index, and with Latin-1 it equals the byte offset into pdf,
        // so mid() takes exactly the stream's bytes.
        framed += pdf.mid(m.capturedEnd(), m.captured(1).toLongLong());
        // A stream that fails to inflate contributes an empty entry; the newline keeps operators
        // from neighbouring streams from running together.
        out += qUncompress(framed) + '\n';
    }
    return out;
}

// The exact error text pdfData reports on a time-out; timesOut requires it, and
// failedLoadGivesItsOwnError requires something different.
QString timeOutText()
{
    return QStringLiteral("服务器错误(-1)：渲染超时");
}

} // namespace

class TestPDFMaker : public QObject
{
    Q_OBJECT

    LoopbackOnly m_loopbackOnly;

private slots:
    void initTestCase() { OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly); }
    void cleanup()
    {
        // timesOut shortens pdfTimeout and pdfDelay, and failedLoadGivesItsOwnError installs a
        // stack interceptor that is destroyed when that test returns, so both are put back here.
        Timings::current() = Timings();
        OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly);
    }

    void rendersWholePage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("pages");

        // A full-width band of a height found nowhere else, then enough for three pages.
        const QString band = QStringLiteral("<div style=\"height: 37px; background: #c00\"></div>");
        // Each row expects the same 517.5 × 900 pt pages; only the page count differs.
        QTest::newRow("article") << page(
            band + QStringLiteral("<h1>标题</h1><p>正文</p><div style=\"height: 3000px\"></div>"))
                                 << 3;

        // Served from memory: a data: URL would fail silently at this size.
        const QString filler = QStringLiteral("<p>Filler text of a long article that the printout never shows.</p>\n");
        QString hidden;
        // Worked example: the filler is 68 characters, so 2252800 / 68 + 1 = 33130 repeats, or
        // 2252840 ASCII bytes, which is past 2 MiB (2097152).
        const qsizetype repeats = 2200 * 1024 / filler.size() + 1;
        // The extra 64 characters cover the opening and closing div tags.
        hidden.reserve(repeats * filler.size() + 64);
        hidden += QStringLiteral("<div style=\"display: none\">");
        for (qsizetype i = 0; i < repeats; ++i)
            hidden += filler;
        hidden += QStringLiteral("</div>");
        const QString large = page(band + hidden + QStringLiteral("<div style=\"height: 3000px\"></div>"));
        // Guards the row's premise: if the filler shrank below 2 MiB, the row would no longer test
        // a large page.
        QVERIFY(large.toUtf8().size() > 2 * 1024 * 1024);
        QTest::newRow("over 2 MB, end laid out") << large << 3;

        // If the script ran, a 9000 px body would need many pages; a single page shows scripts are
        // off.
        QTest::newRow("page script does not run")
            << page(band + QStringLiteral("<script>document.body.style.height = '9000px'</script>")) << 1;
    }

    void rendersWholePage()
    {
        QFETCH(QString, html);
        QFETCH(int, pages);
        QElapsedTimer timer;
        timer.start();
        const Pdf pdf = awaitTask(PDFMaker::pdfData(html));
        QVERIFY2(pdf.ok(), qPrintable(pdf.error()));
        QVERIFY(timer.elapsed() >= 600); // the settling pause
        QVERIFY(!PDFMaker::current());

        QVERIFY(pdf->startsWith("%PDF"));
        const QList<PageBox> boxes = mediaBoxes(*pdf);
        // For the "article" row: the 37 px band, the heading and the 3000 px block fill three
        // pages.
        QCOMPARE(boxes.size(), pages);
        for (const PageBox &box : boxes) {
            // 517.5 pt is between two widths the engine can make; this is the nearer one.
            QVERIFY2(qAbs(box.width - 517.5) < 0.5, qPrintable(QString::number(box.width)));
            QCOMPARE(box.height, 900.0);
        }
        // The band is drawn in CSS pixels: its width is the layout width.
        QVERIFY2(inflatedStreams(*pdf).contains("0 0 690 37 re"), "layout width is not 690 CSS px");
    }

    void timesOut_data()
    {
        QTest::addColumn<bool>("stalledImage");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("delayMs");
        // An image that never arrives keeps the load from ending.
        QTest::newRow("load never ends") << true << 1500 << 600;
        // The time-out counts from the load, so it also covers the pause and the printing.
        QTest::newRow("pause outlasts the time-out") << false << 800 << 5000;
    }

    void timesOut()
    {
        QFETCH(bool, stalledImage);
        QFETCH(int, timeoutMs);
        QFETCH(int, delayMs);

        // Accepts connections and never answers, so a request for the image stays pending.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        // Sockets are collected in held so they stay open. They are children of the server and are
        // freed along with it.
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held << s;
        });
        // Applies only to this test; cleanup restores the defaults.
        Timings::current().pdfTimeout = std::chrono::milliseconds(timeoutMs);
        Timings::current().pdfDelay = std::chrono::milliseconds(delayMs);
        const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/never.png\">").arg(stall.serverPort());

        QElapsedTimer timer;
        timer.start();
        const Pdf pdf
            = awaitTask(PDFMaker::pdfData(page(QStringLiteral("<p>正文</p>") + (stalledImage ? image : QString()))));
        QVERIFY(!pdf.ok());
        QCOMPARE(pdf.error(), timeOutText());
        // Allows 50 ms early for timer granularity and up to 3 s late for teardown of the
        // rendering.
        QVERIFY2(timer.elapsed() >= timeoutMs - 50 && timer.elapsed() < timeoutMs + 3000,
            qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!PDFMaker::current());
        // Confirms that the stalled row really did wait on the image request.
        if (stalledImage)
            QVERIFY(!held.isEmpty());

        // The image arriving now finds nothing left to complete.
        for (QTcpSocket *s : std::as_const(held))
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Gives the late replies time to arrive, so the next check sees whether anything reacted
        // to them.
        QTest::qWait(300);
        QVERIFY(!PDFMaker::current());
    }

    // The PDF loads what the reader loads: the article's images, no frames, objects or style sheets.
    void requestsOnlyImages()
    {
        // Records the path of every request it receives.
        RequestLogger logger;
        QVERIFY(logger.listen(QHostAddress::LocalHost, 0));
        const QString at = QStringLiteral("http://127.0.0.1:%1").arg(logger.serverPort());
        const QString body = QStringLiteral("<p>正文</p><img src=\"%1/image.png\"><iframe src=\"%1/frame.html\"></iframe>"
                                            "<object data=\"%1/object.html\" type=\"text/html\"></object>"
                                            "<link rel=\"stylesheet\" href=\"%1/sheet.css\">"
                                            "<style>@import url(\"%1/import.css\");</style>")
                                 .arg(at);
        const Pdf pdf = awaitTask(PDFMaker::pdfData(page(body)));
        QVERIFY2(pdf.ok(), qPrintable(pdf.error()));
        QTest::qWait(300); // a late request would still arrive
        QStringList paths = logger.paths;
        // The image may be requested more than once; only which paths were asked for matters.
        paths.removeDuplicates();
        QCOMPARE(paths, QStringList{QStringLiteral("/image.png")});
    }

    void failedLoadGivesItsOwnError()
    {
        BlockEverything blocker;
        // Replaces m_loopbackOnly for this test only; cleanup puts it back before the blocker goes
        // out of scope.
        OffscreenProfile::shared()->setUrlRequestInterceptor(&blocker);
        QElapsedTimer timer;
        timer.start();
        const Pdf pdf = awaitTask(PDFMaker::pdfData(page(QStringLiteral("<p>正文</p>"))));
        QVERIFY(!pdf.ok());
        QVERIFY(!pdf.error().isEmpty());
        QVERIFY2(pdf.error() != timeOutText(), qPrintable(pdf.error()));
        // A failed load must be reported on its own, well before any time-out could fire.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!PDFMaker::current());
    }

    // Only one rendering is meant to run at a time, but a second one must not strand the first.
    void overlappingCallsBothComplete()
    {
        // current() is set as soon as pdfData is called, before anything is awaited.
        auto first = PDFMaker::pdfData(page(QStringLiteral("<p>甲</p>")));
        PDFMaker *firstMaker = PDFMaker::current();
        QVERIFY(firstMaker);
        auto second = PDFMaker::pdfData(page(QStringLiteral("<p>乙</p>")));
        QVERIFY(PDFMaker::current());
        // The second call becomes current while the first keeps running on its own maker.
        QVERIFY(PDFMaker::current() != firstMaker);

        const Pdf a = awaitTask(std::move(first));
        const Pdf b = awaitTask(std::move(second));
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error() + b.error()));
        QVERIFY(a->startsWith("%PDF"));
        QVERIFY(b->startsWith("%PDF"));
        // Both makers have cleared current() once their tasks are done.
        QVERIFY(!PDFMaker::current());
    }
};

VARNETTE_TEST_MAIN(TestPDFMaker)
#include "tst_pdfmaker.moc"
