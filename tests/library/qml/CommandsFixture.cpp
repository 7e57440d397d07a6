// The model, store and selection that the library commands' Quick tests drive.
#include "QuickTestSetup.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "library/BatchController.h"
#include "library/BatchSelection.h"
#include "platform/SettingsStore.h"
#include "export/VaultBookmark.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>

namespace {

// Every stored article is shown; the selection is what the test sets.
class StoreSelection : public BatchSelection
{
public:
    // A QPointer, so once the Store object is destroyed this reads as null and filteredIds returns
    // an empty list.
    QPointer<Store> store;
    // A set, so selecting an id twice keeps one entry, and selectedIds comes back in the set's
    // order rather than the order the ids were chosen.
    QSet<qint64> selected;
    bool mode = false;

    QList<qint64> selectedIds() const override { return selected.values(); }
    // The ids follow the order of store->articles() and ignore the current selection.
    QList<qint64> filteredIds() const override
    {
        QList<qint64> ids;
        if (store)
            for (const StoredArticle *a : store->articles())
                ids << a->id();
        return ids;
    }
    // Adds to whatever is already selected; only clearSelection empties the set.
    void insertIds(const QList<qint64> &ids) override
    {
        for (qint64 id : ids)
            selected.insert(id);
    }
    void clearSelection() override { selected.clear(); }
    bool selectionMode() const override { return mode; }
    void setSelectionMode(bool on) override { mode = on; }
};

class CommandsFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppModel *appModel READ appModel CONSTANT)
    Q_PROPERTY(Store *store READ store CONSTANT)

public:
    // Opens the in-memory store, points the selection at it so filteredIds sees what addArticle
    // inserts, and removes the saved vault bookmark key so each run starts without one.
    CommandsFixture()
    {
        m_store.open(Store::inMemoryPath);
        m_selection.store = &m_store;
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
    }
    AppModel *appModel() { return &m_model; }
    Store *store() { return &m_store; }

    // The controller is held by QPointer, so changed() does nothing until attach is called and
    // stops notifying once the controller is destroyed.
    Q_INVOKABLE void attach(BatchController *batch)
    {
        m_batch = batch;
        batch->setSelection(&m_selection);
    }
    Q_INVOKABLE void addArticle(double id, const QString &title)
    {
        auto *a = new StoredArticle(qint64(id), QStringLiteral("https://example.com/%1").arg(qint64(-id)));
        a->setTitle(title);
        a->setStatus(QStringLiteral("ok"));
        a->setHtmlContent(QStringLiteral("<p>") + title + QStringLiteral("的正文</p>"));
        m_store.insert(a);
        (void)m_store.save();
        changed();
    }
    Q_INVOKABLE int articleCount() const { return int(m_store.articleCount()); }
    // Adds to the current selection rather than replacing it; each QML value becomes an id through
    // toLongLong.
    Q_INVOKABLE void select(const QVariantList &ids)
    {
        for (const QVariant &id : ids)
            m_selection.selected.insert(id.toLongLong());
        changed();
    }
    // Empties the store and selection and turns off both busy flags and the message, so one test's
    // state does not reach the next.
    Q_INVOKABLE void reset()
    {
        for (StoredArticle *a : m_store.articles())
            m_store.remove(a);
        (void)m_store.save();
        m_selection.selected.clear();
        m_selection.mode = false;
        m_model.setRefreshingInbox(false);
        m_model.setSyncing(false);
        m_model.setMessage(std::nullopt);
        changed();
    }
    Q_INVOKABLE void flash(const QString &text) { m_model.flash(text); }
    Q_INVOKABLE void setRefreshing(bool on) { m_model.setRefreshingInbox(on); }
    Q_INVOKABLE void setSyncing(bool on) { m_model.setSyncing(on); }

private:
    // Tells the attached controller to re-read the selection after the fixture changes articles or
    // selected ids behind its back.
    void changed()
    {
        if (m_batch)
            m_batch->selectionStateMayHaveChanged();
    }

    AppModel m_model;
    Store m_store;
    StoreSelection m_selection;
    QPointer<BatchController> m_batch;
};

void setUp(QQmlEngine *)
{
    // A test host: the column's activation work stays off, so busy flags are the test's alone.
    qputenv("XCTestConfigurationFilePath", QByteArray(""));
    // Settings (the vault key) and share folder of our own: other test programs run beside us.
    QCoreApplication::setApplicationName(QStringLiteral("varnette-qmltst-library"));
    // A function-local static lives until the program ends, so the pointer given to
    // qmlRegisterSingletonInstance stays valid for every test.
    static CommandsFixture fixture;
    qmlRegisterSingletonInstance("VarnetteTest", 1, 0, "CommandsFixture", &fixture);
}

} // namespace

VARNETTE_QUICK_TEST_SETUP(setUp)

#include "CommandsFixture.moc"
