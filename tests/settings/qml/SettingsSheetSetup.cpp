// The settings sheet's Qt Quick Test set-up: the real app over an in-memory store, a cloud inbox
// answered by the mock cloud function, and SettingsTest, the hooks the test drives the model with.
#include "QuickTestSetup.h"

#include "VarnetteApp.h"
#include "app/AppModel.h"
#include "core/Store.h"
#include "export/VaultBookmark.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "reader/ReaderPage.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Runs before main(): the settings file and the vault key are this test's own, not the session's.
const bool privateSettings = [] {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XCTestConfigurationFilePath", ""); // a test host: the store lives in memory
    return true;
}();

class SettingsTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int refreshStarts READ refreshStarts NOTIFY refreshStartsChanged)
public:
    SettingsTest(VarnetteApp *app, QObject *parent) : QObject(parent), m_app(app)
    {
        using namespace CloudKitInbox;
        InboxSyncHarness::HarnessURLProtocol::reset();
        setSession(InboxSyncHarness::HarnessSession::create());
        setDefaults(std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("inbox.conf"))));
        defaults().set(Key::fnUrl, QStringLiteral("https://fn.mock.invalid/fn"));
        defaults().set(Key::keychainService,
                       QStringLiteral("varnette.test.") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        InboxSyncHarness::installMock(404, {}, 100, 4);
        Timings::current().messageClear = std::chrono::minutes(1);

        if (!app->appModel() && !app->init({QStringLiteral("varnette")}))
            qFatal("the app did not start");
        connect(model(), &AppModel::refreshingInboxChanged, this, [this] {
            if (model()->refreshingInbox()) {
                ++m_refreshStarts;
                emit refreshStartsChanged();
            }
        });
    }

    int refreshStarts() const { return m_refreshStarts; }

    // The model as the inbox would leave it; a code or error of "" means none.
    Q_INVOKABLE void setInbox(bool bound, const QString &code, bool refreshing, const QString &error, bool pulled)
    {
        AppModel *m = model();
        m->setBindConfirmed(bound);
        m->setBindCode(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        m->setRefreshingInbox(refreshing);
        m->setInboxSyncError(error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        m->setLastInboxSyncAt(pulled ? std::optional<QDateTime>(QDateTime(QDate(2026, 12, 16), QTime(21, 40)))
                                     : std::nullopt);
        m->clearMessage();
        m_refreshStarts = 0;
        emit refreshStartsChanged();
    }
    Q_INVOKABLE void setRefreshing(bool refreshing) { model()->setRefreshingInbox(refreshing); }

    // "none": no usable endpoint (also not the build's); "unreachable": every request fails to
    // connect; "working": the mock cloud function. The model sees it at once.
    Q_INVOKABLE void setEndpoint(const QString &kind)
    {
        using namespace CloudKitInbox;
        InboxSyncHarness::HarnessURLProtocol::reset();
        if (kind == QLatin1String("none")) {
            if (QStringLiteral(VARNETTE_DEFAULT_INBOX_URL).isEmpty())
                defaults().remove(Key::fnUrl);
            else
                defaults().set(Key::fnUrl, QString());
        } else {
            defaults().set(Key::fnUrl, QStringLiteral("https://fn.mock.invalid/fn"));
            if (kind == QLatin1String("unreachable"))
                InboxSyncHarness::HarnessURLProtocol::failure = QNetworkReply::ConnectionRefusedError;
            else
                InboxSyncHarness::installMock(404, {}, 100, 4);
        }
        model()->updateInboxEndpoint();
    }

    // count articles with bodies after the ones stored already; the link of the last one.
    Q_INVOKABLE QString addArticles(int count)
    {
        Store *store = m_app->store();
        QString link;
        for (int i = 0; i < count; ++i) {
            const qint64 id = -qint64(store->articleCount()) - 1;
            auto *a = new StoredArticle(id, QStringLiteral("https://mp.weixin.qq.com/s/%1").arg(-id));
            a->setTitle(QStringLiteral("文章%1").arg(-id));
            a->setHtmlContent(QStringLiteral("<p>正文 %1</p>").arg(-id));
            store->insert(a);
            link = a->url();
        }
        return link;
    }

    // A new, empty folder named name that lives as long as the test.
    Q_INVOKABLE QUrl newFolder(const QString &name)
    {
        auto *dir = new QTemporaryDir;
        m_folders.emplace_back(dir);
        QDir(dir->path()).mkdir(name);
        return QUrl::fromLocalFile(dir->filePath(name));
    }
    // An empty folder named name inside parent.
    Q_INVOKABLE QUrl newFolderIn(const QUrl &parent, const QString &name)
    {
        QDir(parent.toLocalFile()).mkdir(name);
        return QUrl::fromLocalFile(QDir(parent.toLocalFile()).filePath(name));
    }
    Q_INVOKABLE void forgetVault() { SettingsStore::standard().remove(VaultBookmark::settingsKey); }
    Q_INVOKABLE int markdownFiles(const QUrl &folder) const
    {
        return int(QDir(folder.toLocalFile()).entryList({QStringLiteral("*.md")}, QDir::Files).size());
    }

    // The reader document of an article with this body, as the reader shows it.
    Q_INVOKABLE QString readerPage(const QString &body) const
    {
        StoredArticle a(1, QStringLiteral("https://mp.weixin.qq.com/s/test"));
        a.setTitle(QStringLiteral("外观跟随设置"));
        a.setAccount(QStringLiteral("测试公众号"));
        a.setHtmlContent(body);
        return readerPageHTML(a, 17);
    }

    Q_INVOKABLE void setClipboard(const QString &text) { QGuiApplication::clipboard()->setText(text); }
    Q_INVOKABLE QString storedAppearance() const
    {
        return SettingsStore::standard().string(QStringLiteral("appearancePreference")).value_or(QString());
    }

signals:
    void refreshStartsChanged();

private:
    AppModel *model() const { return m_app->appModel(); }

    VarnetteApp *m_app;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    int m_refreshStarts = 0;
};

void setUp(QQmlEngine *)
{
    // Made on first use, when the test has imported Varnette: the instance the QML engine hands
    // out is the one to start, whichever that is.
    qmlRegisterSingletonType<SettingsTest>("SettingsTest", 1, 0, "SettingsTest", [](QQmlEngine *engine, QJSEngine *) {
        auto *app = engine->singletonInstance<VarnetteApp *>(qmlTypeId("Varnette", 1, 0, "VarnetteApp"));
        if (!app)
            qFatal("no VarnetteApp for QML");
        return new SettingsTest(app, nullptr);
    });
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(setUp)

#include "SettingsSheetSetup.moc"
