// Set-up of the reader's Quick tests: the page builder and fixtures for QML, a fake desktop
// browser, and no network beyond 127.0.0.1 for the reader profile.
#include "QuickTestSetup.h"

#include "core/StoredArticle.h"
#include "core/web/ReaderRequestPolicy.h"
#include "platform/UrlOpener.h"
#include "reader/ReaderPage.h"
#include "reader/ReaderProfile.h"
#include "support/LoopbackOnly.h"
#include "support/RequestLogger.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

namespace {

class ReaderTestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(QStringList requests READ requests NOTIFY requestsChanged)

public:
    QStringList opened() const { return m_opened; }
    QStringList requests() const { return m_logger ? m_logger->paths : QStringList(); }

    // The port of the loopback logger, started on first use; its log starts empty.
    Q_INVOKABLE int startLogger()
    {
        // Owned by the application, so it goes before the engine's threads do.
        if (!m_logger) {
            m_logger = new RequestLogger;
            m_logger->setParent(QCoreApplication::instance());
            m_logger->listen(QHostAddress::LocalHost, 0);
            connect(m_logger, &RequestLogger::logged, this, &ReaderTestSupport::requestsChanged);
        }
        m_logger->paths.clear();
        emit requestsChanged();
        return m_logger->serverPort();
    }

    // The reader document of an article with this title and body.
    Q_INVOKABLE QString page(const QString &title, const QString &body, double size = 17) const
    {
        StoredArticle a(1, QStringLiteral("https://mp.weixin.qq.com/s/test"));
        a.setTitle(title);
        a.setAccount(QStringLiteral("测试公众号"));
        a.setPublishTime(QStringLiteral("2024-05-01"));
        a.setCreatedAt(QStringLiteral("2024-05-02 08:00"));
        a.setCategory(QStringLiteral("技术"));
        a.setHtmlContent(body);
        return readerPageHTML(a, size);
    }

    Q_INVOKABLE QString fixture(const QString &name) const
    {
        QFile f(QStringLiteral(VARNETTE_TEST_DATA "/reader/") + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    Q_INVOKABLE void clearOpened()
    {
        m_opened.clear();
        emit openedChanged();
    }

    void record(const QUrl &url)
    {
        m_opened << url.toString();
        emit openedChanged();
    }

signals:
    void openedChanged();
    void requestsChanged();

private:
    QStringList m_opened;
    QPointer<RequestLogger> m_logger;
};

void setUp(QQmlEngine *)
{
    static ReaderTestSupport support;
    UrlOpener::setHandler([](const QUrl &url) {
        support.record(url);
        return true;
    });
    ReaderProfile *reader = ReaderProfile::instance();
    reader->profile()->setUrlRequestInterceptor(new LoopbackOnly(reader, reader->requestPolicy()));
    qmlRegisterSingletonInstance("ReaderTest", 1, 0, "ReaderTest", &support);
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(setUp)

#include "ReaderTestSupport.moc"
