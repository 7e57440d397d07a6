// The library screen's Quick tests: a store and model of their own, a clipboard in memory, a
// fetch that fails at once, and a cloud inbox behind the mock transport (no endpoint unless set).
#include "QuickTestSetup.h"

#include "app/AppModel.h"
#include "core/LocalFetcher.h"
#include "core/Store.h"
#include "harness/MockCloudFunction.h"
#include "platform/Pasteboard.h"
#include "support/FakePasteboard.h"
#include "support/InboxTestEnv.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QVariantMap>
#include <memory>

namespace {

// Both Store and AppModel properties notify on resetDone, because reset swaps in new objects and
// QML bindings must pick up the replacements.
class LibraryFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Store *store READ store NOTIFY resetDone)
    Q_PROPERTY(AppModel *appModel READ appModel NOTIFY resetDone)
    Q_PROPERTY(QVariant clipboard READ clipboard WRITE setClipboard)
    Q_PROPERTY(int fetches MEMBER m_fetches)

public:
    // Installs the fake pasteboard as the general one, sets up the inbox transport and a keychain
    // service unique to this run, replaces fetching, then builds the first store and model through
    // reset.
    explicit LibraryFixture(QObject *parent)
        : QObject(parent)
    {
        Pasteboard::setGeneral(&m_pasteboard);
        // Nothing of the inbox leaves the process; a keychain service of this run's own.
        m_inbox.setUpTransport();
        m_inbox.suite->set(CloudKitInbox::Key::keychainService,
                           QStringLiteral("varnette.test.") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        // Each fetch is counted and fails at once; the lambda captures this, which is why the
        // destructor clears the override.
        LocalFetcher::setFetchOverride([this](QString) -> QCoro::Task<Result<LocalFetcher::ParsedArticle>> {
            ++m_fetches;
            co_return Result<LocalFetcher::ParsedArticle>::failure(QStringLiteral("测试中不抓取"));
        });
        reset();
    }

    // Undoes the constructor: deletes every keychain account under this run's service, tears down
    // the transport and clears the global pasteboard and fetch override.
    ~LibraryFixture() override
    {
        for (const QString &account : Keychain::accounts(CloudKitInbox::keychainService()))
            Keychain::remove({CloudKitInbox::keychainService(), account});
        m_inbox.tearDownTransport();
        Pasteboard::setGeneral(nullptr);
        LocalFetcher::setFetchOverride({});
    }

    Store *store() const { return m_store.get(); }
    AppModel *appModel() const { return m_model.get(); }
    // A null QVariant stands for an empty pasteboard; otherwise the stored string.
    QVariant clipboard() const { return m_pasteboard.content ? QVariant(*m_pasteboard.content) : QVariant(); }
    void setClipboard(const QVariant &v)
    {
        // An invalid or null value empties the pasteboard; any other value is stored as its string
        // form.
        m_pasteboard.content = v.isValid() && !v.isNull() ? std::optional<QString>(v.toString()) : std::nullopt;
    }

    // A fresh, empty store and model; the old ones live until the views that use them are gone.
    Q_INVOKABLE void reset()
    {
        if (m_store)
            m_retired.push_back(std::move(m_store));
        if (m_model)
            m_retiredModels.push_back(std::move(m_model));
        // The store's open result is discarded; the store is always the in-memory one.
        m_store = std::make_unique<Store>();
        (void)m_store->open(Store::inMemoryPath);
        // m_model was moved out above and is null here, so setEndpoint skips updateInboxEndpoint;
        // the new model is built after the endpoint is in place.
        setEndpoint(QStringLiteral("none"));
        m_model = std::make_unique<AppModel>();
        m_model->followStore(m_store.get());
        m_pasteboard.content.reset();
        m_fetches = 0;
        // Re-notifies the store and appModel properties for the new objects.
        emit resetDone();
    }

    // fields: id, title, digest, account, category, status, createdAt, read, html
    Q_INVOKABLE void addArticle(const QVariantMap &f)
    {
        auto *a = new StoredArticle(f.value(QStringLiteral("id")).toLongLong(),
                                    QStringLiteral("https://mp.weixin.qq.com/s/") + f.value(QStringLiteral("id")).toString());
        a->setTitle(f.value(QStringLiteral("title")).toString());
        a->setDigest(f.value(QStringLiteral("digest")).toString());
        a->setAccount(f.value(QStringLiteral("account")).toString());
        // Category and html are set only when their keys are present, so an absent key keeps the
        // article's own default.
        if (f.contains(QStringLiteral("category")))
            a->setCategory(f.value(QStringLiteral("category")).toString());
        // A missing status defaults to "ok".
        a->setStatus(f.value(QStringLiteral("status"), QStringLiteral("ok")).toString());
        a->setCreatedAt(f.value(QStringLiteral("createdAt")).toString());
        // Any truthy "read" marks the article read at the current UTC time.
        if (f.value(QStringLiteral("read")).toBool())
            a->setReadAt(QDateTime::currentDateTimeUtc());
        if (f.contains(QStringLiteral("html")))
            a->setHtmlContent(f.value(QStringLiteral("html")).toString());
        m_store->insert(a);
        (void)m_store->save();
    }

    // count articles of one category, ids from firstId down, saved at once.
    Q_INVOKABLE void addArticles(double firstId, int count, const QString &category)
    {
        for (int i = 0; i < count; ++i) {
            // Ids count down from firstId: firstId 100 and count 3 give 100, 99 and 98, with URLs
            // ending /bulk/-100, /bulk/-99 and /bulk/-98 and titles numbered 1 to 3. A count of
            // zero or less inserts nothing but still saves.
            const qint64 id = qint64(firstId) - i;
            auto *a = new StoredArticle(id, QStringLiteral("https://example.com/bulk/%1").arg(-id));
            a->setTitle(QStringLiteral("批量文章 %1").arg(i + 1));
            a->setCategory(category);
            a->setStatus(QStringLiteral("ok"));
            a->setCreatedAt(QStringLiteral("2024-04-01 10:00"));
            m_store->insert(a);
        }
        (void)m_store->save();
    }
    Q_INVOKABLE int articleCount() const { return int(m_store->articleCount()); }
    Q_INVOKABLE void setCategory(double id, const QString &name)
    {
        // The coroutine is started and its Task handle is dropped at the end of this scope;
        // nothing here waits for it.
        QCoro::Task<> task = m_model->setCategory(qint64(id), name, m_store.get());
    }
    Q_INVOKABLE void markRead(double id)
    {
        AppModel::markRead(m_store->article(qint64(id)), m_store.get());
    }
    Q_INVOKABLE QVariant readProgress(double id) const
    {
        StoredArticle *a = m_store->article(qint64(id));
        // Returns an invalid QVariant when the article is missing or has no recorded progress.
        return a && a->readProgress() ? QVariant(*a->readProgress()) : QVariant();
    }

    Q_INVOKABLE void setBinding(bool confirmed, const QString &code)
    {
        m_model->setBindConfirmed(confirmed);
        // An empty code is passed on as no code at all.
        m_model->setBindCode(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    }

    // "none": no usable endpoint; "unreachable": every request fails to connect; "working": the
    // mock cloud function registers codes. The model sees it at once.
    Q_INVOKABLE void setEndpoint(const QString &kind)
    {
        using InboxSyncHarness::HarnessURLProtocol;
        // Clears the harness, both busy flags, the pending bind code with its timestamps, and the
        // last sync error, so each kind starts from the same state.
        HarnessURLProtocol::reset();
        CloudKitInbox::refreshing = false;
        CloudKitInbox::bindingBusy = false;
        for (const QString &key : {CloudKitInbox::Key::bindPendingCode, CloudKitInbox::Key::bindPendingTs,
                                   CloudKitInbox::Key::bindPendingExpiresAt, CloudKitInbox::Key::lastSyncError})
            m_inbox.suite->remove(key);
        if (kind == QLatin1String("none")) {
            m_inbox.setNoEndpoint();
        } else {
            m_inbox.suite->set(CloudKitInbox::Key::fnUrl, InboxTestEnv::functionURL);
            if (kind == QLatin1String("unreachable"))
                HarnessURLProtocol::failure = QNetworkReply::ConnectionRefusedError;
            else
                InboxSyncHarness::installMock(404, {}, 100, 4);
        }
        // Null only while reset is rebuilding.
        if (m_model)
            m_model->updateInboxEndpoint();
    }
    // Counts the requests the test environment has recorded.
    Q_INVOKABLE int inboxRequests() const { return int(InboxTestEnv::requests().size()); }

    Q_INVOKABLE bool hasArticle(double id) const { return m_store->article(qint64(id)) != nullptr; }
    Q_INVOKABLE void setStatus(double id, const QString &status)
    {
        // Changes the article in memory only; the store is not saved.
        if (StoredArticle *a = m_store->article(qint64(id)))
            a->setStatus(status);
    }

signals:
    void resetDone();

private:
    FakePasteboard m_pasteboard;
    InboxTestEnv m_inbox;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;
    // Retired stores and models stay alive until the fixture itself is destroyed.
    std::vector<std::unique_ptr<Store>> m_retired;
    std::vector<std::unique_ptr<AppModel>> m_retiredModels;
    int m_fetches = 0;
};

// The static guard makes and registers the fixture only once, however often setup runs. Parenting
// it to qApp deletes it, and runs its cleanup, when the application goes.
void registerFixture(QQmlEngine *)
{
    static LibraryFixture *fixture = nullptr;
    if (fixture)
        return;
    fixture = new LibraryFixture(qApp);
    qmlRegisterSingletonInstance("VarnetteTest", 1, 0, "LibraryFixture", fixture);
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(registerFixture)

#include "LibraryFixture.moc"
