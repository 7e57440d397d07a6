#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QQmlEngine>
#include <QString>

class Highlight;

// The reader's highlight list as value rows, newest first. Updated row by row so that a swipe or
// the scroll position in the sheet survives a reload.
class HighlightListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the reader's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        HighlightIdRole = Qt::UserRole + 1,
        TextRole,
        NoteRole,
        ColorRole,     // "yellow", "green" or "blue"; any other stored text reads as yellow
        ColorNameRole, // 黄, 绿, 蓝
        CreatedRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        QString id;
        QString text;
        QString note;
        QString color;
        QDateTime createdAt;
        bool operator==(const Row &) const = default;
    };

    explicit HighlightListModel(QObject *parent = nullptr);

    static Row rowFor(const Highlight *highlight);
    static QString shownColor(const QString &stored);
    static QString colorName(const QString &stored);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    void setRows(const QList<Row> &rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};
