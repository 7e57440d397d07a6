/*
 * Declares Highlight, a QObject wrapping one Values record. Store, as a friend, can reach the
 * private store pointer and the persisted and dirty flags. Getters read the record, and setters
 * change it and report through changed(), which is the notify signal of every non-constant
 * property.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

class Store;

// A highlighted passage of an article with an optional note. It names its article by id only.
class Highlight : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(qint64 articleId READ articleId CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(QDateTime createdAt READ createdAt NOTIFY changed)

public:
    // A plain copy of the highlight's data; setRange sets s, so, e and eo together.
    struct Values
    {
        QUuid id;
        qint64 articleId = 0;
        QString text;
        QString note;
        QString color;
        qint64 s = 0;
        qint64 so = 0;
        qint64 e = 0;
        qint64 eo = 0;
        QDateTime createdAt;
    };

    explicit Highlight(Values values, QObject *parent = nullptr);

    QUuid id() const { return m_v.id; }
    // Upper-case UUID text: the highlight's id towards the page script.
    QString idText() const;
    qint64 articleId() const { return m_v.articleId; }
    QString text() const { return m_v.text; }
    QString note() const { return m_v.note; }
    QString color() const { return m_v.color; }
    qint64 s() const { return m_v.s; }
    qint64 so() const { return m_v.so; }
    qint64 e() const { return m_v.e; }
    qint64 eo() const { return m_v.eo; }
    QDateTime createdAt() const { return m_v.createdAt; }
    const Values &values() const { return m_v; }

    void setText(const QString &v);
    void setNote(const QString &v);
    void setColor(const QString &v);
    void setRange(qint64 s, qint64 so, qint64 e, qint64 eo);

    // A highlight with no store still emits changed on edits but marks nothing dirty.
    bool isLive() const { return m_store != nullptr; }
    Store *store() const { return m_store; }

signals:
    void changed();

private:
    friend class Store;
    void touched();

    Values m_v;
    // Not owned. It is null by default, and Highlight's own code only reads it.
    Store *m_store = nullptr;
    bool m_persisted = false;
    bool m_dirty = false;
};
