/*
 * Drives the library's selection toolbar and runs batch delete and export over the selected ids. A
 * LibrarySelection adapter puts the LibraryController behind the BatchSelection interface.
 * Selection and list signals feed selectionStateMayHaveChanged, which recomputes mode, count,
 * all-selected and empty, and emits once if any of them differs. A batch sets batchBusy, which is
 * mirrored onto the library to hold back its own delete paths, and it ends in finishBatch, which
 * clears the selection and leaves selection mode. Export converts articles on worker threads and
 * writes each one to the vault or to a temporary folder. Temporary files are kept in a share box
 * for the share sheet.
 */
#include "library/BatchController.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "library/BatchSelection.h"
#include "library/LibraryController.h"
#include "platform/AppPaths.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <deque>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// What the export needs of a record, read on the GUI thread so the conversion can leave it.
struct ExportSource
{
    qint64 id = 0;
    QString title;
    QString account;
    QString url;
    std::optional<QString> html;
    // Filled only when html is absent or empty.
    std::optional<QString> text;
};

struct Converted
{
    QString name;
    // Absent when the article had no body to convert; the article then counts as not exported.
    std::optional<QString> markdown;
};

struct ArticleOutcome
{
    // Nowhere covers no body, no temporary folder and a failed temporary write; only Temporary
    // carries a file.
    enum Where { Nowhere, Vault, Temporary } where = Nowhere;
    QUrl file;
};

ExportSource snapshot(const StoredArticle *a)
{
    ExportSource s{a->id(), a->title(), a->account(), a->url(), a->htmlContent(), std::nullopt};
    // The text body is read only when the HTML body has nothing to convert.
    if (!s.html || s.html->isEmpty())
        s.text = a->textContent();
    return s;
}

Converted convert(const ExportSource &s)
{
    // Built from id and title, so the vault and the temporary folder get the same name.
    Converted c{Exporters::fileName(s.id, s.title), std::nullopt};
    if (const std::optional<QString> body = Exporters::bodyHtml(s.html, s.text))
        c.markdown = Exporters::markdown(s.title, s.account, s.url, *body);
    return c;
}

QCoro::Task<ArticleOutcome> exportOne(ExportSource source, QString temporaryFolder)
{
    // GCC 12 destroys a lambda temporary inside a co_await expression twice: one statement each.
    QFuture<Converted> converting = QtConcurrent::run([source] { return convert(source); });
    // Runs on a thread-pool thread over a captured copy of the snapshot, so no StoredArticle is
    // touched off the GUI thread.
    const Converted converted = co_await converting;
    if (!converted.markdown)
        co_return ArticleOutcome{};
    // Resolved afresh for every article; a failed vault write falls back without a word.
    if (VaultBookmark::resolve()) {
        const std::optional<ExportFailure> failed = co_await VaultBookmark::writeFile(*converted.markdown, converted.name);
        if (!failed)
            co_return ArticleOutcome{ArticleOutcome::Vault, {}};
    }
    // With no temporary folder, an article that missed the vault is not written at all.
    if (temporaryFolder.isEmpty())
        co_return ArticleOutcome{};
    const QString path = temporaryFolder + u'/' + converted.name;
    const std::optional<ExportFailure> failed = co_await Exporters::writeInBackground(*converted.markdown, path);
    if (failed)
        co_return ArticleOutcome{};
    co_return ArticleOutcome{ArticleOutcome::Temporary, QUrl::fromLocalFile(path)};
}

// The library controller's selection as the batch sees it.
class LibrarySelection : public BatchSelection
{
public:
    explicit LibrarySelection(LibraryController *library) : m_library(library) {}

    QList<qint64> selectedIds() const override
    {
        // Empty once the library is gone, so a batch then works on nothing.
        return m_library ? m_library->selected().values() : QList<qint64>{};
    }
    QList<qint64> filteredIds() const override
    {
        QList<qint64> ids;
        if (m_library)
            for (const StoredArticle *a : m_library->filteredArticles())
                ids << a->id();
        return ids;
    }
    void insertIds(const QList<qint64> &ids) override
    {
        if (m_library)
            m_library->selectIds(ids);
    }
    void clearSelection() override
    {
        if (m_library)
            m_library->clearSelection();
    }
    bool selectionMode() const override { return m_library && m_library->selectionMode(); }
    void setSelectionMode(bool on) override
    {
        if (m_library)
            m_library->setSelectionMode(on);
    }

private:
    QPointer<LibraryController> m_library;
};

} // namespace

BatchController::BatchController(QObject *parent) : QObject(parent) {}

BatchController::BatchController(AppModel *model, Store *store, QObject *parent)
    : QObject(parent), m_model(model), m_store(store)
{
}

BatchController::~BatchController()
{
    // A batch cut short by our end must not keep the library's delete blocked.
    if (m_library)
        m_library->setBatchBusy(false);
}

void BatchController::setLibrary(LibraryController *library)
{
    if (m_library) {
        // Drops every connection from the old library to this object and releases its busy hold
        // before the switch.
        disconnect(m_library, nullptr, this, nullptr);
        m_library->setBatchBusy(false);
    }
    m_library = library;
    // Owned here and replaced together with the library; setSelection then points m_selection at
    // it, or at null.
    m_librarySelection = library ? std::make_unique<LibrarySelection>(library) : nullptr;
    if (library) {
        // The new library takes over the current busy state, so a batch already running still
        // blocks its delete.
        library->setBatchBusy(m_batchBusy);
        connect(library, &LibraryController::selectionChanged, this, &BatchController::selectionStateMayHaveChanged);
        connect(library, &LibraryController::selectionModeChanged, this, &BatchController::selectionStateMayHaveChanged);
        // Row changes can alter the filtered ids, and with them allFilteredSelected and
        // filteredEmpty, without any selection signal.
        FilteredArticleModel *list = library->articles();
        connect(list, &QAbstractItemModel::rowsInserted, this, &BatchController::filteredListChanged);
        connect(list, &QAbstractItemModel::rowsRemoved, this, &BatchController::filteredListChanged);
        connect(list, &QAbstractItemModel::modelReset, this, &BatchController::filteredListChanged);
        connect(list, &QAbstractItemModel::layoutChanged, this, &BatchController::filteredListChanged);
    }
    setSelection(m_librarySelection.get());
}

void BatchController::filteredListChanged()
{
    // A keystroke or an import can change many rows at once: look once they have settled.
    if (m_filteredCheckQueued)
        return;
    m_filteredCheckQueued = true;
    // The flag turns a burst of row signals into one queued check, which runs after the current
    // changes are done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_filteredCheckQueued = false;
            selectionStateMayHaveChanged();
        },
        Qt::QueuedConnection);
}

void BatchController::setSelection(BatchSelection *selection)
{
    m_selection = selection;
    selectionStateMayHaveChanged();
}

bool BatchController::allFilteredSelected() const
{
    return m_allFilteredSelected;
}

bool BatchController::filteredEmpty() const
{
    return m_filteredEmpty;
}

void BatchController::selectionStateMayHaveChanged()
{
    bool mode = false;
    int count = 0;
    bool all = false;
    bool empty = true;
    // With no selection, the state is mode off, count 0, not all selected, and filtered empty.
    if (m_selection) {
        mode = m_selection->selectionMode();
        const QList<qint64> selected = m_selection->selectedIds();
        count = int(selected.size());
        const QList<qint64> filtered = m_selection->filteredIds();
        empty = filtered.isEmpty();
        if (!empty) {
            const QSet<qint64> chosen(selected.begin(), selected.end());
            // Example: filtered {3, 5} and selected {5, 9, 3} gives true; a hidden selected id
            // such as 9 doesn't matter. An empty filtered list leaves it false.
            all = std::all_of(filtered.begin(), filtered.end(), [&](qint64 id) { return chosen.contains(id); });
        }
    }
    // Emits only when some value differs, so repeated checks stay silent.
    if (mode == m_selectionMode && count == m_selectedCount && all == m_allFilteredSelected && empty == m_filteredEmpty)
        return;
    m_selectionMode = mode;
    m_selectedCount = count;
    m_allFilteredSelected = all;
    m_filteredEmpty = empty;
    emit selectionStateChanged();
}

void BatchController::toggleSelectionMode()
{
    if (!m_selection)
        return;
    const bool on = !m_selection->selectionMode();
    m_selection->setSelectionMode(on);
    // Entering the mode keeps any existing selection; leaving it empties the selection.
    if (!on)
        m_selection->clearSelection();
    selectionStateMayHaveChanged();
}

void BatchController::toggleSelectAll()
{
    if (!m_selection)
        return;
    // Brings m_allFilteredSelected up to date first, since a queued list check may not have run
    // yet.
    selectionStateMayHaveChanged();
    // Select all adds to what is selected; deselect all also drops ids the filter hides.
    if (m_allFilteredSelected)
        m_selection->clearSelection();
    else
        m_selection->insertIds(m_selection->filteredIds());
    selectionStateMayHaveChanged();
}

void BatchController::deleteSelected()
{
    deleteSelectedAsync();
}

void BatchController::exportSelected()
{
    exportSelectedAsync();
}

void BatchController::clearShareBox()
{
    if (!m_shareBox)
        return;
    m_shareBox.reset();
    emit shareBoxChanged();
}

QString BatchController::exportMessage(qsizetype vault, qsizetype temporary)
{
    // The message is chosen by which counts are zero; when both are non-zero, it names both
    // counts.
    if (vault == 0 && temporary == 0)
        return QStringLiteral("没有可导出的正文");
    if (vault == 0)
        return QStringLiteral("共 %1 篇可导出，请从分享面板保存").arg(temporary);
    if (temporary == 0)
        return QStringLiteral("已导出 %1 篇到 Obsidian").arg(vault);
    return QStringLiteral("已写 vault %1 篇；%2 篇请从分享面板保存").arg(vault).arg(temporary);
}

QCoro::Task<> BatchController::deleteSelectedAsync()
{
    const QPointer<BatchController> self(this);
    setBatchBusy(true);
    // Taken once at the start; selection changes during the batch don't alter it.
    const QList<qint64> ids = m_selection ? m_selection->selectedIds() : QList<qint64>{};
    // The action id is handed to flashSuccess at the end; it is 0 when there is no model.
    const quint64 action = m_model ? m_model->beginAction(m_store) : 0;
    for (const qint64 id : ids) {
        const QPointer<AppModel> model = m_model;
        const QPointer<Store> store = m_store;
        // A model or store gone mid-batch ends the loop; finishBatch still runs.
        if (!model || !store)
            break;
        // A gone article is skipped without a word but still counted.
        if (StoredArticle *article = AppModel::article(id, store)) {
            co_await model->deleteArticle(article, store, true);
        }
        // Each deletion saves with a sync to disk: let input through between them.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // Destroyed during the await: nothing more is touched, and the destructor has already
        // released the library's busy state.
        if (!self)
            co_return;
    }
    // A failed save has said so, and its deletions wait for the next one.
    if (m_model)
        m_model->flashSuccess(action, QStringLiteral("已删除 %1 篇").arg(ids.size()));
    finishBatch();
}

QCoro::Task<> BatchController::exportSelectedAsync()
{
    const QPointer<BatchController> self(this);
    setBatchBusy(true);
    QList<qint64> ids = m_selection ? m_selection->selectedIds() : QList<qint64>{};
    // Ascending: the app's ids are negative and fall with each new article, so newest first.
    std::sort(ids.begin(), ids.end());

    // The folder is looked up off the GUI thread; self is checked afterwards because the
    // controller can go while waiting.
    QFuture<QString> folder = QtConcurrent::run(&AppPaths::shareTempFolder);
    const QString temporaryFolder = co_await folder;
    if (!self)
        co_return;

    qsizetype vault = 0;
    QList<QUrl> temporary;
    // Started tasks not yet awaited, oldest first.
    std::deque<QCoro::Task<ArticleOutcome>> running;
    const auto tally = [&](const ArticleOutcome &o) {
        if (o.where == ArticleOutcome::Vault)
            ++vault;
        else if (o.where == ArticleOutcome::Temporary)
            temporary << o.file;
    };
    for (const qint64 id : ids) {
        if (!self)
            co_return;
        // Several articles convert and write at once; their outcomes are taken in id order.
        if (const StoredArticle *article = AppModel::article(id, m_store))
            running.push_back(exportOne(snapshot(article), temporaryFolder));
        // Example: with 8 in flight, the eighth push awaits the first task, so the ninth article
        // starts only after that outcome is taken.
        if (running.size() >= exportsInFlight) {
            QCoro::Task<ArticleOutcome> first = std::move(running.front());
            running.pop_front();
            tally(co_await std::move(first));
        }
    }
    // The remaining tasks are awaited in the same order.
    while (!running.empty()) {
        QCoro::Task<ArticleOutcome> first = std::move(running.front());
        running.pop_front();
        tally(co_await std::move(first));
    }
    if (!self)
        co_return;

    // Only vault and temporary successes are counted; articles with no body or a failed write are
    // in neither total.
    if (m_model)
        m_model->flash(exportMessage(vault, temporary.size()));
    if (!temporary.isEmpty()) {
        // Replaces any earlier box; an export with no temporary files leaves an old box as it was.
        m_shareBox = ShareBox(temporary);
        emit shareBoxChanged();
    }
    finishBatch();
}

void BatchController::finishBatch()
{
    if (m_selection) {
        m_selection->clearSelection();
        m_selection->setSelectionMode(false);
    }
    // Recomputed after the clear, so the toolbar shows the empty selection and mode off.
    selectionStateMayHaveChanged();
    setBatchBusy(false);
}

void BatchController::setBatchBusy(bool v)
{
    if (m_batchBusy == v)
        return;
    m_batchBusy = v;
    // The library's own delete paths (Delete key, row menu) hold back as the bar's button does.
    if (m_library)
        m_library->setBatchBusy(v);
    emit batchBusyChanged();
}
