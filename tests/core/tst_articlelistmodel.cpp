/*
 * Checks that ArticleListModel mirrors a Store in order: newest createdAt first, with ties broken
 * by the lower id. The store's inserts, edits, moves and removals reach the model as row-level
 * signals and never as a reset, while QAbstractItemModelTester checks that those signals stay
 * consistent. A second test writes a store to disk and reopens it, and expects the initial order
 * to be a plain text comparison of createdAt, whatever the text holds.
 */
#include "core/ArticleListModel.h"
#include "core/Store.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

class TestArticleListModel : public QObject
{
    Q_OBJECT

    static StoredArticle *article(qint64 id, const QString &createdAt)
    {
        // The url embeds the id, so each test article has its own url.
        auto *a = new StoredArticle(id, QStringLiteral("https://a/%1").arg(id));
        a->setCreatedAt(createdAt);
        return a;
    }

    // Reads IdRole from every row, top to bottom: the order a view would show.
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
        // -2's March createdAt is newer than -1's January one, so -2 comes first.
        QCOMPARE(ids(model), (QList<qint64>{-2, -1}));

        // Same minute: the newer import (lower id) first.
        store.insert(article(-3, QStringLiteral("2024-03-01 10:00")));
        // -3 shares -2's minute and has the lower id, so it lands at row 0 through a single
        // rowsInserted.
        QCOMPARE(ids(model), (QList<qint64>{-3, -2, -1}));
        QCOMPARE(inserted.count(), 1);
        // at(1) of rowsInserted is the first inserted row.
        QCOMPARE(inserted.first().at(1).toInt(), 0);

        store.article(-1)->setTitle(QStringLiteral("新"));
        QCOMPARE(changed.count(), 1);
        // -1 is the last row (2); the title change signals that row alone.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);

        store.article(-1)->setCreatedAt(QStringLiteral("2025-01-01 00:00"));
        QCOMPARE(ids(model), (QList<qint64>{-1, -3, -2}));

        store.remove(store.article(-3));
        QCOMPARE(ids(model), (QList<qint64>{-1, -2}));
        // Across all these edits no reset was emitted: each change was applied row by row.
        QCOMPARE(reset.count(), 0);
    }

    void opensInTextOrderWhateverTheTimestamps_data()
    {
        QTest::addColumn<QStringList>("createdAt");
        QTest::newRow("minutes") << QStringList{"2024-01-01 10:00", "2023-12-31 23:59", "2024-01-01 10:00",
                                                "2024-01-01 09:59", "2025-06-30 00:00", "0000-00-00 00:00"};
        // Any other text sorts as text, also next to regular timestamps.
        QTest::newRow("other texts") << QStringList{"2024-01-01 10:00", "2024-1-1 9:00", "", "2024-01-01 10:00:30",
                                                    "２０２４-01-01 10:00", "2024-01-01 10:0a", "2024-01-01 10:00"};
    }

    // The expected order is built the same way: a descending QString::compare on createdAt, with
    // the lower id first on equal text. createdAt.at(-1 - a) maps id -1 back to index 0. For
    // example, "2024-01-01 10:00:30" is longer than "2024-01-01 10:00", so it compares greater and
    // comes first.
    void opensInTextOrderWhateverTheTimestamps()
    {
        QFETCH(QStringList, createdAt);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        QList<qint64> expected;
        {
            Store store;
            QVERIFY(store.open(path).ok());
            for (qsizetype i = 0; i < createdAt.size(); ++i) {
                store.insert(article(-1 - i, createdAt.at(i)));
                expected << -1 - i;
            }
            // Saved, and the store is destroyed at the end of the block, so the second Store reads
            // the order from disk.
            QVERIFY(store.save().ok());
        }
        std::sort(expected.begin(), expected.end(), [&](qint64 a, qint64 b) {
            const int c = QString::compare(createdAt.at(-1 - a), createdAt.at(-1 - b));
            return c != 0 ? c > 0 : a < b;
        });
        Store store;
        QVERIFY(store.open(path).ok());
        ArticleListModel model(&store);
        QCOMPARE(ids(model), expected);
    }
};

VARNETTE_TEST_MAIN(TestArticleListModel)
#include "tst_articlelistmodel.moc"
