#pragma once

#include "app/AppModel.h"
#include "core/ArticleListModel.h"
#include "core/Store.h"
#include "library/ArticleFilter.h"
#include "library/FilteredArticleModel.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// State and rules of the library screen: filter, keyword, selection, the filtered live list,
// the chips, the banners' and empty states' texts, and the row and banner actions. It lives
// outside the layout-dependent column, so a layout switch keeps filter, keyword and selection.
class LibraryController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged)
    // The store's sorted list of all articles when one exists already; else the controller
    // makes its own.
    Q_PROPERTY(ArticleListModel *allArticles READ allArticles WRITE setAllArticles NOTIFY allArticlesChanged)
    Q_PROPERTY(AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode WRITE setSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    // A batch delete or export runs (set by the batch): neither the Delete key nor the row menu's
    // delete starts anything meanwhile, as the selection bar's delete is disabled.
    Q_PROPERTY(bool batchBusy READ batchBusy NOTIFY batchBusyChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(FilteredArticleModel *articles READ articles CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QStringList categoryOptions READ categoryOptions NOTIFY categoryOptionsChanged)
    Q_PROPERTY(QVariantList sidebarEntries READ sidebarEntries NOTIFY sidebarEntriesChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY conditionChanged)
    Q_PROPERTY(QString emptyFilterTitle READ emptyFilterTitle NOTIFY conditionChanged)
    Q_PROPERTY(QString emptyFilterMessage READ emptyFilterMessage NOTIFY conditionChanged)
    Q_PROPERTY(QString conditionSummary READ conditionSummary NOTIFY conditionChanged)
    Q_PROPERTY(QString emptyFilterHint READ emptyFilterHint NOTIFY conditionChanged)
    Q_PROPERTY(QString showAllAccessibleName READ showAllAccessibleName NOTIFY conditionChanged)
    Q_PROPERTY(bool showBindBanner READ showBindBanner NOTIFY bannersChanged)
    Q_PROPERTY(bool showClipboardBanner READ showClipboardBanner NOTIFY bannersChanged)
    Q_PROPERTY(bool canCopyBindCode READ canCopyBindCode NOTIFY bannersChanged)
    Q_PROPERTY(QString bindBannerDetail READ bindBannerDetail NOTIFY bannersChanged)
    Q_PROPERTY(QVariantList emptyLibraryActions READ emptyLibraryActions NOTIFY bannersChanged)
    Q_PROPERTY(QString emptyLibraryDescription READ emptyLibraryDescription NOTIFY bannersChanged)

public:
    static inline const QString libraryTitle = QStringLiteral("文章知识库");

    explicit LibraryController(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    ArticleListModel *allArticles() const { return m_all; }
    void setAllArticles(ArticleListModel *list);

    // Built once all properties of a QML-made controller are set, not once per property.
    void classBegin() override { m_building = true; }
    void componentComplete() override;
    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);

    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword);

    bool selectionMode() const { return m_selectionMode; }
    void setSelectionMode(bool on);
    int selectedCount() const { return int(m_selected.size()); }
    QSet<qint64> selected() const { return m_selected; }
    Q_INVOKABLE bool isSelected(qint64 id) const { return m_selected.contains(id); }
    Q_INVOKABLE void toggleSelection(qint64 id);
    // "选择（进入多选）": selection mode with this article already chosen.
    Q_INVOKABLE void enterSelection(qint64 id);
    Q_INVOKABLE void clearSelection();
    // Adds every id at once (select all): one notification, one model update.
    void selectIds(const QList<qint64> &ids);
    Q_INVOKABLE QVariantList selectedIds() const;
    bool batchBusy() const { return m_batchBusy; }
    void setBatchBusy(bool busy);

    QString title() const;
    FilteredArticleModel *articles() { return &m_filtered; }
    int totalCount() const { return m_all ? m_all->count() : 0; }
    bool matches(const StoredArticle *article) const { return ArticleFilter(m_filter, m_keyword).accepts(article); }
    QList<StoredArticle *> filteredArticles() const { return m_filtered.articles(); }
    QStringList categoryOptions() const;
    // The sidebar's rows: "全部", "未读", then the stored categories; maps of label, value, count, icon.
    QVariantList sidebarEntries() const;
    int unreadCount() const;

    // Texts of the filtered-empty state.
    bool isSearching() const;
    QString emptyFilterTitle() const;
    QString emptyFilterMessage() const;
    QString conditionSummary() const;
    QString emptyFilterHint() const;
    QString showAllAccessibleName() const;

    bool showBindBanner() const;
    bool showClipboardBanner() const;
    bool canCopyBindCode() const;
    QString bindBannerDetail() const;
    // The whole-library empty state's buttons: maps of action, text, accessibleName, prominent, enabled.
    QVariantList emptyLibraryActions() const;
    QString emptyLibraryDescription() const;

    // Actions. Each starts its work and returns; the operations report on the message line.
    Q_INVOKABLE void runAction(const QString &action);
    Q_INVOKABLE void clearSearch() { setKeyword(QString()); }
    Q_INVOKABLE void showAll() { setFilter(ArticleFilter::all); }
    Q_INVOKABLE void deleteArticle(qint64 id);
    Q_INVOKABLE void refetchArticle(qint64 id);
    // The Delete key: asks to delete the selection in selection mode (when it holds any), else
    // the current row (hasCurrent). A key is pressed by mistake more easily than a row is dragged,
    // so this goes through the delete confirmation. It asks nothing while a batch runs.
    Q_INVOKABLE void requestDelete(bool hasCurrent, qint64 currentId);
    Q_INVOKABLE void copyBindCode();
    Q_INVOKABLE void regenerateBindCode();
    Q_INVOKABLE void importClipboard();
    Q_INVOKABLE void dismissClipboardBanner();
    Q_INVOKABLE void refreshInbox();

signals:
    void storeChanged();
    void allArticlesChanged();
    void appModelChanged();
    void filterChanged();
    void keywordChanged();
    void selectionModeChanged();
    void selectionChanged();
    void batchBusyChanged();
    void titleChanged();
    void totalCountChanged();
    void categoryOptionsChanged();
    void sidebarEntriesChanged();
    void conditionChanged();
    void bannersChanged();
    // Show the delete confirmation for the selection, or for the one article.
    void deleteConfirmationRequested(bool selection, qint64 articleId);

private:
    QStringList computeCategoryOptions() const;
    void categoriesMayHaveChanged();
    void sidebarMayHaveChanged();
    void applyFilter();

    QPointer<Store> m_store;
    QPointer<AppModel> m_appModel;
    void attachList();

    ArticleListModel *m_all = nullptr;
    QPointer<ArticleListModel> m_sharedAll;
    bool m_building = false;
    FilteredArticleModel m_filtered;
    QString m_filter = ArticleFilter::all;
    QString m_keyword;
    bool m_selectionMode = false;
    QSet<qint64> m_selected;
    bool m_batchBusy = false;
    mutable QStringList m_categoryOptions;
    mutable bool m_categoryOptionsDirty = true;
    QStringList m_announcedCategoryOptions;
    bool m_categoryCheckQueued = false;
    mutable int m_unreadCount = 0;
    mutable bool m_unreadCountDirty = true;
    QVariantList m_announcedSidebarEntries;
};
