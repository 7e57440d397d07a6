/*
 * Drives the article reader screen. It binds to an AppModel and a Store, tracks one StoredArticle
 * by id, derives the view state and page HTML, saves reading progress and font size, manages
 * highlights and notes, and runs Markdown, PDF and link sharing. setServices() or setArticleId()
 * lead to attach(), which rewires the article and store signals and calls update(). appear() marks
 * the screen shown and starts loading, while disappear() bumps a generation counter so stale load
 * tasks drop their results. Exports are coroutines guarded by QPointer checks after each await,
 * with a BusyGuard holding the busy flag.
 */
#include "reader/ArticleDetailController.h"

#include "app/AppModel.h"
#include "core/Highlight.h"
#include "core/Log.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "core/TextUtil.h"
#include "export/Exporters.h"
#include "export/PDFMaker.h"
#include "export/VaultBookmark.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "platform/UrlOpener.h"
#include "reader/HighlightSnapshot.h"
#include "reader/ReaderPage.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace {

// The status strings that update() and onStatusChanged() compare. Any other status counts as
// Failed.
const QString statusOk = QStringLiteral("ok");
const QString statusPending = QStringLiteral("pending");

// The path is empty when the share folder could not be made. The failure is set only when writing
// went wrong.
struct ShareWrite
{
    QString path;
    std::optional<ExportFailure> failure;
};

// The private share folder is made on demand; both steps touch the disk, so they run in a worker.
ShareWrite writeShareFile(const QByteArray &data, const QString &name, bool text)
{
    // A missing share folder is reported as a permission error, with no path.
    const QString folder = AppPaths::shareTempFolder();
    if (folder.isEmpty())
        return {{}, ExportFailure::fromErrno(EACCES)};
    const QString path = QDir(folder).filePath(name);
    // Text is decoded back from UTF-8 and written through Exporters::write. PDF bytes go through
    // writeData unchanged.
    if (text)
        return {path, Exporters::write(QString::fromUtf8(data), path)};
    return {path, Exporters::writeData(data, path)};
}

// Runs the disk work on Qt's global thread pool. The parameters are taken by value, so they stay
// valid while the caller is suspended.
QCoro::Task<ShareWrite> writeShareFileInBackground(QByteArray data, QString name, bool text)
{
    co_return co_await QtConcurrent::run(&writeShareFile, data, name, text);
}

// Clears a busy flag on every path out of an export.
class BusyGuard
{
public:
    // Sets the flag at construction. The destructor clears it when the coroutine frame ends, on
    // every co_return. The QPointer skips both calls if the controller has been destroyed.
    BusyGuard(QPointer<ArticleDetailController> owner, void (ArticleDetailController::*set)(bool))
        : m_owner(std::move(owner)), m_set(set)
    {
        if (m_owner)
            (m_owner->*m_set)(true);
    }
    ~BusyGuard()
    {
        if (m_owner)
            (m_owner->*m_set)(false);
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    QPointer<ArticleDetailController> m_owner;
    void (ArticleDetailController::*m_set)(bool);
};

} // namespace

// A stored size that is missing, not finite or not positive gives the default. Other sizes are
// clamped into range.
ArticleDetailController::ArticleDetailController(QObject *parent)
    : QObject(parent)
    , m_fontSize(startFontSize(SettingsStore::standard().number(fontSizeKey)))
    , m_highlights(new HighlightListModel(this))
{
}

ArticleDetailController::~ArticleDetailController() = default;

void ArticleDetailController::setServices(AppModel *model, Store *context)
{
    setAppModel(model);
    setStore(context);
}

void ArticleDetailController::setAppModel(AppModel *model)
{
    // Returns early when the model is unchanged, so the signals below do not fire again.
    if (model == m_model)
        return;
    // Drops every connection from the old model to this controller before taking the new one.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    if (m_model)
        connect(m_model, &AppModel::categoriesChanged, this, &ArticleDetailController::categoryChoicesChanged);
    // Reports save failures only once both the model and the store are present; see
    // reportSaveFailures().
    reportSaveFailures();
    emit servicesChanged();
    emit categoryChoicesChanged();
}

void ArticleDetailController::setStore(Store *store)
{
    if (store == m_context)
        return;
    m_context = store;
    reportSaveFailures();
    emit servicesChanged();
    // Looks up the current id again in the new store. A null store detaches the article.
    attach(store ? AppModel::article(m_articleId, store) : nullptr);
}

AppModel *ArticleDetailController::model()
{
    return m_model;
}

Store *ArticleDetailController::context()
{
    return m_context;
}

StoredArticle *ArticleDetailController::article()
{
    // A record that is no longer live is treated as absent here. category(), link() and the other
    // getters read m_article directly.
    return m_article && m_article->isLive() ? m_article.data() : nullptr;
}

// For example, 0.456 gives 46, 1.2 clamps to 100, and NaN gives 0.
int ArticleDetailController::percentFor(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(std::clamp(std::round(progress * 100), 0.0, 100.0));
}

double ArticleDetailController::startFontSize(std::optional<double> stored)
{
    if (!stored || !std::isfinite(*stored) || *stored <= 0)
        return defaultFontSize;
    return std::clamp(*stored, minFontSize, maxFontSize);
}

QString ArticleDetailController::pdfFileName(qint64 id, const QString &title)
{
    QString name = Exporters::fileName(id, title);
    // Replaces every ".md" in the name, including any inside the title. The trim below then keeps
    // the name within 255 UTF-8 bytes.
    name.replace(QLatin1String(".md"), QLatin1String(".pdf"));
    const QString suffix = QStringLiteral(".pdf");
    QString stem = name.chopped(suffix.size());
    // Each ".md" in the title grows by a byte: drop whole characters from the end until it fits.
    while ((stem + suffix).toUtf8().size() > 255 && !stem.isEmpty())
        stem = TextUtil::dropLastGrapheme(stem);
    return stem + suffix;
}

bool ArticleDetailController::parsesAsUrl(const QString &link)
{
    // Strict parsing with a required scheme, so "example.com/a" without a scheme does not count as
    // a link.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

void ArticleDetailController::setArticleId(qint64 id)
{
    // With the same id and no article attached, the code goes on and retries the lookup, for
    // example after the store gained the article.
    if (id == m_articleId && m_article)
        return;
    const bool changed = id != m_articleId;
    m_articleId = id;
    if (changed)
        emit articleIdChanged();
    Store *store = context();
    attach(store ? AppModel::article(id, store) : nullptr);
}

void ArticleDetailController::attach(StoredArticle *a)
{
    // Removes the old article's connections and both store connections before rewiring, so no
    // handler fires twice.
    if (m_article)
        m_article->disconnect(this);
    disconnect(m_storeRemoved);
    disconnect(m_storeInserted);
    m_article = a;
    if (Store *store = context()) {
        // If the store removes the attached article, the screen detaches and update() shows
        // Missing.
        m_storeRemoved = connect(store, &Store::articleRemoved, this, [this](StoredArticle *gone) {
            if (gone == m_article)
                attach(nullptr);
        });
        // An article inserted later with the awaited id is attached automatically, but only while
        // none is attached.
        m_storeInserted = connect(store, &Store::articleInserted, this, [this](StoredArticle *added) {
            if (!m_article && added->id() == m_articleId)
                attach(added);
        });
    }
    if (a) {
        // Sets the baseline status, so onStatusChanged() starts a new load only on a real change.
        m_lastStatus = a->status();
        connect(a, &StoredArticle::statusChanged, this, &ArticleDetailController::onStatusChanged);
        for (auto signal : {&StoredArticle::htmlContentChanged, &StoredArticle::titleChanged, &StoredArticle::accountChanged,
                            &StoredArticle::publishTimeChanged, &StoredArticle::createdAtChanged,
                            &StoredArticle::categoryChanged, &StoredArticle::urlChanged,
                            &StoredArticle::errorMessageChanged})
            connect(a, signal, this, &ArticleDetailController::update);
        connect(a, &StoredArticle::readProgressChanged, this, &ArticleDetailController::restoreProgressChanged);
    }
    update();
    emit restoreProgressChanged();
    // shown() does nothing until appear() has set m_shown, so attaching while the screen is hidden
    // only updates the state.
    if (a)
        shown();
}

void ArticleDetailController::update()
{
    StoredArticle *a = article();
    ViewState state = Missing;
    QString html;
    if (a) {
        // The body counts only when the status is ok. With a pending or failed status, stored HTML
        // is ignored.
        const std::optional<QString> body = a->status() == statusOk ? a->htmlContent() : std::nullopt;
        if (body && !body->isEmpty()) {
            state = Reader;
            // Always at the default size: the live size reaches the page without a reload.
            html = readerPageHTML(*a, defaultFontSize);
        } else if (a->status() == statusOk && a->bodyUnreadable()) {
            state = Damaged;
        } else {
            // An ok status with an empty but readable body also ends up here and shows as Failed.
            state = a->status() == statusPending ? Pending : Failed;
        }
    }
    // The HTML is empty in every state except Reader, so leaving Reader clears the page.
    if (html != m_pageHtml) {
        m_pageHtml = html;
        emit pageHtmlChanged();
    }
    if (state != m_viewState) {
        m_viewState = state;
        emit viewStateChanged();
    }
    // Emitted on every update, because any of the article's fields may have changed.
    emit articleChanged();
    // Cached because the category choices leave out the current category, so they change whenever
    // it changes.
    if (category() != m_shownCategory) {
        m_shownCategory = category();
        emit categoryChoicesChanged();
    }
}

void ArticleDetailController::onStatusChanged()
{
    StoredArticle *a = article();
    if (!a)
        return;
    update();
    // Records notify on every write; the task follows the value only.
    if (a->status() == m_lastStatus)
        return;
    m_lastStatus = a->status();
    if (m_shown)
        startLoadTask();
}

QString ArticleDetailController::category() const
{
    return m_article ? m_article->category() : QString();
}

// Drops every copy of the current category from the model's list.
QStringList ArticleDetailController::categoryChoices() const
{
    if (!m_model)
        return {};
    QStringList names = m_model->categories();
    names.removeAll(category());
    return names;
}

QString ArticleDetailController::failureText() const
{
    // With no article or no error message, a fixed fallback text is shown.
    if (!m_article || m_article->errorMessage().isEmpty())
        return QStringLiteral("微信可能临时限流，稍后重试即可");
    return m_article->errorMessage();
}

QString ArticleDetailController::link() const
{
    return m_article ? m_article->url() : QString();
}

double ArticleDetailController::restoreProgress() const
{
    if (!m_article)
        return 0;
    return m_article->readProgress().value_or(0);
}

double ArticleDetailController::progressFraction() const
{
    // The live value is kept as reported. Only this view of it is clamped to the range 0 to 1, and
    // a non-finite value shows as 0.
    return std::isfinite(m_liveProgress) ? std::clamp(m_liveProgress, 0.0, 1.0) : 0.0;
}

QString ArticleDetailController::fontSizeText() const
{
    return cssNumber(m_fontSize);
}

void ArticleDetailController::setShowNotes(bool v)
{
    if (v == m_showNotes)
        return;
    m_showNotes = v;
    emit showNotesChanged();
}

QString ArticleDetailController::editingText() const
{
    return m_editing ? m_editing->text() : QString();
}

// ---- Screen life ----

void ArticleDetailController::appear()
{
    // Set before calling shown(), which does nothing while the screen is not shown.
    m_shown = true;
    shown();
}

// QML can show the page before its store and id are bound: the work then waits for the article.
void ArticleDetailController::shown()
{
    // Runs from appear() and from attach(), and does its work only when both an article and a
    // shown screen are present.
    StoredArticle *a = article();
    if (!a || !m_shown)
        return;
    AppModel::markRead(a, context());
    setLiveProgress(a->readProgress().value_or(0));
    refreshHighlights();
    // Resets the baseline, so a status change made before the screen appeared does not start a
    // second load.
    m_lastStatus = a->status();
    startLoadTask();
}

void ArticleDetailController::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    // Invalidates every running load task, so a fetch that finishes later does not refresh a
    // hidden screen.
    ++m_loadGeneration;
    if (article())
        saveChanges();
}

void ArticleDetailController::saveChanges()
{
    if (Store *store = context())
        (void)store->save(); // a failure reaches the message line through the model
}

void ArticleDetailController::reportSaveFailures()
{
    if (m_model && m_context)
        m_model->reportSaveFailures(m_context);
}

void ArticleDetailController::startLoadTask()
{
    // Each call takes a fresh generation, and an older task sees the mismatch after its await and
    // stops.
    QCoro::Task<> task = loadTask(++m_loadGeneration);
}

QCoro::Task<> ArticleDetailController::loadTask(quint64 generation)
{
    QPointer<ArticleDetailController> self(this);
    // Content is fetched only when no body is shown. Reader and Damaged go straight to refreshing
    // highlights.
    if (viewState() != Reader && viewState() != Damaged) {
        Store *store = context();
        // Without an article or a store, the task ends without emitting loadTaskFinished.
        if (!article() || !store)
            co_return;
        co_await AppModel::ensureContent(m_articleId, store);
        // The controller may have been destroyed, or the screen hidden or reloaded, while the
        // fetch ran.
        if (!self || self->m_loadGeneration != generation)
            co_return;
    }
    self->refreshHighlights();
    emit self->loadTaskFinished();
}

void ArticleDetailController::refresh()
{
    // Fire-and-forget: the fetch's outcome reaches the screen through the article's own change
    // signals.
    if (Store *store = context(); store && article())
        QCoro::Task<> task = AppModel::ensureContent(m_articleId, store);
}

void ArticleDetailController::retry()
{
    AppModel *m = model();
    // Refetching needs the model, the store and a live article. Otherwise the call is ignored.
    if (Store *store = context(); m && store && article())
        QCoro::Task<> task = m->refetchArticle(m_articleId, store);
}

void ArticleDetailController::chooseCategory(const QString &name)
{
    AppModel *m = model();
    if (Store *store = context(); m && store && article())
        QCoro::Task<> task = m->setCategory(m_articleId, name, store);
}

void ArticleDetailController::commitNewCategory(const QString &name)
{
    const QString trimmed = TextUtil::trimBlanks(name);
    // A name made only of blanks is ignored.
    if (!trimmed.isEmpty())
        chooseCategory(trimmed);
}

// ---- Reading position and size ----

void ArticleDetailController::setLiveProgress(double v)
{
    if (v == m_liveProgress)
        return;
    m_liveProgress = v;
    emit liveProgressChanged();
}

void ArticleDetailController::reportProgress(double value)
{
    // A page with nothing to scroll can report NaN or infinity; such a position means nothing.
    if (!std::isfinite(value))
        return;
    setLiveProgress(value);
    StoredArticle *a = article();
    if (!a)
        return;
    a->setReadProgress(value);
    const QDateTime now = Clock::now();
    // Saves on the first report and then at most once per progressSaveInterval. With the default
    // 2000 ms, reports at 0, 1500 and 2500 ms save at 0 and 2500, since the gap must be strictly
    // greater.
    if (!m_lastProgressSave || m_lastProgressSave->msecsTo(now) > Timings::current().progressSaveInterval.count()) {
        m_lastProgressSave = now;
        saveChanges();
    }
}

void ArticleDetailController::userSetFontSize(double size)
{
    if (!std::isfinite(size))
        return;
    size = std::clamp(size, minFontSize, maxFontSize);
    // Stored even when the size is unchanged. Only a real change emits fontSizeChanged.
    SettingsStore::standard().set(fontSizeKey, size);
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    emit fontSizeChanged();
}

// ---- Highlights and notes ----

void ArticleDetailController::handleSelection(const QString &action, const QString &text, double s, double so, double e,
                                              double eo)
{
    // Logs only the first 24 graphemes of the selected text.
    qCInfo(hlLogger, "收到选区: action=%s s=%lld so=%lld e=%lld eo=%lld text=%s", qUtf8Printable(action),
           static_cast<long long>(s), static_cast<long long>(so), static_cast<long long>(e),
           static_cast<long long>(eo), qUtf8Printable(TextUtil::leftGraphemes(text, 24)));
    Store *store = context();
    if (!store)
        return;
    Highlight::Values v;
    v.id = QUuid::createUuid();
    v.articleId = m_articleId;
    v.text = text;
    v.color = QStringLiteral("yellow");
    // The page positions arrive as doubles and are truncated to integers.
    v.s = qint64(s);
    v.so = qint64(so);
    v.e = qint64(e);
    v.eo = qint64(eo);
    v.createdAt = Clock::now();
    auto *h = new Highlight(v);
    // When the store refuses the highlight, it is deleted here because nothing else holds it.
    if (!store->insert(h)) {
        delete h;
        return;
    }
    saveChanges();
    refreshHighlights();
    // A "note" action opens the note editor right away on the new highlight, with empty text.
    if (action == QLatin1String("note")) {
        m_noteText.clear();
        m_editing = h;
        emit editingNoteChanged();
    }
}

void ArticleDetailController::refreshHighlights()
{
    Store *store = context();
    QList<Highlight *> list = store ? store->highlights(m_articleId) : QList<Highlight *>{};
    // Newest first. Highlights with equal timestamps are ordered by id text, so the order is
    // stable between refreshes.
    std::sort(list.begin(), list.end(), [](const Highlight *a, const Highlight *b) {
        if (a->createdAt() != b->createdAt())
            return a->createdAt() > b->createdAt();
        return a->idText() < b->idText();
    });
    // Only the newest maxHighlights are shown in the list and sent to the page.
    if (list.size() > maxHighlights)
        list.resize(maxHighlights);

    QList<HighlightListModel::Row> rows;
    QList<HighlightSnapshot> snapshots;
    for (const Highlight *h : std::as_const(list)) {
        rows << HighlightListModel::rowFor(h);
        snapshots << HighlightSnapshot::from(*h);
    }
    m_highlights->setRows(rows);
    qCInfo(hlLogger, "刷新划线: 文章 id=%lld 命中 %lld 条", static_cast<long long>(m_articleId),
           static_cast<long long>(list.size()));
    const QString json = HighlightSnapshot::listJson(snapshots);
    // The page gets highlightsJsonChanged only when the serialized list actually differs.
    if (json != m_highlightsJson) {
        m_highlightsJson = json;
        emit highlightsJsonChanged();
    }
}

Highlight *ArticleDetailController::findHighlight(const QString &highlightId) const
{
    // A malformed id parses to a null QUuid and finds nothing.
    const QUuid id(highlightId);
    Highlight *h = m_context && !id.isNull() ? m_context->highlight(id) : nullptr;
    // A highlight that belongs to another article is treated as not found.
    return h && h->articleId() == m_articleId ? h : nullptr;
}

void ArticleDetailController::setColor(const QString &highlightId, const QString &color)
{
    static const QStringList colors{QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("blue")};
    Highlight *h = findHighlight(highlightId);
    // Only the three listed colors are accepted. Any other value is ignored silently.
    if (!h || !colors.contains(color))
        return;
    h->setColor(color);
    saveChanges();
    refreshHighlights();
}

void ArticleDetailController::jump(const QString &highlightId)
{
    m_jumpId = highlightId;
    // The serial changes on every call, so jumping to the same highlight twice still counts as a
    // new request.
    ++m_jumpSerial;
    emit jumpRequested();
    setShowNotes(false);
}

void ArticleDetailController::deleteHighlight(const QString &highlightId)
{
    Highlight *h = findHighlight(highlightId);
    if (!h)
        return;
    // Closes the editor first, so it never holds a highlight that has been removed from the store.
    if (h == m_editing) {
        m_editing = nullptr;
        emit editingNoteChanged();
    }
    m_context->remove(h);
    saveChanges();
    refreshHighlights();
}

void ArticleDetailController::editNote(const QString &highlightId)
{
    Highlight *h = findHighlight(highlightId);
    if (!h)
        return;
    // Loads the current note, so the editor opens with the existing text.
    m_noteText = h->note();
    m_editing = h;
    emit editingNoteChanged();
}

void ArticleDetailController::saveNote(const QString &text)
{
    // Editing ends even when the highlight is gone. The text is written only to a live record.
    QPointer<Highlight> h = m_editing;
    m_editing = nullptr;
    if (h && h->isLive()) {
        h->setNote(text); // as typed: blanks are part of a note
        saveChanges();
    }
    emit editingNoteChanged();
    // Refreshed in every case, so the list shows the note as saved or drops a vanished highlight.
    refreshHighlights();
}

void ArticleDetailController::cancelNote()
{
    if (!m_editing)
        return;
    m_editing = nullptr;
    emit editingNoteChanged();
}

// ---- Exports ----

void ArticleDetailController::setMdBusy(bool v)
{
    if (v == m_mdBusy)
        return;
    m_mdBusy = v;
    emit mdBusyChanged();
}

void ArticleDetailController::setPdfBusy(bool v)
{
    if (v == m_pdfBusy)
        return;
    m_pdfBusy = v;
    emit pdfBusyChanged();
}

void ArticleDetailController::showFeedback(const QString &text, const QUrl &pendingShare)
{
    m_exportFeedback = text;
    // The optional pending share is offered only when the user accepts the feedback; see
    // acceptPendingShare().
    m_pendingShare = pendingShare;
    m_showExportFeedback = true;
    emit exportFeedbackChanged();
}

void ArticleDetailController::setShareUrl(const QUrl &url)
{
    if (url == m_shareUrl)
        return;
    m_shareUrl = url;
    emit shareUrlChanged();
}

void ArticleDetailController::exportMarkdown()
{
    QCoro::Task<> task = exportMarkdownAsync();
}

QCoro::Task<> ArticleDetailController::exportMarkdownAsync()
{
    QPointer<ArticleDetailController> self(this);
    StoredArticle *a = article();
    // A second export while one is running is ignored. The busy flag is the only guard.
    if (m_mdBusy || !a)
        co_return;
    BusyGuard busy(self, &ArticleDetailController::setMdBusy);

    const std::optional<QString> text = Exporters::markdown(a);
    if (!text) {
        showFeedback(a->bodyUnreadable() ? damagedText : QStringLiteral("正文尚未抓取完成，稍后再试"));
        co_return;
    }
    const QString name = Exporters::fileName(a->id(), a->title());
    // With no vault set up, the file goes to the share folder and is offered for sharing directly.
    if (!VaultBookmark::resolve()) {
        const ShareWrite written = co_await writeShareFileInBackground(text->toUtf8(), name, true);
        if (!self)
            co_return;
        if (written.failure)
            self->showFeedback(QStringLiteral("写入失败：") + written.failure->errorDescription());
        else
            self->setShareUrl(QUrl::fromLocalFile(written.path));
        co_return;
    }
    // Vault write. On success only a message is shown; nothing is shared.
    const std::optional<ExportFailure> vaultFailure = co_await VaultBookmark::writeFile(*text, name);
    if (!self)
        co_return;
    if (!vaultFailure) {
        self->showFeedback(QStringLiteral("已写入 Obsidian：") + name);
        co_return;
    }
    // If the vault write fails, the file falls back to the share folder. The message then carries
    // that file as a pending share, which the user can accept.
    const ShareWrite written = co_await writeShareFileInBackground(text->toUtf8(), name, true);
    if (!self)
        co_return;
    if (written.failure)
        self->showFeedback(QStringLiteral("导出失败：") + written.failure->errorDescription());
    else
        self->showFeedback(QStringLiteral("vault 写入失败（") + vaultFailure->errorDescription()
                               + QStringLiteral("），可改用分享面板手动保存到库目录"),
                           QUrl::fromLocalFile(written.path));
}

void ArticleDetailController::exportPDF()
{
    QCoro::Task<> task = exportPDFAsync();
}

QCoro::Task<> ArticleDetailController::exportPDFAsync()
{
    QPointer<ArticleDetailController> self(this);
    // Kept separately, so failure messages still reach the model after the controller is gone.
    QPointer<AppModel> appModel = model();
    StoredArticle *a = article();
    if (m_pdfBusy || !a)
        co_return;
    BusyGuard busy(self, &ArticleDetailController::setPdfBusy);

    // At the reading size, so the PDF reads like the screen.
    const QString html = readerPageHTML(*a, m_fontSize);
    // Read while building the page: a body that could not be read would print as an empty page.
    if (a->bodyUnreadable()) {
        if (appModel)
            appModel->flash(QStringLiteral("生成 PDF 失败：") + damagedText);
        co_return;
    }
    // The name is taken before the first await, while the article pointer is known to be valid.
    const QString name = pdfFileName(a->id(), a->title());
    const Result<QByteArray> pdf = co_await PDFMaker::pdfData(html);
    if (!pdf) {
        if (appModel)
            appModel->flash(QStringLiteral("生成 PDF 失败：") + pdf.error());
        co_return;
    }
    const ShareWrite written = co_await writeShareFileInBackground(pdf.value(), name, false);
    if (written.failure) {
        if (appModel)
            appModel->flash(QStringLiteral("生成 PDF 失败"));
        co_return;
    }
    // Only the final step needs the controller. The earlier messages go through the model.
    if (self)
        self->setShareUrl(QUrl::fromLocalFile(written.path));
}

void ArticleDetailController::copyLink()
{
    Pasteboard::general().setText(link());
    if (AppModel *m = model())
        m->flash(QStringLiteral("已复制原文链接"));
}

void ArticleDetailController::shareLink()
{
    if (linkParses())
        setShareUrl(QUrl(link(), QUrl::StrictMode));
}

void ArticleDetailController::openInBrowser()
{
    // The opener itself turns away anything but web links.
    if (linkParses())
        UrlOpener::instance()->open(QUrl(link(), QUrl::StrictMode));
}

void ArticleDetailController::acceptPendingShare()
{
    // Copied before clearing, so the URL survives the reset of the feedback state.
    const QUrl pending = m_pendingShare;
    m_pendingShare.clear();
    m_showExportFeedback = false;
    emit exportFeedbackChanged();
    // An empty pending URL just closes the message without opening the share panel.
    if (!pending.isEmpty())
        setShareUrl(pending);
}

void ArticleDetailController::dismissExportFeedback()
{
    m_pendingShare.clear();
    m_showExportFeedback = false;
    emit exportFeedbackChanged();
}

void ArticleDetailController::clearShare()
{
    // Resets to an empty URL, so sharing the same file again still changes the property and emits
    // shareUrlChanged.
    setShareUrl({});
}
