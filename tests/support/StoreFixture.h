#pragma once

#include "core/Store.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <functional>

// Store files on disk, seeded through the real Store and read back or damaged behind its back.
namespace StoreFixture {

// Runs fn on a connection of its own to the file, closed before returning.
inline void withConnection(const QString &path, const std::function<void(QSqlDatabase &)> &fn)
{
    const QString name = QStringLiteral("store-fixture-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open())
            fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline int rowCount(const QString &path, const QString &table)
{
    int count = -1;
    withConnection(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM ") + table) && q.next())
            count = q.value(0).toInt();
    });
    return count;
}

// Enough articles, each with a highlight, for the article table to span many leaf pages.
inline bool seed(const QString &path, int articles)
{
    Store store;
    if (!store.open(path))
        return false;
    const QString padding(200, u'字');
    for (int i = 1; i <= articles; ++i) {
        auto *a = new StoredArticle(-i, QStringLiteral("https://example.com/%1").arg(i));
        a->setDigest(padding);
        store.insert(a);
        store.insert(new Highlight({QUuid::createUuid(), -i, QStringLiteral("划线"), {}, QStringLiteral("yellow"),
                                    0, 0, 0, 1, QDateTime::currentDateTime()}));
    }
    return store.save().ok();
}

// Overwrites one leaf page from the middle of the table's b-tree with garbage.
inline bool damageLeafPage(const QString &path, const QString &table)
{
    qint64 page = -1;
    qint64 pageSize = 0;
    withConnection(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
            pageSize = q.value(0).toLongLong();
        q.prepare(QStringLiteral("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno"));
        q.addBindValue(table);
        QList<qint64> leaves;
        if (q.exec())
            while (q.next())
                leaves << q.value(0).toLongLong();
        if (leaves.size() > 2)
            page = leaves.at(leaves.size() / 2);
    });
    if (page < 2 || pageSize <= 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize))
        return false;
    return file.write(QByteArray(pageSize, '\xA5')) == pageSize;
}

} // namespace StoreFixture
