/*
 * Backs the settings sheet: granting a vault folder through VaultBookmark, exporting every stored
 * article as a Markdown file, importing links from the clipboard through AppModel, and showing the
 * inbox binding state that AppModel reports. Model signals are forwarded or turned into a
 * recomputed BindState, and store insert and remove signals update the article count. Export
 * button text and enabled state are derived values; updateExportButton compares them with the last
 * emitted values and signals only when they move. Each coroutine holds a QPointer to the
 * controller, so its work finishes even after the sheet closes but stops touching members once the
 * controller is gone.
 */
#include "SettingsController.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "inbox/CloudKitInbox.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace {

// Only plain strings reach the worker: title, account, url and body are read on the calling thread
// before QtConcurrent::run hands them to this function.
std::optional<QString> convertPage(const QString &title, const QString &account, const QString &url, const QString &html)
{
    return Exporters::markdown(title, account, url, html);
}

// The article as a Markdown file; none without a body, or when it was deleted during the run.
// Pages convert in a worker; a text-only body is small.
QCoro::Task<std::optional<QString>> markdownOf(QPointer<StoredArticle> article)
{
    // A null pointer or a deleted article gives nullopt, which runExportAll counts as without
    // body.
    if (!article || !article->isLive())
        co_return std::nullopt;
    const std::optional<QString> html = article->htmlContent();
    // An absent or empty HTML body goes to the article-based export instead, which needs no
    // worker.
    if (!html || html->isEmpty())
        co_return Exporters::markdown(article.data());
    QFuture<std::optional<QString>> future =
        QtConcurrent::run(&convertPage, article->title(), article->account(), article->url(), *html);
    // The coroutine resumes when the worker's future finishes; the article pointer is not used
    // after this point, so its deletion meanwhile does no harm.
    co_return co_await future;
}

// Result line for an export started while no vault folder resolves.
const QString noVaultResult = QStringLiteral("尚未选择可用的 vault 文件夹，请先在上方选择并授权");
// Used both as the folder button's text and as its accessible name while no folder is granted.
const QString pickPrompt = QStringLiteral("选择 Obsidian vault 文件夹");
} // namespace

SettingsController::SettingsController(QObject *parent) : QObject(parent)
{
    // The button caches are seeded from the initial state, so the first updateExportButton call
    // emits only on a real change.
    m_vaultName = folderName(VaultBookmark::resolve());
    m_lastExportButtonText = exportButtonText();
    m_lastExportEnabled = exportEnabled();
}

// ---- Model and context ----

void SettingsController::setModel(AppModel *model)
{
    // Setting the same model again emits nothing.
    if (m_model == model)
        return;
    // Removes every connection from the old model to this object, the lambdas included, so its
    // signals no longer reach this controller.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &AppModel::bindConfirmedChanged, this, &SettingsController::updateBindState);
        connect(model, &AppModel::hasInboxEndpointChanged, this, &SettingsController::updateBindState);
        // A new code changes both the shown code and whether the state is ShowingCode or
        // GeneratingCode.
        connect(model, &AppModel::bindCodeChanged, this, [this] {
            emit bindCodeChanged();
            updateBindState();
        });
        connect(model, &AppModel::inboxSyncErrorChanged, this, &SettingsController::syncErrorChanged);
        connect(model, &AppModel::lastInboxSyncAtChanged, this, &SettingsController::lastSyncTextChanged);
        connect(model, &AppModel::refreshingInboxChanged, this, &SettingsController::refreshingChanged);
        // Re-derives the bind state and refreshing when the model goes away, since no change
        // signal of its own announces that.
        connect(model, &QObject::destroyed, this, [this] {
            updateBindState();
            emit refreshingChanged();
        });
    }
    // Every model-derived property may differ after a swap, so all are announced without checking
    // which values changed.
    emit modelChanged();
    emit bindCodeChanged();
    emit syncErrorChanged();
    emit lastSyncTextChanged();
    emit refreshingChanged();
    updateBindState();
}

void SettingsController::setContext(Store *context)
{
    if (m_context == context)
        return;
    // The old store's connections are dropped before the pointer changes; disconnecting an empty
    // connection does nothing.
    disconnect(m_insertConnection);
    disconnect(m_removeConnection);
    m_context = context;
    if (context) {
        m_insertConnection = connect(context, &Store::articleInserted, this, &SettingsController::updateArticleCount);
        m_removeConnection = connect(context, &Store::articleRemoved, this, &SettingsController::updateArticleCount);
    }
    emit contextChanged();
    // Counts the new store's articles, or zero without a store.
    updateArticleCount();
}

// ---- Vault folder ----

QString SettingsController::folderName(const std::optional<QString> &path)
{
    if (!path)
        return {};
    // For "/data/Notes" the name is "Notes"; for "/" fileName is empty, so the path itself is
    // shown.
    const QString name = QFileInfo(*path).fileName();
    return name.isEmpty() ? *path : name; // the root folder has no last component but itself
}

QString SettingsController::folderButtonText() const
{
    return m_vaultName.isEmpty() ? pickPrompt : QStringLiteral("vault：") + m_vaultName;
}

QString SettingsController::folderAccessibleName() const
{
    return m_vaultName.isEmpty() ? pickPrompt : QStringLiteral("vault 文件夹：") + m_vaultName;
}

QUrl SettingsController::pickerStartFolder() const
{
    // Resolved afresh on each read, since m_vaultName holds only the last path component.
    return QUrl::fromLocalFile(VaultBookmark::resolve().value_or(QDir::homePath()));
}

void SettingsController::refreshVaultName()
{
    // Lets the sheet pick up a grant changed elsewhere; setVaultName emits only if the name
    // differs.
    setVaultName(folderName(VaultBookmark::resolve()));
}

void SettingsController::pickFolder()
{
    // While a grant is being saved a new pick is refused, and the earlier messages stay.
    if (m_vaultBusy)
        return;
    setVaultError({});
    setVaultSuccess({});
    // Only raises the flag; the sheet shows the dialog and reports back through handlePickedFolder
    // or cancelPicking.
    setPickingFolder(true);
}

void SettingsController::cancelPicking()
{
    setPickingFolder(false);
}

void SettingsController::handlePickedFolder(const QUrl &folder)
{
    // Cleared first so the dialog closes even when the save below is refused.
    setPickingFolder(false);
    if (m_vaultBusy)
        return;
    // vaultBusy also disables export through updateExportButton until saveVaultFolder ends.
    setVaultBusy(true);
    setVaultError({});
    setVaultSuccess({});
    // Anything but a local folder reaches the check as no path and is refused as no folder.
    saveVaultFolder(folder.isLocalFile() ? folder.toLocalFile() : QString());
}

QCoro::Task<> SettingsController::saveVaultFolder(QString path)
{
    // self turns null if the controller is destroyed while the save runs; the save still completes
    // but no member is touched.
    const QPointer<SettingsController> self(this);
    const std::optional<VaultBookmark::VaultError> error = co_await VaultBookmark::saveInBackground(path);
    if (!self)
        co_return;
    if (error) {
        // The earlier folder stays granted, so its name stays.
        setVaultError(VaultBookmark::errorDescription(*error));
        setVaultSuccess({});
    } else {
        // The name is read back from the resolved bookmark rather than taken from path.
        setVaultName(folderName(VaultBookmark::resolve()));
        setVaultSuccess(QStringLiteral("文件夹已授权，可以导出"));
        setVaultError({});
    }
    // Cleared on both outcomes, allowing a new pick and export again.
    setVaultBusy(false);
}

// ---- Export of all articles ----

QString SettingsController::exportButtonText() const
{
    // While exporting, the button shows the progress line that runExportAll sets, such as the
    // "%1/%2" counter.
    if (m_exporting)
        return m_exportInfo;
    return QStringLiteral("全部导出到 Obsidian（%1 篇）").arg(m_articleCount);
}

bool SettingsController::exportEnabled() const
{
    // Export is blocked while another export runs, while a folder grant is being saved, and when
    // there are no articles.
    return !m_exporting && !m_vaultBusy && m_articleCount > 0;
}

void SettingsController::exportAll()
{
    // A second press during an export is dropped because exporting disables it; without a store
    // there is nothing to list.
    if (!exportEnabled() || !m_context)
        return;
    setExportResult({});
    setExportProgress(0);
    // The line first, so the button never shows an empty text.
    setExportInfo(QStringLiteral("准备中…"));
    setExporting(true);
    // Oldest first: ids are negative and fall with each new article.
    QList<StoredArticle *> articles = m_context->articles();
    // For ids -1, -5 and -3 the order is -1, -3, -5, so the article with id -1 is written first.
    std::sort(articles.begin(), articles.end(),
              [](const StoredArticle *a, const StoredArticle *b) { return a->id() > b->id(); });
    // Guarded pointers: an article deleted while earlier files are written turns null and is
    // counted as without body.
    QList<QPointer<StoredArticle>> snapshot;
    snapshot.reserve(articles.size());
    for (StoredArticle *a : std::as_const(articles))
        snapshot << a;
    runExportAll(std::move(snapshot));
}

QCoro::Task<> SettingsController::runExportAll(QList<QPointer<StoredArticle>> snapshot)
{
    const QPointer<SettingsController> self(this);
    // The folder is checked once before the loop; on failure the export state is reset at once so
    // the button is usable again.
    if (!VaultBookmark::resolve()) {
        setExporting(false);
        setExportInfo({});
        setExportResult(noVaultResult);
        co_return;
    }
    const qsizetype n = snapshot.size();
    int written = 0;
    int failed = 0;
    int withoutBody = 0;
    // i starts at 1 so it serves as both the shown counter and the progress numerator: with n = 4
    // progress goes 0.25, 0.5, 0.75, 1. An empty snapshot skips the loop, so there is no division
    // by zero.
    for (qsizetype i = 1; i <= n; ++i) {
        if (self)
            setExportInfo(QStringLiteral("导出 %1/%2…").arg(i).arg(n));
        const QPointer<StoredArticle> article = snapshot.at(i - 1);
        // The name is taken before any await; a null article gets an empty name, but it also
        // yields no markdown, so that name is never written.
        const QString name = article ? Exporters::fileName(article->id(), article->title()) : QString();
        const std::optional<QString> markdown = co_await markdownOf(article);
        if (!markdown) {
            ++withoutBody;
        } else {
            // Not tied to the sheet: the files are written whether or not anyone still looks.
            const std::optional<ExportFailure> failure = co_await VaultBookmark::writeFile(*markdown, name);
            if (failure)
                ++failed;
            else
                ++written;
        }
        if (self)
            setExportProgress(double(i) / double(n));
    }
    // If the controller is gone the files were still written, but no result is shown.
    if (!self)
        co_return;
    setExporting(false);
    setExportInfo({});
    QString result = QStringLiteral("导出完成：成功 %1，失败 %2").arg(written).arg(failed);
    // The without-body count is appended only when nonzero.
    if (withoutBody > 0)
        result += QStringLiteral("，无正文 %1").arg(withoutBody);
    setExportResult(result);
}

void SettingsController::updateArticleCount()
{
    // Compared first, so signals that leave the count unchanged emit nothing.
    const int count = m_context ? int(m_context->articleCount()) : 0;
    if (count == m_articleCount)
        return;
    m_articleCount = count;
    emit articleCountChanged();
    // The button text embeds the count, and enabled needs it above zero.
    updateExportButton();
}

void SettingsController::updateExportButton()
{
    const QString text = exportButtonText();
    if (text != m_lastExportButtonText) {
        m_lastExportButtonText = text;
        emit exportButtonTextChanged();
    }
    const bool enabled = exportEnabled();
    if (enabled != m_lastExportEnabled) {
        m_lastExportEnabled = enabled;
        emit exportEnabledChanged();
    }
}

// ---- Clipboard import ----

void SettingsController::importFromClipboard()
{
    // A running import, or no model, ignores the press.
    if (m_importBusy || !m_model)
        return;
    // A clipboard without text reads as empty.
    const QString text = Pasteboard::general().text().value_or(QString());
    if (text.isEmpty()) {
        m_model->flash(QStringLiteral("剪贴板是空的"));
        return;
    }
    // Text with no link is refused here with a flash message instead of being handed to the model.
    if (AppModel::extractLinks(text).isEmpty()) {
        m_model->flash(QStringLiteral("剪贴板里没有链接"));
        return;
    }
    setImportBusy(true);
    runClipboardImport(text);
}

QCoro::Task<> SettingsController::runClipboardImport(QString text)
{
    const QPointer<SettingsController> self(this);
    // m_context is read before suspending, so the import keeps the store chosen at the press, and
    // the model is checked through a QPointer before the call.
    if (const QPointer<AppModel> model(m_model); model)
        co_await model->importFromClipboard(text, m_context);
    // Only a surviving controller clears the flag; a new sheet starts with importBusy false
    // anyway.
    if (self)
        setImportBusy(false);
}

// ---- Binding section ----

void SettingsController::updateBindState()
{
    // Priority: bound, then no endpoint, then a code on hand; with no model, or while no code
    // exists yet, the state stays GeneratingCode.
    BindState state = GeneratingCode;
    if (m_model && m_model->bindConfirmed())
        state = Bound;
    else if (m_model && !m_model->hasInboxEndpoint())
        state = NoEndpoint;
    else if (m_model && m_model->bindCode())
        state = ShowingCode;
    if (state == m_bindState)
        return;
    m_bindState = state;
    emit bindStateChanged();
    // syncError is hidden under NoEndpoint, so a state change re-announces it too.
    emit syncErrorChanged();
}

QString SettingsController::bindCode() const
{
    return m_model ? m_model->bindCode().value_or(QString()) : QString();
}

QString SettingsController::syncError() const
{
    // A stored error of an endpoint that is gone would promise a retry that never comes.
    if (m_bindState == NoEndpoint)
        return QString();
    return m_model ? m_model->inboxSyncError().value_or(QString()) : QString();
}

QString SettingsController::lastSyncText() const
{
    // No model reads the same as never having synced.
    const std::optional<QDateTime> at = m_model ? m_model->lastInboxSyncAt() : std::nullopt;
    if (!at)
        return QStringLiteral("还没有成功过");
    // Shown in local time to the minute.
    return at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool SettingsController::refreshing() const
{
    return m_model && m_model->refreshingInbox();
}

QString SettingsController::syncButtonText() const
{
    return refreshing() ? QStringLiteral("同步中…") : QStringLiteral("手动同步");
}

QString SettingsController::resyncButtonText() const
{
    return refreshing() ? QStringLiteral("处理中…") : QStringLiteral("重新同步云端文章");
}

QString SettingsController::noEndpointText()
{
    QString file = CloudKitInbox::defaults().fileName();
    const QString home = QDir::homePath();
    // A path under the home folder is shortened: with home "/home/u", "/home/u/.config/x.json"
    // becomes "~/.config/x.json". The added slash keeps a sibling such as "/home/user2" from
    // matching.
    if (file.startsWith(home + u'/'))
        file = u'~' + file.mid(home.size());
    return QStringLiteral("未配置云端收件箱，无法绑定。在 %1 中设置 inboxFnUrl（绑定云函数的 https 地址）后重启 Varnette，详见 README。")
        .arg(file);
}

QString SettingsController::bindFooter() const
{
    if (m_bindState == NoEndpoint)
        return QString();
    return QStringLiteral("把绑定码用微信发给公众号 ZEV-BOT 完成绑定。绑定后，你在公众号里转发的文章链接会自动同步到这台电脑，收藏后可离线阅读并导出。");
}

void SettingsController::startBindingIfNeeded()
{
    // Starts a refresh only when nothing is bound, no code is shown and none is being fetched, so
    // reopening the sheet does not ask for another code.
    if (!m_model || m_model->bindConfirmed() || m_model->bindCode() || m_model->refreshingInbox())
        return;
    startRefresh();
}

void SettingsController::startRefresh()
{
    if (!m_model)
        return;
    // Runs on the model: the model's own busy flag guards it, and it ends whether or not the
    // sheet is still open.
    [[maybe_unused]] QCoro::Task<> task = m_model->refreshInbox(m_context);
}

void SettingsController::syncNow()
{
    // Both presses share one path and are ignored while a refresh runs.
    if (!refreshing())
        startRequestedRefresh();
}

void SettingsController::retryBindCode()
{
    if (!refreshing())
        startRequestedRefresh();
}

void SettingsController::startRequestedRefresh()
{
    if (m_model) {
        // The returned task is discarded without waiting; the model carries the refresh on its
        // own.
        [[maybe_unused]] QCoro::Task<> task = m_model->requestInboxRefresh(m_context);
    }
}

void SettingsController::regenerateBindCode()
{
    if (m_model) {
        [[maybe_unused]] QCoro::Task<> task = m_model->regenerateBindCode();
    }
}

void SettingsController::copyBindCode()
{
    if (m_model)
        m_model->copyBindCode();
}

void SettingsController::requestResync()
{
    // A resync only asks for confirmation here; confirmResync starts it.
    if (!refreshing())
        setConfirmingResync(true);
}

void SettingsController::confirmResync()
{
    // A confirm with no pending request does nothing, so a second confirm cannot start another
    // resync.
    if (!m_confirmingResync)
        return;
    setConfirmingResync(false);
    if (m_model) {
        [[maybe_unused]] QCoro::Task<> task = m_model->resyncInbox(m_context);
    }
}

void SettingsController::cancelResync()
{
    setConfirmingResync(false);
}

// ---- Setters: notify only on change ----

void SettingsController::setPickingFolder(bool v)
{
    // Each setter returns early on an equal value, so bound QML sees a signal only on a real
    // change.
    if (v == m_pickingFolder)
        return;
    m_pickingFolder = v;
    emit pickingFolderChanged();
}

void SettingsController::setVaultBusy(bool v)
{
    if (v == m_vaultBusy)
        return;
    m_vaultBusy = v;
    emit vaultBusyChanged();
    // vaultBusy feeds exportEnabled, so the cached button state is checked again.
    updateExportButton();
}

void SettingsController::setVaultError(const QString &v)
{
    if (v == m_vaultError)
        return;
    m_vaultError = v;
    emit vaultErrorChanged();
}

void SettingsController::setVaultSuccess(const QString &v)
{
    if (v == m_vaultSuccess)
        return;
    m_vaultSuccess = v;
    emit vaultSuccessChanged();
}

void SettingsController::setVaultName(const QString &v)
{
    if (v == m_vaultName)
        return;
    m_vaultName = v;
    emit vaultNameChanged();
}

void SettingsController::setExporting(bool v)
{
    if (v == m_exporting)
        return;
    m_exporting = v;
    emit exportingChanged();
    // exporting switches the button between count text and progress text, and also changes whether
    // it is enabled.
    updateExportButton();
}

void SettingsController::setExportProgress(double v)
{
    if (v == m_exportProgress)
        return;
    m_exportProgress = v;
    emit exportProgressChanged();
}

void SettingsController::setExportInfo(const QString &v)
{
    if (v == m_exportInfo)
        return;
    m_exportInfo = v;
    emit exportInfoChanged();
    // While exporting, this line is the button's text, so the cached text is checked again.
    updateExportButton();
}

void SettingsController::setExportResult(const QString &v)
{
    if (v == m_exportResult)
        return;
    m_exportResult = v;
    emit exportResultChanged();
}

void SettingsController::setImportBusy(bool v)
{
    if (v == m_importBusy)
        return;
    m_importBusy = v;
    emit importBusyChanged();
}

void SettingsController::setConfirmingResync(bool v)
{
    if (v == m_confirmingResync)
        return;
    m_confirmingResync = v;
    emit confirmingResyncChanged();
}
