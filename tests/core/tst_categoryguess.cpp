/*
 * Table-driven check of LocalFetcher::guessCategory, which scores keyword hits in the title and
 * digest and returns the best category, or the uncategorised label when nothing matches. The rows
 * pin these rules: latin keywords match in any case and inside longer words, repeated hits add up,
 * the higher score wins, a tie goes to the earlier row of the keyword table, and title and digest
 * count together.
 */
#include "core/LocalFetcher.h"
#include "support/TestMain.h"

class TestCategoryGuess : public QObject
{
    Q_OBJECT
private slots:
    void guess_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("category");

        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("未分类");
        QTest::newRow("no keyword") << QStringLiteral("周末去爬山") << QStringLiteral("风景很好")
                                    << QStringLiteral("未分类");
        QTest::newRow("upper-case GPT and 大模型")
            << QStringLiteral("GPT 大模型") << QString() << QStringLiteral("AI与技术");
        QTest::newRow("tie goes to the earlier row")
            << QStringLiteral("设计市场") << QString() << QStringLiteral("产品与设计");
        QTest::newRow("tie across title and digest")
            << QStringLiteral("健康") << QStringLiteral("融资") << QStringLiteral("商业财经");
        QTest::newRow("higher score wins over earlier row")
            << QStringLiteral("设计") << QStringLiteral("行业趋势报告") << QStringLiteral("行业观察");
        // Latin keywords match as substrings, so a keyword hidden inside a longer word still
        // scores.
        QTest::newRow("inside longer latin words")
            << QString() << QStringLiteral("Build it, I said") << QStringLiteral("AI与技术");
        QTest::newRow("ui inside build only") << QStringLiteral("Build") << QString() << QStringLiteral("产品与设计");
        QTest::newRow("repeated keywords add up")
            << QStringLiteral("运动运动 健康 睡眠") << QStringLiteral("设计 设计 设计") << QStringLiteral("健康生活");
        // If title and digest were simply concatenated, the two letters would form a keyword; the
        // space between them keeps the result uncategorised.
        QTest::newRow("title and digest joined by a space")
            << QStringLiteral("a") << QStringLiteral("i") << QStringLiteral("未分类");
    }

    void guess()
    {
        QFETCH(QString, title);
        QFETCH(QString, digest);
        QFETCH(QString, category);
        QCOMPARE(LocalFetcher::guessCategory(title, digest), category);
    }
};

VARNETTE_TEST_MAIN(TestCategoryGuess)
#include "tst_categoryguess.moc"
