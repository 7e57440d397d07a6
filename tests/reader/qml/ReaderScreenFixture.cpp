// The reader screen's Quick Test fixture: an in-memory store and model the screen works in, a page
// fetch that answers from memory, and a vault and share folder the tests can make fail.
#include "QuickTestSetup.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "export/VaultBookmark.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "support/FakeFetcher.h"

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

    AppModel *appModel() const { return m_model.get(); }
    Store *store() const { return m_store.get(); }

    Q_INVOKABLE void reset()
    {
        m_model = std::make_unique<AppModel>();
        m_store = std::make_unique<Store>();
        (void)m_store->open(Store::inMemoryPath);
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
        if (!m_store->insert(a) || !m_store->save())
            return 0;
        return id;
    }
    Q_INVOKABLE void setUrl(double id, const QString &url)
    {
        if (StoredArticle *a = m_store->article(qint64(id)))
            a->setUrl(url);
    }
    Q_INVOKABLE void setCategories(const QStringList &names) { m_model->setCategories(names); }
    Q_INVOKABLE QString category(double id) const
    {
        StoredArticle *a = m_store->article(qint64(id));
        return a ? a->category() : QString();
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
        m_store->insert(new Highlight(v));
        (void)m_store->save();
    }
    Q_INVOKABLE int highlightCount(double articleId) const { return int(m_store->highlights(qint64(articleId)).size()); }
    Q_INVOKABLE QStringList notes(double articleId) const
    {
        QStringList list;
        for (const Highlight *h : m_store->highlights(qint64(articleId)))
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
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<FakeFetcher> m_fetcher;
    std::unique_ptr<QTemporaryDir> m_vault;
};

void registerFixture(QQmlEngine *)
{
    static ReaderFixture *fixture = new ReaderFixture;
    qmlRegisterSingletonInstance("VarnetteTest", 1, 0, "ReaderFixture", fixture);
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(registerFixture)

#include "ReaderScreenFixture.moc"
