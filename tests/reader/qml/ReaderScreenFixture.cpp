// The reader screen's Quick Test fixture: the application's store (in memory) and model, which the
// library screen and the reader it opens both use; a page fetch that answers from memory; and a
// vault and share folder the tests can make fail.
#include "QuickTestSetup.h"

#include "VarnetteApp.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "export/VaultBookmark.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "support/FakeFetcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUuid>

namespace {

class ReaderFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppModel *appModel READ appModel CONSTANT)
    Q_PROPERTY(Store *store READ store CONSTANT)

public:
    ReaderFixture() { reset(); }

    AppModel *appModel() const { return VarnetteApp::instance()->appModel(); }
    Store *store() const { return VarnetteApp::instance()->store(); }

    Q_INVOKABLE void reset()
    {
        Store *store = this->store();
        for (Highlight *h : store->highlights())
            store->remove(h);
        for (StoredArticle *a : store->articles())
            store->remove(a);
        (void)store->save();
        appModel()->setCategories({});
        appModel()->clearMessage();
        m_fetcher.reset(); // its destructor lifts the fetch override the new one sets
        m_fetcher = std::make_unique<FakeFetcher>();
        SettingsStore::standard().remove(QStringLiteral("readerFontSize"));
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        m_vault.reset();
        QDir(AppPaths::shareTempFolder()).removeRecursively();
    }

    Q_INVOKABLE double addArticle(double id, const QString &status, const QString &html, const QString &title,
                                  const QString &category)
    {
        auto *a = new StoredArticle(qint64(id), QStringLiteral("https://mp.weixin.qq.com/s/a%1").arg(qint64(-id)));
        a->setTitle(title);
        a->setAccount(QStringLiteral("读书笔记"));
        a->setPublishTime(QStringLiteral("2024-05-01"));
        a->setCategory(category);
        a->setStatus(status);
        a->setHtmlContent(html.isEmpty() ? std::nullopt : std::optional(html));
        if (!store()->insert(a) || !store()->save())
            return 0;
        return id;
    }
    Q_INVOKABLE void setUrl(double id, const QString &url)
    {
        if (StoredArticle *a = store()->article(qint64(id)))
            a->setUrl(url);
    }
    Q_INVOKABLE void setCategories(const QStringList &names) { appModel()->setCategories(names); }
    Q_INVOKABLE QString category(double id) const
    {
        StoredArticle *a = store()->article(qint64(id));
        return a ? a->category() : QString();
    }
    // The stored position as a new store on the same data would read it: saved or not.
    Q_INVOKABLE QVariant progress(double id) const
    {
        StoredArticle *a = store()->article(qint64(id));
        return a && a->readProgress() && !store()->hasChanges() ? QVariant(*a->readProgress()) : QVariant();
    }
    Q_INVOKABLE void holdFetches() { m_fetcher->hold(); }
    Q_INVOKABLE void releaseFetches() { m_fetcher->release(); }
    Q_INVOKABLE int fetchCount() const { return int(m_fetcher->requests.size()); }

    Q_INVOKABLE void addHighlight(double articleId, const QString &text, const QString &note, const QString &color,
                                  int secondsAgo)
    {
        Highlight::Values v;
        v.id = QUuid::createUuid();
        v.articleId = qint64(articleId);
        v.text = text;
        v.note = note;
        v.color = color;
        v.createdAt = QDateTime::currentDateTime().addSecs(-secondsAgo);
        store()->insert(new Highlight(v));
        (void)store()->save();
    }
    Q_INVOKABLE int highlightCount(double articleId) const { return int(store()->highlights(qint64(articleId)).size()); }
    Q_INVOKABLE QStringList notes(double articleId) const
    {
        QStringList list;
        for (const Highlight *h : store()->highlights(qint64(articleId)))
            list << h->note();
        return list;
    }
    Q_INVOKABLE QVariant storedFontSize() const { return SettingsStore::standard().value(QStringLiteral("readerFontSize")); }

    // A vault folder whose target file name is taken by a folder, so the write fails.
    Q_INVOKABLE bool useFailingVault(const QString &fileName)
    {
        m_vault = std::make_unique<QTemporaryDir>();
        return !VaultBookmark::save(m_vault->path()) && QDir(m_vault->path()).mkdir(fileName);
    }

private:
    std::unique_ptr<FakeFetcher> m_fetcher;
    std::unique_ptr<QTemporaryDir> m_vault;
};

void registerFixture(QQmlEngine *)
{
    // The application's own start-up, as a test host: its store lives in memory.
    VarnetteApp *app = VarnetteApp::instance();
    if (!app->store()) {
        // Settings and share folder of our own: other test executables run beside this one.
        QCoreApplication::setApplicationName(QStringLiteral("varnette-qmltst-reader"));
        qputenv("XCTestConfigurationFilePath", "qmltst_reader");
        if (!app->init({QStringLiteral("qmltst_reader")}))
            qFatal("the application did not start");
    }
    static ReaderFixture *fixture = new ReaderFixture;
    qmlRegisterSingletonInstance("VarnetteTest", 1, 0, "ReaderFixture", fixture);
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(registerFixture)

#include "ReaderScreenFixture.moc"
