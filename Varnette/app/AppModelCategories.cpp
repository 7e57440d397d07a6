#include "app/AppModel.h"

#include "core/Store.h"

#include <QHash>
#include <QTimer>
#include <algorithm>

namespace {

struct Tally
{
    QString category;
    qint64 count = 0;
    // The category's newest article, by the list's order: createdAt text descending, then id.
    QString newestCreatedAt;
    qint64 newestId = 0;
};

bool newer(const QString &createdAt, qint64 id, const Tally &than)
{
    const int c = QString::compare(createdAt, than.newestCreatedAt);
    return c != 0 ? c > 0 : id < than.newestId;
}

// One entry per category of the store's articles, newest first.
QList<Tally> tally(const Store *store)
{
    QHash<QString, qsizetype> index;
    QList<Tally> out;
    if (!store)
        return out;
    for (const StoredArticle *a : store->articles()) {
        const QString category = a->category();
        auto it = index.constFind(category);
        if (it == index.cend()) {
            index.insert(category, out.size());
            out.append({category, 1, a->createdAt(), a->id()});
            continue;
        }
        Tally &t = out[*it];
        ++t.count;
        if (newer(a->createdAt(), a->id(), t)) {
            t.newestCreatedAt = a->createdAt();
            t.newestId = a->id();
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Tally &a, const Tally &b) { return newer(a.newestCreatedAt, a.newestId, b); });
    return out;
}

} // namespace

QList<CategoryCount> AppModel::countCategories(const Store *store, const QStringList &categories)
{
    const QList<Tally> all = tally(store);
    QHash<QString, qint64> counts;
    for (const Tally &t : all)
        counts.insert(t.category, t.count);
    QList<CategoryCount> out;
    out.reserve(all.size());
    // The chips' order: the known names first, then the articles' own by newest article.
    for (const QString &name : categories) {
        const auto it = counts.find(name);
        if (it == counts.end())
            continue;
        out.append({name, *it});
        counts.erase(it);
    }
    for (const Tally &t : all)
        if (counts.contains(t.category))
            out.append({t.category, t.count});
    return out;
}

void AppModel::followStore(Store *store)
{
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = store;
    QStringList names;
    for (const Tally &t : tally(store))
        names.append(t.category);
    setCategories(names);
    setCategoryCounts(countCategories(store, m_categories));
    if (!store)
        return;
    connect(store, &Store::articleInserted, this, &AppModel::recountCategoriesLater);
    connect(store, &Store::articleRemoved, this, &AppModel::recountCategoriesLater);
    connect(store, &Store::articleChanged, this, [this](StoredArticle *article, int field) {
        if (field == StoredArticle::Category || field == StoredArticle::CreatedAt)
            recountCategoriesLater();
        // A name an article gets during the run, by hand or by a fetch's guess, joins the list
        // at its end: the menus offer it now, not only after the next launch.
        if (field == StoredArticle::Category && !m_categories.contains(article->category()))
            appendCategory(article->category());
    });
    connect(this, &AppModel::categoriesChanged, this, &AppModel::recountCategoriesLater, Qt::UniqueConnection);
}

void AppModel::recountCategoriesLater()
{
    // A fetch or a batch changes many records at once: count once they have landed.
    if (m_recountQueued || !m_followed)
        return;
    m_recountQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_recountQueued = false;
        setCategoryCounts(countCategories(m_followed, m_categories));
    });
}
