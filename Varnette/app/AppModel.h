#pragma once

#include "core/CategoryCount.h"
#include "core/StoredArticle.h"
#include "inbox/InboxModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;
class StoreCheck;

// The one observable application state. Every setter notifies only when the value changes.
class AppModel : public QObject, public InboxModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QVariant message READ messageVariant NOTIFY messageChanged)
    Q_PROPERTY(bool pasteDetected READ pasteDetected WRITE setPasteDetected NOTIFY pasteDetectedChanged)
    Q_PROPERTY(QString lastImportedClipboard READ lastImportedClipboard NOTIFY lastImportedClipboardChanged)
    Q_PROPERTY(bool refreshingInbox READ refreshingInbox NOTIFY refreshingInboxChanged)
    Q_PROPERTY(QVariant bindCode READ bindCodeVariant NOTIFY bindCodeChanged)
    Q_PROPERTY(bool bindConfirmed READ bindConfirmed NOTIFY bindConfirmedChanged)
    Q_PROPERTY(QVariant inboxSyncError READ inboxSyncErrorVariant NOTIFY inboxSyncErrorChanged)
    Q_PROPERTY(QVariant lastInboxSyncAt READ lastInboxSyncAtVariant NOTIFY lastInboxSyncAtChanged)
    Q_PROPERTY(bool hasInboxEndpoint READ hasInboxEndpoint NOTIFY hasInboxEndpointChanged)

public:
    explicit AppModel(QObject *parent = nullptr);

    // True when the environment defines "XCTestConfigurationFilePath" (any value) or an
    // argument equals "-inboxHarness".
    static bool isTestHost();
    static bool isTestHost(const QStringList &arguments, bool testConfigurationVariableSet);

    QStringList categories() const { return m_categories; }
    void setCategories(const QStringList &v);
    void appendCategory(const QString &name); // always notifies
    QList<CategoryCount> categoryCounts() const { return m_categoryCounts; }
    void setCategoryCounts(const QList<CategoryCount> &v);
    // Starts categories with the stored articles' categories (newest article first) and keeps
    // categoryCounts following the store's articles from now on; a category an article is given
    // later (a fetch's guess too) is appended to categories.
    void followStore(Store *store);
    // The categories of the store's articles with their counts: the names of categories first,
    // in that order, then the others by their newest article.
    static QList<CategoryCount> countCategories(const Store *store, const QStringList &categories);
    bool syncing() const { return m_syncing; }
    void setSyncing(bool v);
    std::optional<QString> message() const { return m_message; }
    Q_INVOKABLE void setMessage(const std::optional<QString> &v);
    Q_INVOKABLE void clearMessage() { setMessage(std::nullopt); }
    bool pasteDetected() const { return m_pasteDetected; }
    void setPasteDetected(bool v);
    QString lastImportedClipboard() const { return m_lastImportedClipboard; }
    void setLastImportedClipboard(const QString &v);
    bool refreshingInbox() const { return m_refreshingInbox; }
    void setRefreshingInbox(bool v);
    std::optional<QString> bindCode() const { return m_bindCode; }
    void setBindCode(const std::optional<QString> &v) override;
    bool bindConfirmed() const { return m_bindConfirmed; }
    void setBindConfirmed(bool v) override;
    std::optional<QString> inboxSyncError() const { return m_inboxSyncError; }
    void setInboxSyncError(const std::optional<QString> &v) override;
    std::optional<QDateTime> lastInboxSyncAt() const { return m_lastInboxSyncAt; }
    void setLastInboxSyncAt(const std::optional<QDateTime> &v) override;
    // The inbox's setting or the built-in default names a usable cloud-function endpoint. Read at
    // start and again before every refresh, so an endpoint set meanwhile is seen then.
    bool hasInboxEndpoint() const { return m_hasInboxEndpoint; }
    void updateInboxEndpoint();

    // The message line: shows text now and clears it 3.5 s later if it still shows the same text.
    Q_INVOKABLE void flash(const QString &text) override;
    QObject *inboxModelObject() override { return this; }

    QVariant messageVariant() const { return m_message ? QVariant(*m_message) : QVariant(); }
    QVariant bindCodeVariant() const { return m_bindCode ? QVariant(*m_bindCode) : QVariant(); }
    QVariant inboxSyncErrorVariant() const { return m_inboxSyncError ? QVariant(*m_inboxSyncError) : QVariant(); }
    QVariant lastInboxSyncAtVariant() const { return m_lastInboxSyncAt ? QVariant(*m_lastInboxSyncAt) : QVariant(); }

    // ---- Article operations ----
    // The context is the store to work in; lookups see its unsaved changes.
    static StoredArticle *article(qint64 id, Store *context);
    static StoredArticle *findArticle(const QString &url, Store *context); // exact text
    // The next id below every stored one (-1, -2, ...); none when no safe id exists.
    static std::optional<qint64> nextLocalID(Store *context);
    // The one writer of fetch results; never fails.
    static QCoro::Task<> fetchLocally(StoredArticle *article, Store *context);
    // True when a new record was created; returns after its fetch result is written.
    static QCoro::Task<bool> importLink(QString link, Store *context);
    static QCoro::Task<> ensureContent(qint64 id, Store *context);
    QCoro::Task<> refetchArticle(qint64 id, Store *context);
    static void markRead(StoredArticle *article, Store *context);
    QCoro::Task<> setCategory(qint64 id, QString category, Store *context);
    // True when the deletion reached the disk.
    QCoro::Task<bool> deleteArticle(StoredArticle *article, Store *context, bool quiet);
    static void cleanOrphanHighlights(Store *context);

    // ---- Saves ----
    // Every failure the context reports shows "保存失败：…" on the message line (a change that
    // keeps failing unchanged is reported once); the failed changes stay pending and the next save
    // tries them again. Connecting the same store again does nothing.
    void reportSaveFailures(Store *context);
    static inline const QString saveFailedPrefix = QStringLiteral("保存失败：");
    // The message line's rule for an action that saves: it takes a mark when it starts (which
    // also has the context's failures reported), and its success text shows only if no save
    // failure was told since, so that a failure is never covered by the success it undid.
    quint64 beginAction(Store *context);
    quint64 saveFailuresTold() const override { return m_saveFailuresTold; }
    void flashSuccess(quint64 mark, const QString &text) override;

    // ---- Store check ----
    // SQLite's quick check of the store file, off the GUI thread at idle priority, at most once a
    // day (the last completed run is kept under lastStoreCheckKey); damage shows once on the
    // message line and in the log. False when no check started.
    bool startDailyStoreCheck(const QString &databasePath);
    static inline const QString lastStoreCheckKey = QStringLiteral("lastStoreCheck");
    static inline const QString storeDamagedText = QStringLiteral("本地数据库已损坏，部分文章可能无法读取");

    // ---- Clipboard and share queue ----
    // The words of text that begin "http://" or "https://" (case-sensitive), trailing
    // ".,);、】」" trimmed, each once, in order of first appearance.
    static QStringList extractLinks(const QString &text);
    // Imports the links of a clipboard text one after the other and flashes the count; the text
    // imported last is turned away.
    QCoro::Task<> importFromClipboard(QString text, Store *context);
    // Sets pasteDetected from the clipboard; asks nothing while the flag is set.
    QCoro::Task<> checkClipboard();
    // Imports, quarantines or keeps the files of the share queue's "Ready" folder.
    QCoro::Task<> drainShareInbox(Store *context);

    // ---- Tidy export ----
    // Pulls the cloud inbox, then writes every article fetched since the last complete run
    // into the vault folder.
    QCoro::Task<> tidyExport(Store *context);
    static inline const QString lastTidyExportKey = QStringLiteral("lastTidyExport");

    // ---- Cloud inbox ----
    // One refresh cycle of the cloud inbox unless one started here is still running.
    QCoro::Task<> refreshInbox(Store *context);
    // A refresh the user asked for: without an endpoint it says so on the message line instead.
    QCoro::Task<> requestInboxRefresh(Store *context);
    static inline const QString noInboxEndpointText = QStringLiteral("未配置云端收件箱：见 README");
    // Pulls the current key's box again from its start, then shows the outcome.
    QCoro::Task<> resyncInbox(Store *context);
    // Replaces the bind code with a freshly registered one and shows the outcome.
    QCoro::Task<> regenerateBindCode();
    // Puts the bind code on the clipboard for the user to send to the chat bot.
    Q_INVOKABLE void copyBindCode();

signals:
    void categoriesChanged();
    void categoryCountsChanged();
    void syncingChanged();
    void messageChanged();
    void pasteDetectedChanged();
    void lastImportedClipboardChanged();
    void refreshingInboxChanged();
    void bindCodeChanged();
    void bindConfirmedChanged();
    void inboxSyncErrorChanged();
    void lastInboxSyncAtChanged();
    void hasInboxEndpointChanged();

private:
    void saveFailed(const QString &reason);
    void recountCategoriesLater();

    QPointer<Store> m_followed;
    bool m_recountQueued = false;
    QStringList m_categories;
    QList<CategoryCount> m_categoryCounts;
    bool m_syncing = false;
    std::optional<QString> m_message;
    bool m_pasteDetected = false;
    QString m_lastImportedClipboard;
    bool m_refreshingInbox = false;
    std::optional<QString> m_bindCode;
    bool m_bindConfirmed = false;
    std::optional<QString> m_inboxSyncError;
    std::optional<QDateTime> m_lastInboxSyncAt;
    StoreCheck *m_storeCheck = nullptr;
    quint64 m_saveFailuresTold = 0;
    bool m_hasInboxEndpoint = false;
};
