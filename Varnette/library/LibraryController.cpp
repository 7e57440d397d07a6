/*
 * Backs the library screen. It owns the filtered list and chooses which full article list feeds
 * it: a shared list, or one of its own built from the store. It also holds the selection and
 * derives the titles, chips, sidebar entries, banners and empty-state texts the views show. Store
 * and app model signals mark the derived category and sidebar data dirty, and a single queued
 * zero-delay check recomputes them and emits only on a real difference. attachList waits for
 * componentComplete, and the actions start app model coroutines without awaiting them.
 */
#include "library/LibraryController.h"

#include "platform/Haptics.h"
#include "platform/Pasteboard.h"

#include <QJSEngine>
#include <QTimer>
#include <QVariantMap>
#include <utility>

namespace {

const QString bracketOpen = QStringLiteral("「");
const QString bracketClose = QStringLiteral("」");

// Whitespace and line breaks at either end, as the search field's "is searching" test sees them.
QString trimWhitespace(const QString &text)
{
    // Skips characters for which QChar::isSpace holds at each end; an all-space text gives an
    // empty result.
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start).isSpace())
        ++start;
    while (end > start && text.at(end - 1).isSpace())
        --end;
    return text.mid(start, end - start);
}

// Builds one button description; the action key is what runAction expects back.
QVariantMap action(const QString &key, const QString &text, const QString &accessibleName, bool prominent,
                   bool enabled)
{
    return {{QStringLiteral("action"), key}, {QStringLiteral("text"), text},
            {QStringLiteral("accessibleName"), accessibleName}, {QStringLiteral("prominent"), prominent},
            {QStringLiteral("enabled"), enabled}};
}

} // namespace

LibraryController::LibraryController(QObject *parent)
    : QObject(parent)
{
    // The filtered list reads the selection set by pointer; both are members of this object, so
    // the set outlives every read.
    m_filtered.setSelection(&m_selected);
    // A member, handed to QML by pointer: the engine must never delete it.
    QJSEngine::setObjectOwnership(&m_filtered, QJSEngine::CppOwnership);
}

void LibraryController::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Drops every connection from the old store to this object, including the lambda below.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    // A list of our own follows the old store: it goes with it.
    if (m_all && m_all->parent() == this) {
        disconnect(m_all, nullptr, this, nullptr);
        delete std::exchange(m_all, nullptr);
    }
    m_store = store;
    if (store) {
        connect(store, &Store::articleInserted, this, &LibraryController::categoriesMayHaveChanged);
        connect(store, &Store::articleRemoved, this, &LibraryController::categoriesMayHaveChanged);
        // Category and creation-time edits can change the chip options, while a read-time edit
        // only changes the unread count.
        connect(store, &Store::articleChanged, this, [this](StoredArticle *, int field) {
            if (field == StoredArticle::Category || field == StoredArticle::CreatedAt)
                categoriesMayHaveChanged();
            else if (field == StoredArticle::ReadAt)
                sidebarMayHaveChanged();
        });
    }
    // attachList then builds a list on the new store, unless a shared list is set.
    attachList();
    emit storeChanged();
}

void LibraryController::setAllArticles(ArticleListModel *list)
{
    if (m_sharedAll == list)
        return;
    m_sharedAll = list;
    attachList();
}

void LibraryController::componentComplete()
{
    // attachList ignores every call until this point, so properties set while QML builds the
    // object lead to a single attach.
    m_building = false;
    attachList();
}

void LibraryController::attachList()
{
    if (m_building)
        return;
    // A shared list wins. Otherwise an own list on the store is reused if one already exists, or
    // created with this object as parent. With neither a shared list nor a store, list stays null.
    ArticleListModel *list = m_sharedAll ? m_sharedAll.data() : nullptr;
    if (!list && m_store)
        list = (m_all && m_all->parent() == this) ? m_all : new ArticleListModel(m_store, this);
    // Nothing is done when this list is already attached and feeding the filtered model.
    if (list == m_all && m_filtered.source() == list)
        return;
    if (m_all) {
        disconnect(m_all, nullptr, this, nullptr);
        // The old list is deleted only when it is ours and is not being reused.
        if (m_all->parent() == this && m_all != list)
            delete m_all;
    }
    m_all = list;
    if (list) {
        // A change in the total also changes the sidebar's fixed rows.
        connect(list, &ArticleListModel::countChanged, this, [this] {
            emit totalCountChanged();
            sidebarMayHaveChanged();
        });
        // A shared list may go first.
        if (list->parent() != this)
            connect(list, &QObject::destroyed, this, [this] {
                m_all = nullptr;
                attachList();
            });
    }
    m_filtered.setSource(list);
    // setSource rebuilt the rows under the filter last given to the filtered model; this applies
    // the current filter and keyword to the new list.
    m_filtered.setFilter(ArticleFilter(m_filter, m_keyword));
    emit allArticlesChanged();
    emit totalCountChanged();
    categoriesMayHaveChanged();
}

void LibraryController::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    if (m_appModel)
        disconnect(m_appModel, nullptr, this, nullptr);
    m_appModel = model;
    if (model) {
        // Binding and clipboard state feed the banner properties, so each of these changes is
        // forwarded as bannersChanged.
        connect(model, &AppModel::bindConfirmedChanged, this, &LibraryController::bannersChanged);
        connect(model, &AppModel::bindCodeChanged, this, &LibraryController::bannersChanged);
        connect(model, &AppModel::pasteDetectedChanged, this, &LibraryController::bannersChanged);
        connect(model, &AppModel::hasInboxEndpointChanged, this, &LibraryController::bannersChanged);
        connect(model, &AppModel::categoriesChanged, this, &LibraryController::categoriesMayHaveChanged);
        connect(model, &AppModel::categoryCountsChanged, this, &LibraryController::sidebarMayHaveChanged);
    }
    emit appModelChanged();
    emit bannersChanged();
    categoriesMayHaveChanged();
}

void LibraryController::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // The list is filtered before the property change is announced.
    applyFilter();
    emit filterChanged();
    emit conditionChanged();
}

void LibraryController::setKeyword(const QString &keyword)
{
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    applyFilter();
    emit keywordChanged();
    emit conditionChanged();
}

void LibraryController::applyFilter()
{
    // The filtered model compares this filter with its previous one to decide between narrowing
    // and a full scan.
    m_filtered.setFilter(ArticleFilter(m_filter, m_keyword));
}

// ---- Selection ----

void LibraryController::setSelectionMode(bool on)
{
    if (on == m_selectionMode)
        return;
    // The title depends on the mode and the selection size, so it is compared before and after the
    // change.
    const QString before = title();
    m_selectionMode = on;
    emit selectionModeChanged();
    if (title() != before)
        emit titleChanged();
}

void LibraryController::toggleSelection(qint64 id)
{
    const QString before = title();
    // remove reports false when the id was absent, which turns the call into a toggle.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    m_filtered.selectionChanged(id);
    emit selectionChanged();
    if (title() != before)
        emit titleChanged();
}

void LibraryController::enterSelection(qint64 id)
{
    setSelectionMode(true);
    // Selection mode is switched on even when the id was already selected.
    if (m_selected.contains(id))
        return;
    m_selected.insert(id);
    m_filtered.selectionChanged(id);
    emit selectionChanged();
    // The set grew, so the count in the title changed.
    emit titleChanged();
}

void LibraryController::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    const QString before = title();
    m_selected.clear();
    // Every shown row may have lost its mark, so the whole range is repainted.
    m_filtered.selectionReset();
    emit selectionChanged();
    if (title() != before)
        emit titleChanged();
}

void LibraryController::selectIds(const QList<qint64> &ids)
{
    const QString before = title();
    const qsizetype count = m_selected.size();
    for (qint64 id : ids)
        m_selected.insert(id);
    // Ids that are already selected add nothing; if the set did not grow, nothing is announced.
    if (m_selected.size() == count)
        return;
    m_filtered.selectionReset();
    emit selectionChanged();
    if (title() != before)
        emit titleChanged();
}

QVariantList LibraryController::selectedIds() const
{
    QVariantList out;
    // The order follows the QSet and is unspecified.
    for (qint64 id : m_selected)
        out.append(id);
    return out;
}

void LibraryController::setBatchBusy(bool busy)
{
    if (busy == m_batchBusy)
        return;
    m_batchBusy = busy;
    emit batchBusyChanged();
}

QString LibraryController::title() const
{
    if (!m_selectionMode)
        return libraryTitle;
    // In selection mode the title carries the number of selected articles.
    return QStringLiteral("已选 %1 篇").arg(m_selected.size());
}

// ---- Chips and sidebar ----

void LibraryController::categoriesMayHaveChanged()
{
    // The chip options are recomputed lazily on the next read.
    m_categoryOptionsDirty = true;
    sidebarMayHaveChanged();
}

void LibraryController::sidebarMayHaveChanged()
{
    m_unreadCountDirty = true;
    // Many changes arrive together (a fetch writes every field): look once they have landed.
    if (m_categoryCheckQueued)
        return;
    // Only one check is queued at a time: five field writes from one fetch queue a single
    // zero-delay check, which runs after all of them have landed.
    m_categoryCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_categoryCheckQueued = false;
        const QStringList now = categoryOptions();
        // Signals go out only when the recomputed list differs from the last one announced.
        if (now != m_announcedCategoryOptions) {
            m_announcedCategoryOptions = now;
            emit categoryOptionsChanged();
        }
        const QVariantList entries = sidebarEntries();
        if (entries != m_announcedSidebarEntries) {
            m_announcedSidebarEntries = entries;
            emit sidebarEntriesChanged();
        }
    });
}

int LibraryController::unreadCount() const
{
    if (m_unreadCountDirty) {
        // Recounted from the full list on the first read after a change; an article whose readAt
        // is unset counts as unread.
        m_unreadCount = 0;
        if (m_all)
            for (int row = 0; row < m_all->count(); ++row)
                if (!m_all->articleAt(row)->readAt())
                    ++m_unreadCount;
        m_unreadCountDirty = false;
    }
    return m_unreadCount;
}

QStringList LibraryController::categoryOptions() const
{
    if (m_categoryOptionsDirty) {
        m_categoryOptions = computeCategoryOptions();
        m_categoryOptionsDirty = false;
    }
    return m_categoryOptions;
}

QStringList LibraryController::computeCategoryOptions() const
{
    // The fixed choices come first, then the app model's categories, then categories found on
    // articles that are not yet listed, in row order.
    QStringList options{ArticleFilter::all, ArticleFilter::unread};
    // The model's names go in unchanged, duplicates of the fixed values included.
    if (m_appModel)
        options += m_appModel->categories();
    // seen prevents an article category from being added twice.
    QSet<QString> seen(options.cbegin(), options.cend());
    if (m_all) {
        for (int row = 0; row < m_all->count(); ++row) {
            const QString category = m_all->articleAt(row)->category();
            if (!seen.contains(category)) {
                seen.insert(category);
                options.append(category);
            }
        }
    }
    return options;
}

QVariantList LibraryController::sidebarEntries() const
{
    // The label and the filter value are the same string.
    const auto entry = [](const QString &value, qint64 count, const QString &icon) {
        return QVariantMap{{QStringLiteral("label"), value}, {QStringLiteral("value"), value},
                           {QStringLiteral("count"), count}, {QStringLiteral("icon"), icon}};
    };
    QVariantList out{entry(ArticleFilter::all, totalCount(), QStringLiteral("tray.2")),
                     entry(ArticleFilter::unread, unreadCount(), QStringLiteral("circle"))};
    if (m_appModel) {
        // A category named like a fixed row would only choose that row's filter again.
        for (const CategoryCount &c : m_appModel->categoryCounts())
            if (c.category != ArticleFilter::all && c.category != ArticleFilter::unread)
                out.append(entry(c.category, c.count, QString()));
    }
    return out;
}

// ---- Filtered-empty state ----

bool LibraryController::isSearching() const
{
    // A keyword made only of spaces or line breaks counts as not searching.
    return !trimWhitespace(m_keyword).isEmpty();
}

QString LibraryController::emptyFilterTitle() const
{
    // There are three filter cases, each with one text for searching and one for not searching.
    if (m_filter == ArticleFilter::unread)
        return isSearching() ? QStringLiteral("没有匹配的未读文章") : QStringLiteral("暂无未读文章");
    if (m_filter == ArticleFilter::all)
        return isSearching() ? QStringLiteral("没有找到相关文章") : QStringLiteral("没有匹配的文章");
    // A category filter puts its name inside the corner brackets.
    return bracketOpen + m_filter + bracketClose + (isSearching() ? QStringLiteral("内没有匹配") : QStringLiteral("暂无文章"));
}

QString LibraryController::emptyFilterMessage() const
{
    if (m_filter == ArticleFilter::unread)
        return isSearching() ? QStringLiteral("当前搜索词和未读筛选没有结果。") : QStringLiteral("已读文章仍保存在知识库中。");
    if (m_filter == ArticleFilter::all)
        return isSearching() ? QStringLiteral("试试更换关键词，或清除搜索条件。") : QStringLiteral("当前条件下没有可显示的文章。");
    if (isSearching())
        return QStringLiteral("当前关键词在「") + m_filter + QStringLiteral("」分类下没有结果，可清除搜索或换分类。");
    return QStringLiteral("该分类暂时没有文章。");
}

QString LibraryController::conditionSummary() const
{
    QStringList parts;
    // A whitespace-only keyword still adds a part, worded differently, so the summary reflects
    // what was typed.
    if (!m_keyword.isEmpty())
        parts << (isSearching() ? QStringLiteral("搜索「") + m_keyword + bracketClose : QStringLiteral("搜索词为空白"));
    // The "all" filter adds no part, and with neither part the summary says nothing is filtered.
    if (m_filter != ArticleFilter::all)
        parts << (m_filter == ArticleFilter::unread ? QStringLiteral("筛选未读")
                                                    : QStringLiteral("筛选分类「") + m_filter + bracketClose);
    return parts.isEmpty() ? QStringLiteral("未筛选") : parts.join(QStringLiteral("，"));
}

QString LibraryController::emptyFilterHint() const
{
    return QStringLiteral("当前条件：") + conditionSummary() + QStringLiteral("，没有匹配文章。可用下方按钮清除搜索或筛选。");
}

QString LibraryController::showAllAccessibleName() const
{
    return QStringLiteral("清除筛选「") + m_filter + QStringLiteral("」，显示全部文章");
}

// ---- Banners and the empty library ----

bool LibraryController::showBindBanner() const
{
    // Without an endpoint no code can ever come: no banner that waits for one.
    return m_appModel && !m_appModel->bindConfirmed() && m_appModel->hasInboxEndpoint();
}

bool LibraryController::showClipboardBanner() const
{
    return m_appModel && m_appModel->pasteDetected();
}

bool LibraryController::canCopyBindCode() const
{
    return m_appModel && m_appModel->bindCode().has_value();
}

QString LibraryController::bindBannerDetail() const
{
    // A waiting text is shown until the model has a code.
    if (!canCopyBindCode())
        return QStringLiteral("正在生成绑定码…");
    return QStringLiteral("绑定码 ") + *m_appModel->bindCode() + QStringLiteral(" · 微信发给 ZEV-BOT");
}

QVariantList LibraryController::emptyLibraryActions() const
{
    // Without a model there are no buttons.
    if (!m_appModel)
        return {};
    const QString refresh = QStringLiteral("同步收件箱");
    const QString import = QStringLiteral("导入剪贴板链接");
    // Without an inbox endpoint, only the clipboard import can work, and only when a link was
    // detected.
    if (!m_appModel->hasInboxEndpoint()) {
        // Only what works on this computer: the detected link.
        if (m_appModel->pasteDetected())
            return {action(QStringLiteral("importClipboard"), import, import, true, true)};
        return {};
    }
    if (!m_appModel->bindConfirmed()) {
        // Until a code exists, the button shows a waiting text and is disabled.
        const QString text = canCopyBindCode() ? QStringLiteral("复制绑定码 ") + *m_appModel->bindCode()
                                               : QStringLiteral("正在生成绑定码…");
        return {action(QStringLiteral("copyBindCode"), text, text, true, canCopyBindCode())};
    }
    // A detected link makes importing the main button, with refreshing beside it.
    if (m_appModel->pasteDetected()) {
        return {action(QStringLiteral("importClipboard"), import, import, true, true),
                action(QStringLiteral("refreshInbox"), refresh, refresh, false, true)};
    }
    return {action(QStringLiteral("refreshInbox"), refresh, refresh, true, true)};
}

QString LibraryController::emptyLibraryDescription() const
{
    if (m_appModel && !m_appModel->hasInboxEndpoint())
        return QStringLiteral("复制文章链接后即可导入。");
    return QStringLiteral("绑定公众号后，将文章转发给 ZEV-BOT，\n即可同步到这台电脑。也可复制文章链接后导入。");
}

// ---- Actions ----

void LibraryController::runAction(const QString &name)
{
    // The names match the keys from emptyLibraryActions; any other name does nothing.
    if (name == QLatin1String("copyBindCode"))
        copyBindCode();
    else if (name == QLatin1String("importClipboard"))
        importClipboard();
    else if (name == QLatin1String("refreshInbox"))
        refreshInbox();
}

void LibraryController::deleteArticle(qint64 id)
{
    StoredArticle *article = m_store ? m_store->article(id) : nullptr;
    // An unknown id or a missing model does nothing.
    if (!article || !m_appModel)
        return;
    // Runs on by itself; the operation reports on the message line.
    QCoro::Task<bool> task = m_appModel->deleteArticle(article, m_store, false);
}

void LibraryController::refetchArticle(qint64 id)
{
    // Without a model or a store nothing is started; otherwise the task is started and not
    // awaited.
    if (!m_appModel || !m_store)
        return;
    QCoro::Task<> task = m_appModel->refetchArticle(id, m_store);
}

void LibraryController::requestDelete(bool hasCurrent, qint64 currentId)
{
    // A second delete of the batch's selection, or of an article being exported, would race it.
    if (m_batchBusy)
        return;
    // In selection mode, a batch confirmation is requested only when something is selected, and
    // the id passed is 0. Otherwise confirmation is requested only for a current article that
    // still exists in the store.
    if (m_selectionMode) {
        if (!m_selected.isEmpty())
            emit deleteConfirmationRequested(true, 0);
    } else if (hasCurrent && m_store && m_store->article(currentId)) {
        emit deleteConfirmationRequested(false, currentId);
    }
}

void LibraryController::copyBindCode()
{
    if (m_appModel)
        m_appModel->copyBindCode();
}

void LibraryController::regenerateBindCode()
{
    if (m_appModel)
        QCoro::Task<> task = m_appModel->regenerateBindCode();
}

void LibraryController::importClipboard()
{
    if (!m_appModel || !m_store)
        return;
    // The haptic feedback fires before the text is read, even when nothing ends up being imported.
    Haptics::impactMedium();
    // Without text (the clipboard changed meanwhile) nothing happens and the banner stays.
    const std::optional<QString> text = Pasteboard::general().text();
    // An absent or empty text imports nothing.
    if (!text || text->isEmpty())
        return;
    QCoro::Task<> task = m_appModel->importFromClipboard(*text, m_store);
}

void LibraryController::dismissClipboardBanner()
{
    if (m_appModel)
        m_appModel->setPasteDetected(false);
}

void LibraryController::refreshInbox()
{
    // Needs both the model and the store; otherwise it does nothing.
    if (m_appModel && m_store)
        QCoro::Task<> task = m_appModel->requestInboxRefresh(m_store);
}
