#include "core/ArticleListModel.h"
#include "core/Store.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

class TestArticleListModel : public QObject
{
    Q_OBJECT

    static StoredArticle *article(qint64 id, const QString &createdAt)
    {
        auto *a = new StoredArticle(id, QStringLiteral("https://a/%1").arg(id));
        a->setCreatedAt(createdAt);
        return a;
    }

    static QList<qint64> ids(const ArticleListModel &m)
    {
        QList<qint64> out;
        for (int i = 0; i < m.rowCount(); ++i)
            out << m.data(m.index(i), ArticleListModel::IdRole).toLongLong();
        return out;
    }

private slots:
    void followsTheStoreRowByRowNewestFirst()
    {
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        store.insert(article(-1, QStringLiteral("2024-01-01 10:00")));
        store.insert(article(-2, QStringLiteral("2024-03-01 10:00")));
        ArticleListModel model(&store);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(ids(model), (QList<qint64>{-2, -1}));

        // Same minute: the newer import (lower id) first.
        store.insert(article(-3, QStringLiteral("2024-03-01 10:00")));
        QCOMPARE(ids(model), (QList<qint64>{-3, -2, -1}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);

        store.article(-1)->setTitle(QStringLiteral("新"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);

        store.article(-1)->setCreatedAt(QStringLiteral("2025-01-01 00:00"));
        QCOMPARE(ids(model), (QList<qint64>{-1, -3, -2}));

        store.remove(store.article(-3));
        QCOMPARE(ids(model), (QList<qint64>{-1, -2}));
        QCOMPARE(reset.count(), 0);
    }
};

VARNETTE_TEST_MAIN(TestArticleListModel)
#include "tst_articlelistmodel.moc"
