/*
 * Turns stored highlights into value rows for QML and applies a new row list in place. Stale rows
 * are removed, changed rows updated and new ones inserted; a reset happens only when the order
 * itself differs.
 */
#include "reader/HighlightListModel.h"

#include "core/Highlight.h"

#include <QSet>

HighlightListModel::HighlightListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

HighlightListModel::Row HighlightListModel::rowFor(const Highlight *h)
{
    return {h->idText(), h->text(), h->note(), h->color(), h->createdAt()};
}

// Any other stored text, including an empty one, shows as yellow.
QString HighlightListModel::shownColor(const QString &stored)
{
    if (stored == QLatin1String("green") || stored == QLatin1String("blue"))
        return stored;
    return QStringLiteral("yellow");
}

QString HighlightListModel::colorName(const QString &stored)
{
    const QString shown = shownColor(stored);
    if (shown == QLatin1String("green"))
        return QStringLiteral("绿");
    if (shown == QLatin1String("blue"))
        return QStringLiteral("蓝");
    return QStringLiteral("黄");
}

int HighlightListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HighlightListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case HighlightIdRole: return r.id;
    case TextRole: return r.text;
    case NoteRole: return r.note;
    case ColorRole: return shownColor(r.color);
    case ColorNameRole: return colorName(r.color);
    // Minute precision; an invalid creation time gives an empty string.
    case CreatedRole: return r.createdAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default: return {};
    }
}

QHash<int, QByteArray> HighlightListModel::roleNames() const
{
    return {{HighlightIdRole, "highlightId"}, {TextRole, "quote"},         {NoteRole, "note"},
            {ColorRole, "colorKey"},             {ColorNameRole, "colorName"}, {CreatedRole, "created"}};
}

void HighlightListModel::setRows(const QList<Row> &rows)
{
    const int before = count();
    QSet<QString> wanted;
    for (const Row &r : rows)
        wanted.insert(r.id);
    // Walking backward keeps the indexes of rows not yet visited valid while rows are removed.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (!wanted.contains(m_rows.at(i).id)) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Ids that survived the removals; an id missing here is new and gets inserted.
    QSet<QString> present;
    for (const Row &r : std::as_const(m_rows))
        present.insert(r.id);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        // Example: current [a,b,c], new [d,a,c]: b is removed, giving [a,c]; d is not present and
        // is inserted at 0; a and c then match in place. With current [a,b] and new [b,a], b is
        // present but out of place, so the model resets.
        if (i < m_rows.size() && m_rows.at(i).id == r.id) {
            if (!(m_rows.at(i) == r)) {
                m_rows[i] = r;
                emit dataChanged(index(int(i)), index(int(i)));
            }
        } else if (!present.contains(r.id)) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, r);
            endInsertRows();
        } else {
            // The order itself changed, which a reload by creation time never does.
            beginResetModel();
            m_rows = rows;
            endResetModel();
            break;
        }
    }
    // The count is compared before and after, so updates or a reset that keep the size emit no
    // countChanged.
    if (count() != before)
        emit countChanged();
}
