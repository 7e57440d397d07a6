/*
 * Tests LibraryController, which turns the store's articles into a filtered, searched
 * FilteredArticleModel and derives from AppModel state its category options, empty-state texts,
 * banners and button actions, and which also keeps a selection and passes actions on to the model.
 * Each test gets a fresh in-memory Store and AppModel; makeLibrary() connects a new controller to
 * both, so model state set before that call is already there when the controller is built. Row
 * checks compare the shown ids with expectedIds(), a full pass that sorts by creation text and
 * keeps what matches() accepts, so incremental updates have to agree with filtering from scratch.
 * QAbstractItemModelTester watches the row model for inconsistent signals while rows are added,
 * moved and removed.
 */
#include "app/AppModel.h"
#include "core/LocalFetcher.h"
#include "core/Store.h"
#include "library/LayoutClass.h"
#include "library/LibraryController.h"
#include "platform/Pasteboard.h"
#include "support/FakePasteboard.h"
#include "support/InboxTestEnv.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <memory>

namespace {

// An unspecified field leaves the article with a default title and unread.
struct Seed
{
    QString createdAt;
    QString category;
    QString title = QStringLiteral("标题");
    bool read = false;
};

// Each article gets status "ok", and a read time of now when s.read is set. The caller owns the
// returned pointer until it is inserted into a store.
StoredArticle *makeArticle(qint64 id, const Seed &s)
{
    auto *a = new StoredArticle(id, QStringLiteral("https://mp.weixin.qq.com/s/%1").arg(id));
    a->setCreatedAt(s.createdAt);
    a->setCategory(s.category);
    a->setTitle(s.title);
    a->setStatus(QStringLiteral("ok"));
    if (s.read)
        a->setReadAt(QDateTime::currentDateTimeUtc());
    return a;
}

// Reads IdRole row by row, so the list is in display order.
QList<qint64> shownIds(const FilteredArticleModel *m)
{
    QList<qint64> out;
    for (int row = 0; row < m->rowCount(); ++row)
        out << m->data(m->index(row), ArticleListModel::IdRole).toLongLong();
    return out;
}

// The library's rows as the plain rule gives them, newest first.
QList<qint64> expectedIds(const LibraryController &c, Store &store)
{
    QList<StoredArticle *> all = store.articles();
    // Sorts newest first by comparing createdAt as text. Equal times fall back to ascending id, so
    // two articles with the same time list -2 before -1.
    std::sort(all.begin(), all.end(), [](const StoredArticle *a, const StoredArticle *b) {
        const int cmp = QString::compare(a->createdAt(), b->createdAt());
        return cmp != 0 ? cmp > 0 : a->id() < b->id();
    });
    QList<qint64> out;
    for (const StoredArticle *a : all)
        if (c.matches(a))
            out << a->id();
    return out;
}

} // namespace

// cleanup() resets these in declaration-reverse order, library first, so the controller never
// outlives the model or the store it points at.
class TestLibraryController : public QObject
{
    Q_OBJECT

    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<LibraryController> m_library;

    // Built on demand, so each test can fill the store and the model before the controller first
    // reads them.
    void makeLibrary()
    {
        m_library = std::make_unique<LibraryController>();
        m_library->setStore(m_store.get());
        m_library->setAppModel(m_model.get());
    }

private slots:
    void init()
    {
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
        m_model = std::make_unique<AppModel>();
    }

    void cleanup()
    {
        m_library.reset();
        m_model.reset();
        m_store.reset();
        // The shared pasteboard and the fetch override are put back to their defaults so nothing
        // from this test reaches the next one.
        Pasteboard::setGeneral(nullptr);
        LocalFetcher::setFetchOverride({});
    }

    // Each row sets the filter and keyword and one article's fields, then states whether that
    // article is shown.
    void matches_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("shown");
        const QString all = QStringLiteral("全部"), unread = QStringLiteral("未读"), tech = QStringLiteral("科技");
        const QString none;
        QTest::newRow("no keyword, all") << all << none << QStringLiteral("任何") << none << none << tech << true << true;
        // Keywords match regardless of ASCII letter case: ABC finds abc.
        QTest::newRow("capitals find small letters")
            << all << QStringLiteral("ABC") << QStringLiteral("读 abc 笔记") << none << none << tech << false << true;
        QTest::newRow("found in the digest") << all << QStringLiteral("召回") << QStringLiteral("标题")
                                             << QStringLiteral("索引与召回") << none << tech << false << true;
        QTest::newRow("found in the account") << all << QStringLiteral("极客") << QStringLiteral("标题") << none
                                              << QStringLiteral("极客公园") << tech << false << true;
        // The link is not searched; only the title, digest and account are.
        QTest::newRow("only in the link: nothing")
            << all << QStringLiteral("mp.weixin") << QStringLiteral("标题") << none << none << tech << false << false;
        // A single space is a real keyword, not an empty one: it finds "a b" and misses "ab".
        QTest::newRow("one blank finds a blank") << all << QStringLiteral(" ") << QStringLiteral("a b") << none << none
                                                 << tech << false << true;
        QTest::newRow("one blank, none there") << all << QStringLiteral(" ") << QStringLiteral("ab") << none << none
                                               << tech << false << false;
        // The keyword is used as typed, so a leading space misses a title that lacks it.
        QTest::newRow("keyword not trimmed") << all << QStringLiteral(" abc") << QStringLiteral("abc") << none << none
                                             << tech << false << false;
        // Full-width letters never match half-width ones, though they do fold case among
        // themselves in the next row.
        QTest::newRow("full-width is not half-width")
            << all << QStringLiteral("ＡＢＣ") << QStringLiteral("abc") << none << none << tech << false << false;
        QTest::newRow("full-width letters fold among themselves")
            << all << QStringLiteral("ＡＢＣ") << QStringLiteral("ａｂｃ") << none << none << tech << false << true;
        QTest::newRow("unread: read article hidden") << unread << none << QStringLiteral("t") << none << none << tech
                                                     << true << false;
        QTest::newRow("unread: unread shown") << unread << none << QStringLiteral("t") << none << none << tech << false
                                              << true;
        QTest::newRow("category: exact") << tech << none << QStringLiteral("t") << none << none << tech << true << true;
        // Category filters compare exactly: a trailing blank or a change of letter case leaves the
        // article out.
        QTest::newRow("category: trailing blank differs")
            << tech << none << QStringLiteral("t") << none << none << QStringLiteral("科技 ") << false << false;
        QTest::newRow("category: letter case differs") << QStringLiteral("Tech") << none << QStringLiteral("t") << none
                                                       << none << QStringLiteral("tech") << false << false;
        // A category that happens to be called 全部 or 未读 does not turn into a category filter; the
        // fixed meaning wins, so 未读 hides a read article.
        QTest::newRow("category named 全部 is the fixed filter")
            << all << none << QStringLiteral("t") << none << none << QStringLiteral("生活") << true << true;
        QTest::newRow("category named 未读 is the fixed filter")
            << unread << none << QStringLiteral("t") << none << none << unread << true << false;
        // The category filter hides the article even though the keyword matches its title.
        QTest::newRow("filter first, then keyword") << tech << QStringLiteral("abc") << QStringLiteral("abc") << none
                                                    << none << QStringLiteral("生活") << false << false;
    }

    void matches()
    {
        QFETCH(QString, filter);
        QFETCH(QString, keyword);
        QFETCH(QString, title);
        QFETCH(QString, digest);
        QFETCH(QString, account);
        QFETCH(QString, category);
        QFETCH(bool, read);
        QFETCH(bool, shown);
        // Creation time is fixed; every other field comes from the row.
        StoredArticle *a = makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), category, title, read});
        a->setDigest(digest);
        a->setAccount(account);
        QVERIFY(m_store->insert(a));
        makeLibrary();
        m_library->setFilter(filter);
        m_library->setKeyword(keyword);
        QCOMPARE(m_library->matches(a), shown);
        // The list gets there through its own folded copies.
        QCOMPARE(m_library->articles()->count(), shown ? 1 : 0);
        QCOMPARE(m_library->filteredArticles().size(), shown ? 1 : 0);
    }

    void categoryOptions_data()
    {
        QTest::addColumn<QStringList>("known");
        // Categories are listed oldest first because each entry gets a later creation time in the
        // loop below.
        QTest::addColumn<QStringList>("articleCategories"); // oldest first
        QTest::addColumn<QStringList>("options");
        QTest::newRow("empty library") << QStringList() << QStringList()
                                       << QStringList{QStringLiteral("全部"), QStringLiteral("未读")};
        // Newest first these are 全部, 生活, 科技, 未读, 生活. The fixed names are dropped and the second 生活
        // too, leaving 生活 and 科技 after the two fixed options.
        QTest::newRow("newest article first, each once, fixed names not repeated")
            << QStringList()
            << QStringList{QStringLiteral("生活"), QStringLiteral("未读"), QStringLiteral("科技"), QStringLiteral("生活"),
                           QStringLiteral("全部")}
            << QStringList{QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("生活"), QStringLiteral("科技")};
        // The model's names come right after the fixed options exactly as given, even the repeated
        // 全部. Newest first the articles give 读书, empty and 科技; 科技 is already there, so only 读书 and
        // the empty category are added.
        QTest::newRow("model's names first and unchanged, a fixed name twice")
            << QStringList{QStringLiteral("科技"), QStringLiteral("全部")}
            << QStringList{QStringLiteral("科技"), QString(), QStringLiteral("读书")}
            << QStringList{QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("科技"), QStringLiteral("全部"),
                           QStringLiteral("读书"), QString()};
    }

    void categoryOptions()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, articleCategories);
        QFETCH(QStringList, options);
        for (int i = 0; i < articleCategories.size(); ++i)
            QVERIFY(m_store->insert(makeArticle(-1 - i, {QStringLiteral("2024-05-%1 10:00").arg(i + 10), articleCategories.at(i)})));
        // Known names are set before makeLibrary() so the controller reads them when it is built.
        m_model->setCategories(known);
        makeLibrary();
        QCOMPARE(m_library->categoryOptions(), options);
    }

    void emptyFilterTexts_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("summary");
        const QString f = QStringLiteral("科技");
        QTest::newRow("search, unread") << QStringLiteral("未读") << QStringLiteral("abc") << QStringLiteral("没有匹配的未读文章")
                                        << QStringLiteral("当前搜索词和未读筛选没有结果。") << QStringLiteral("搜索「abc」，筛选未读");
        QTest::newRow("search, all") << QStringLiteral("全部") << QStringLiteral("abc") << QStringLiteral("没有找到相关文章")
                                     << QStringLiteral("试试更换关键词，或清除搜索条件。") << QStringLiteral("搜索「abc」");
        QTest::newRow("search, category") << f << QStringLiteral("abc") << QStringLiteral("「科技」内没有匹配")
                                          << QStringLiteral("当前关键词在「科技」分类下没有结果，可清除搜索或换分类。")
                                          << QStringLiteral("搜索「abc」，筛选分类「科技」");
        QTest::newRow("unread") << QStringLiteral("未读") << QString() << QStringLiteral("暂无未读文章")
                                << QStringLiteral("已读文章仍保存在知识库中。") << QStringLiteral("筛选未读");
        QTest::newRow("nothing") << QStringLiteral("全部") << QString() << QStringLiteral("没有匹配的文章")
                                 << QStringLiteral("当前条件下没有可显示的文章。") << QStringLiteral("未筛选");
        QTest::newRow("category") << f << QString() << QStringLiteral("「科技」暂无文章") << QStringLiteral("该分类暂时没有文章。")
                                  << QStringLiteral("筛选分类「科技」");
        // A keyword made only of blanks counts as no search for the title and message, but the
        // summary reports it as blank.
        QTest::newRow("two blanks") << QStringLiteral("全部") << QStringLiteral("  ") << QStringLiteral("没有匹配的文章")
                                    << QStringLiteral("当前条件下没有可显示的文章。") << QStringLiteral("搜索词为空白");
        QTest::newRow("line break, unread") << QStringLiteral("未读") << QStringLiteral("\n") << QStringLiteral("暂无未读文章")
                                            << QStringLiteral("已读文章仍保存在知识库中。")
                                            << QStringLiteral("搜索词为空白，筛选未读");
        // A keyword that is not only blanks is quoted untrimmed in the summary.
        QTest::newRow("blanks around the keyword kept") << QStringLiteral("全部") << QStringLiteral(" abc ")
                                                        << QStringLiteral("没有找到相关文章")
                                                        << QStringLiteral("试试更换关键词，或清除搜索条件。")
                                                        << QStringLiteral("搜索「 abc 」");
    }

    void emptyFilterTexts()
    {
        QFETCH(QString, filter);
        QFETCH(QString, keyword);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, summary);
        makeLibrary();
        m_library->setFilter(filter);
        m_library->setKeyword(keyword);
        QCOMPARE(m_library->emptyFilterTitle(), title);
        QCOMPARE(m_library->emptyFilterMessage(), message);
        QCOMPARE(m_library->conditionSummary(), summary);
        // The hint wraps the summary in fixed text. The show-all accessible name quotes the
        // current filter, whatever it is.
        QCOMPARE(m_library->emptyFilterHint(),
                 QStringLiteral("当前条件：") + summary + QStringLiteral("，没有匹配文章。可用下方按钮清除搜索或筛选。"));
        QCOMPARE(m_library->showAllAccessibleName(), QStringLiteral("清除筛选「") + filter + QStringLiteral("」，显示全部文章"));
    }

    void emptyLibraryAndBanners_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<bool>("paste");
        // Each button is encoded as action, text, prominent and enabled, with the two flags
        // written as 1 or 0.
        QTest::addColumn<QStringList>("buttons"); // action:text:prominent:enabled
        QTest::addColumn<QString>("bindDetail");
        QTest::addColumn<bool>("endpoint");
        QTest::newRow("not bound, no code yet, link on the clipboard")
            << false << QVariant() << true << QStringList{QStringLiteral("copyBindCode:正在生成绑定码…:1:0")}
            << QStringLiteral("正在生成绑定码…") << true;
        QTest::newRow("not bound, code") << false << QVariant(QStringLiteral("K7Q2M9")) << false
                                         << QStringList{QStringLiteral("copyBindCode:复制绑定码 K7Q2M9:1:1")}
                                         << QStringLiteral("绑定码 K7Q2M9 · 微信发给 ZEV-BOT") << true;
        // When bound, importing the clipboard link is the prominent action and syncing the inbox
        // comes second.
        QTest::newRow("bound, link on the clipboard")
            << true << QVariant() << true
            << QStringList{QStringLiteral("importClipboard:导入剪贴板链接:1:1"), QStringLiteral("refreshInbox:同步收件箱:0:1")}
            << QStringLiteral("正在生成绑定码…") << true;
        QTest::newRow("bound, no link") << true << QVariant() << false
                                        << QStringList{QStringLiteral("refreshInbox:同步收件箱:1:1")}
                                        << QStringLiteral("正在生成绑定码…") << true;
        // No endpoint: only the clipboard link, never a button that waits for the inbox.
        const QStringList importOnly{QStringLiteral("importClipboard:导入剪贴板链接:1:1")};
        QTest::newRow("no endpoint, not bound, link") << false << QVariant() << true << importOnly
                                                      << QStringLiteral("正在生成绑定码…") << false;
        QTest::newRow("no endpoint, not bound, no link") << false << QVariant() << false << QStringList()
                                                         << QStringLiteral("正在生成绑定码…") << false;
        QTest::newRow("no endpoint, bound, link") << true << QVariant() << true << importOnly
                                                  << QStringLiteral("正在生成绑定码…") << false;
    }

    void emptyLibraryAndBanners()
    {
        QFETCH(bool, bound);
        QFETCH(QVariant, code);
        QFETCH(bool, paste);
        QFETCH(QStringList, buttons);
        QFETCH(QString, bindDetail);
        QFETCH(bool, endpoint);
        InboxTestEnv env;
        env.setUpTransport();
        // The guard tears the test transport down even when a check below fails.
        const auto restore = qScopeGuard([&] { env.tearDownTransport(); });
        // The endpoint is set or removed before updateInboxEndpoint(), so the model picks up the
        // state this row wants.
        if (endpoint)
            env.suite->set(CloudKitInbox::Key::fnUrl, InboxTestEnv::functionURL);
        else
            env.setNoEndpoint();
        m_model->updateInboxEndpoint();
        makeLibrary();
        // The spy starts after the controller exists, so it sees only the changes made by the
        // three setters below.
        QSignalSpy banners(m_library.get(), &LibraryController::bannersChanged);
        m_model->setBindConfirmed(bound);
        m_model->setBindCode(code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt);
        m_model->setPasteDetected(paste);
        // bannersChanged should fire at least once unless every setter kept its starting value:
        // unbound, no code and no paste.
        QVERIFY(!banners.isEmpty() || (!bound && !code.isValid() && !paste));
        QStringList shown;
        for (const QVariant &v : m_library->emptyLibraryActions()) {
            const QVariantMap m = v.toMap();
            // Each action map is turned into the row's string form, writing the booleans as 0 or
            // 1.
            shown << QStringLiteral("%1:%2:%3:%4")
                         .arg(m.value(QStringLiteral("action")).toString(), m.value(QStringLiteral("text")).toString())
                         .arg(int(m.value(QStringLiteral("prominent")).toBool()))
                         .arg(int(m.value(QStringLiteral("enabled")).toBool()));
            // Every button's accessible name is its visible text.
            QCOMPARE(m.value(QStringLiteral("accessibleName")).toString(), m.value(QStringLiteral("text")).toString());
        }
        QCOMPARE(shown, buttons);
        // The bind banner shows only when unbound and an endpoint exists. The copy-link
        // description is used only without an endpoint.
        QCOMPARE(m_library->showBindBanner(), !bound && endpoint);
        QCOMPARE(m_library->emptyLibraryDescription().startsWith(QStringLiteral("复制文章链接")), !endpoint);
        QCOMPARE(m_library->showClipboardBanner(), paste);
        QCOMPARE(m_library->canCopyBindCode(), code.isValid());
        QCOMPARE(m_library->bindBannerDetail(), bindDetail);
    }

    void rowsFollowTheStoreRowByRow()
    {
        QVERIFY(m_store->insert(makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), QStringLiteral("科技")})));
        QVERIFY(m_store->insert(makeArticle(-2, {QStringLiteral("2024-05-02 10:00"), QStringLiteral("科技")})));
        makeLibrary();
        FilteredArticleModel *rows = m_library->articles();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The reset count has to stay 0: every change below has to arrive as a row-level insert,
        // move, change or removal.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy options(m_library.get(), &LibraryController::categoryOptionsChanged);
        m_library->setFilter(QStringLiteral("未读"));
        QCOMPARE(shownIds(rows), (QList<qint64>{-2, -1}));
        // The options signal is polled, so it may arrive after setFilter() returns.
        QTRY_COMPARE(options.count(), 1);

        // A new import: pending, no title yet.
        auto *fresh = new StoredArticle(-3, QStringLiteral("https://mp.weixin.qq.com/s/new"));
        fresh->setCreatedAt(QStringLiteral("2024-05-03 10:00"));
        QVERIFY(m_store->insert(fresh));
        QCOMPARE(shownIds(rows), (QList<qint64>{-3, -2, -1}));
        const QModelIndex top = rows->index(0);
        // With no title and no status the row shows placeholder text, a fetching badge, a retry
        // option, the 未分类 category and the unread flag.
        QCOMPARE(rows->data(top, FilteredArticleModel::DisplayTitleRole).toString(), QStringLiteral("（正文抓取中…）"));
        QCOMPARE(rows->data(top, FilteredArticleModel::StatusBadgeRole).toString(), QStringLiteral("抓取中"));
        QCOMPARE(rows->data(top, FilteredArticleModel::CanRetryRole).toBool(), true);
        QCOMPARE(rows->data(top, ArticleListModel::CategoryRole).toString(), QStringLiteral("未分类"));
        QCOMPARE(rows->data(top, ArticleListModel::UnreadRole).toBool(), true);
        // The new article's empty category shows up as 未分类 among the options, which fires the
        // options signal a second time.
        QTRY_COMPARE(options.count(), 2);
        QCOMPARE(m_library->categoryOptions(),
                 (QStringList{QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("未分类"), QStringLiteral("科技")}));

        // The fetch ends: the title shows and the badge goes.
        fresh->setTitle(QStringLiteral("新文章"));
        fresh->setStatus(QStringLiteral("ok"));
        QCOMPARE(rows->data(rows->index(0), FilteredArticleModel::DisplayTitleRole).toString(), QStringLiteral("新文章"));
        QCOMPARE(rows->data(rows->index(0), FilteredArticleModel::StatusBadgeRole).toString(), QString());
        QCOMPARE(rows->data(rows->index(0), FilteredArticleModel::CanRetryRole).toBool(), false);
        fresh->setStatus(QStringLiteral("failed"));
        QCOMPARE(rows->data(rows->index(0), FilteredArticleModel::StatusBadgeRole).toString(), QStringLiteral("失败"));

        // Read: it leaves "未读".
        m_store->article(-2)->setReadAt(QDateTime::currentDateTimeUtc());
        QCOMPARE(shownIds(rows), (QList<qint64>{-3, -1}));

        // Re-categorised away from the filter: it leaves; back again: it returns in place.
        m_library->setFilter(QStringLiteral("科技"));
        QCOMPARE(shownIds(rows), (QList<qint64>{-2, -1}));
        // Moving -1 out of the category removes its row, and moving it back puts it at its sorted
        // place after -2.
        m_store->article(-1)->setCategory(QStringLiteral("生活"));
        QCOMPARE(shownIds(rows), (QList<qint64>{-2}));
        m_store->article(-1)->setCategory(QStringLiteral("科技"));
        QCOMPARE(shownIds(rows), (QList<qint64>{-2, -1}));

        // A new creation time moves the row.
        m_store->article(-1)->setCreatedAt(QStringLiteral("2025-01-01 00:00"));
        QCOMPARE(shownIds(rows), (QList<qint64>{-1, -2}));

        // Deleted.
        m_store->remove(m_store->article(-2));
        QCOMPARE(shownIds(rows), (QList<qint64>{-1}));
        // totalCount counts every stored article, whatever the filter: 2 left of 3 after the
        // deletion.
        QCOMPARE(m_library->totalCount(), 2);
        QCOMPARE(reset.count(), 0);
    }

    void sharesTheApplicationsListAndOutlivesIt()
    {
        QVERIFY(m_store->insert(makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), QStringLiteral("科技")})));
        QVERIFY(m_store->insert(makeArticle(-2, {QStringLiteral("2024-05-02 10:00"), QStringLiteral("生活")})));
        // A list owned by the test stands in for the application's list, shared with the
        // controller through setAllArticles() before the store is set.
        auto shared = std::make_unique<ArticleListModel>(m_store.get());
        m_library = std::make_unique<LibraryController>();
        m_library->setAllArticles(shared.get());
        m_library->setStore(m_store.get());
        QCOMPARE(m_library->allArticles(), shared.get());
        m_library->setFilter(QStringLiteral("科技"));
        QCOMPARE(shownIds(m_library->articles()), (QList<qint64>{-1}));
        QCOMPARE(m_library->totalCount(), 2);

        // The shared list goes: the controller carries on with a list of its own.
        shared.reset();
        // Once the shared list is destroyed, the controller still has a list and its rows still
        // follow the store.
        QVERIFY(m_library->allArticles());
        QCOMPARE(shownIds(m_library->articles()), (QList<qint64>{-1}));
        QVERIFY(m_store->insert(makeArticle(-3, {QStringLiteral("2024-05-03 10:00"), QStringLiteral("科技")})));
        QCOMPARE(shownIds(m_library->articles()), (QList<qint64>{-3, -1}));
        QCOMPARE(m_library->totalCount(), 3);

        // Another store: its articles, not the old ones.
        Store other;
        QVERIFY(other.open(Store::inMemoryPath).ok());
        QVERIFY(other.insert(makeArticle(-9, {QStringLiteral("2024-05-09 10:00"), QStringLiteral("科技")})));
        // Switching stores replaces the rows with the new store's, and totalCount follows.
        m_library->setStore(&other);
        QCOMPARE(shownIds(m_library->articles()), (QList<qint64>{-9}));
        QCOMPARE(m_library->totalCount(), 1);
        // other is a local destroyed at the end of this method, so the controller is pointed back
        // at the test's store first.
        m_library->setStore(m_store.get());
    }

    void typingFiltersIncrementallyAndStaysRight()
    {
        const QStringList titles = {QStringLiteral("向量数据库入门"), QStringLiteral("向量检索的召回率"), QStringLiteral("读书笔记"),
                                    QStringLiteral("Vector search 实战"), QStringLiteral("向日葵")};
        // Many alternating rows, so that one keystroke hides and shows scattered rows.
        for (int i = 0; i < 1200; ++i)
            QVERIFY(m_store->insert(makeArticle(-1 - i, {QStringLiteral("2024-%1 10:00").arg(10000 + i), QStringLiteral("科技"),
                                                          titles.at(i % titles.size())})));
        makeLibrary();
        FilteredArticleModel *rows = m_library->articles();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Keywords narrow, widen again, clear, then change case, each checked against a full pass.
        const QStringList steps = {QStringLiteral("向"), QStringLiteral("向量"), QStringLiteral("向量检"), QStringLiteral("向量"),
                                   QStringLiteral("向"), QString(), QStringLiteral("v"), QStringLiteral("VE"), QStringLiteral("读")};
        for (const QString &keyword : steps) {
            m_library->setKeyword(keyword);
            QCOMPARE(shownIds(rows), expectedIds(*m_library, *m_store));
        }
        // A row changes while a search is on, then the search narrows.
        m_library->setKeyword(QStringLiteral("向"));
        // The title changes while a search is on; the narrower search that follows has to see the
        // new title, so -3 is found.
        m_store->article(-3)->setTitle(QStringLiteral("向量笔记"));
        m_library->setKeyword(QStringLiteral("向量"));
        QCOMPARE(shownIds(rows), expectedIds(*m_library, *m_store));
        QVERIFY(shownIds(rows).contains(-3));
        m_library->setFilter(QStringLiteral("未读"));
        m_library->setKeyword(QStringLiteral("向量数"));
        QCOMPARE(shownIds(rows), expectedIds(*m_library, *m_store));
        // Rows come and go under a search; the next full search sees exactly the rows there are.
        m_store->remove(m_store->article(-1));
        QVERIFY(m_store->insert(makeArticle(-5000, {QStringLiteral("2024-20000 10:00"), QStringLiteral("科技"),
                                                     QStringLiteral("向量数据库的新文章")})));
        m_store->article(-7)->setAccount(QStringLiteral("向量日报"));
        QCOMPARE(shownIds(rows), expectedIds(*m_library, *m_store));
        for (const QString &keyword : {QStringLiteral("向"), QStringLiteral("日报"), QStringLiteral("向量")}) {
            m_library->setKeyword(keyword);
            QCOMPARE(shownIds(rows), expectedIds(*m_library, *m_store));
        }
        QVERIFY(shownIds(rows).contains(-5000));
        QVERIFY(shownIds(rows).contains(-7));
        // A keyword can never match across the end of one field and the start of the next.
        m_store->article(-2)->setDigest(QStringLiteral("数据"));
        m_library->setFilter(QStringLiteral("全部"));
        m_library->setKeyword(QStringLiteral("召回率数据"));
        QCOMPARE(shownIds(rows), QList<qint64>());
    }

    void selection()
    {
        QVERIFY(m_store->insert(makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), QStringLiteral("科技")})));
        QVERIFY(m_store->insert(makeArticle(-2, {QStringLiteral("2024-05-02 10:00"), QStringLiteral("生活")})));
        makeLibrary();
        FilteredArticleModel *rows = m_library->articles();
        // The title shows the library name outside selection mode and the selected count inside
        // it.
        QCOMPARE(m_library->title(), QStringLiteral("文章知识库"));
        m_library->setSelectionMode(true);
        QCOMPARE(m_library->title(), QStringLiteral("已选 0 篇"));
        m_library->toggleSelection(-1);
        QVERIFY(m_library->isSelected(-1));
        // Row 1 is -1 because -2 is newer and sorts first.
        QCOMPARE(rows->data(rows->index(1), FilteredArticleModel::SelectedRole).toBool(), true);
        QCOMPARE(m_library->title(), QStringLiteral("已选 1 篇"));
        m_library->toggleSelection(-1);
        QVERIFY(!m_library->isSelected(-1));
        QCOMPARE(rows->data(rows->index(1), FilteredArticleModel::SelectedRole).toBool(), false);

        // Entering from a row's menu: the mode and that row at once.
        m_library->setSelectionMode(false);
        // Ids beyond 2^53 must not pass through a double, which would make -9007199254740993 and
        // -9007199254740992 the same id.
        m_library->enterSelection(qint64(-9007199254740993)); // beyond a double's exact range
        QVERIFY(m_library->selectionMode());
        QVERIFY(m_library->isSelected(qint64(-9007199254740993)));
        QVERIFY(!m_library->isSelected(qint64(-9007199254740992)));
        // Entering again with another id adds it to the selection, giving 2.
        m_library->enterSelection(-2);
        QCOMPARE(m_library->selectedCount(), 2);

        // Kept across filter and search.
        m_library->setFilter(QStringLiteral("科技"));
        m_library->setKeyword(QStringLiteral("zzz"));
        m_library->setKeyword(QString());
        m_library->setFilter(QStringLiteral("全部"));
        // The selection outlives filter and keyword changes that hide its rows for a while.
        QCOMPARE(m_library->selectedCount(), 2);
        QCOMPARE(rows->data(rows->index(0), FilteredArticleModel::SelectedRole).toBool(), true);
    }

    void actionsReachTheModel()
    {
        QVERIFY(m_store->insert(makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), QStringLiteral("科技")})));
        QVERIFY(m_store->save().ok());
        makeLibrary();
        FakePasteboard pasteboard;
        Pasteboard::setGeneral(&pasteboard);

        // No text on the clipboard any more: the banner stays.
        m_model->setPasteDetected(true);
        // With no text on the clipboard, importing does nothing and the banner stays.
        m_library->importClipboard();
        QVERIFY(m_model->pasteDetected());
        // Text: the import starts and takes the banner away.
        pasteboard.content = QStringLiteral("没有链接的文字");
        m_library->importClipboard();
        QVERIFY(!m_model->pasteDetected());
        m_model->setPasteDetected(true);
        m_library->dismissClipboardBanner();
        QVERIFY(!m_model->pasteDetected());
        // Importing and dismissing never write to the clipboard; the text set above is still
        // there.
        QCOMPARE(pasteboard.content, std::optional<QString>(QStringLiteral("没有链接的文字"))); // nothing written

        m_model->setBindCode(QStringLiteral("K7Q2M9"));
        // runAction accepts the same action names as the empty-library buttons, so copyBindCode
        // copies the code.
        m_library->runAction(QStringLiteral("copyBindCode"));
        QCOMPARE(pasteboard.content, std::optional<QString>(QStringLiteral("K7Q2M9")));

        m_library->setKeyword(QStringLiteral("x"));
        m_library->setFilter(QStringLiteral("未读"));
        // clearSearch() clears the keyword, and showAll() sets the filter back to 全部.
        m_library->clearSearch();
        m_library->showAll();
        QCOMPARE(m_library->keyword(), QString());
        QCOMPARE(m_library->filter(), QStringLiteral("全部"));

        m_library->deleteArticle(-1);
        // The deletion runs later, so the check polls until it has happened and been saved.
        QTRY_VERIFY(!m_store->article(-1));
        QVERIFY(!m_store->hasChanges()); // the deletion was saved
        QCOMPARE(m_library->totalCount(), 0);
    }

    // The Delete key asks only about what it would delete: never about the current row in
    // selection mode, and about nothing while a batch runs.
    void deleteKeyAsks_data()
    {
        QTest::addColumn<bool>("selectionMode");
        QTest::addColumn<QList<qint64>>("selected");
        QTest::addColumn<bool>("batchBusy");
        QTest::addColumn<QStringList>("asked");

        const QStringList none;
        // Outside selection mode the current row is asked about. In selection mode only the
        // selection is, and only when it is not empty. While a batch runs, nothing is asked.
        QTest::newRow("the current row") << false << QList<qint64>{} << false << QStringList{QStringLiteral("article -1")};
        QTest::newRow("the selection") << true << QList<qint64>{-2} << false << QStringList{QStringLiteral("selection")};
        QTest::newRow("selection mode, nothing selected") << true << QList<qint64>{} << false << none;
        QTest::newRow("a batch runs, selection") << true << QList<qint64>{-2} << true << none;
        QTest::newRow("a batch runs, current row") << false << QList<qint64>{} << true << none;
    }
    void deleteKeyAsks()
    {
        QFETCH(bool, selectionMode);
        QFETCH(QList<qint64>, selected);
        QFETCH(bool, batchBusy);
        QFETCH(QStringList, asked);
        QVERIFY(m_store->insert(makeArticle(-1, {QStringLiteral("2024-05-01 10:00"), QStringLiteral("科技")})));
        QVERIFY(m_store->insert(makeArticle(-2, {QStringLiteral("2024-05-02 10:00"), QStringLiteral("生活")})));
        QVERIFY(m_store->save().ok());
        makeLibrary();
        m_library->setSelectionMode(selectionMode);
        m_library->selectIds(selected);
        // The busy flag is set on the controller directly, with no batch actually running.
        m_library->setBatchBusy(batchBusy);
        QSignalSpy requests(m_library.get(), &LibraryController::deleteConfirmationRequested);

        m_library->requestDelete(true, -1); // -1 is the current row
        QStringList got;
        // Each request's first argument says whether the selection is meant; otherwise the second
        // gives the article id.
        for (const QList<QVariant> &args : std::as_const(requests))
            got << (args.at(0).toBool() ? QStringLiteral("selection") : QStringLiteral("article %1").arg(args.at(1).toLongLong()));
        QCOMPARE(got, asked);
        // A short wait lets queued work run before the check that both articles remain: a request
        // only asks, it never deletes.
        QTest::qWait(10);
        QVERIFY(m_store->article(-1) && m_store->article(-2));
        QCOMPARE(m_store->articleCount(), 2);
    }

    void layoutClass_data()
    {
        // Widths are applied in order. The flags give the state right away and after the debounce,
        // and the count gives how many regularChanged signals fire.
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<bool>("regularAtOnce");
        QTest::addColumn<bool>("regularAfterRest");
        QTest::addColumn<int>("switches");
        QTest::newRow("no width yet") << QList<qreal>{0} << false << false << 0;
        QTest::newRow("first wide width decides at once") << QList<qreal>{1100} << true << true << 1;
        QTest::newRow("first narrow width") << QList<qreal>{420} << false << false << 0;
        // 700 and above is regular, so 699.5 stays compact.
        QTest::newRow("threshold is regular") << QList<qreal>{700} << true << true << 1;
        QTest::newRow("just below") << QList<qreal>{699.5} << false << false << 0;
        // 1100 makes it regular at once. 900 stays regular, and 600 only turns it compact once the
        // pause ends, for two switches.
        QTest::newRow("narrowing waits for the rest") << QList<qreal>{1100, 900, 600} << true << false << 2;
        // The narrow widths are overtaken by 800 before the pause ends, so the only switch is the
        // first one to regular.
        QTest::newRow("back across within the pause: no switch") << QList<qreal>{1100, 600, 650, 800} << true << true << 1;
        // Zero before any width leaves the class unknown, but zero after a known width counts as a
        // narrow width.
        QTest::newRow("zero later counts as compact") << QList<qreal>{800, 0} << true << false << 2;
    }

    void layoutClass()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(bool, regularAtOnce);
        QFETCH(bool, regularAfterRest);
        QFETCH(int, switches);
        LayoutClass layout;
        QSignalSpy changed(&layout, &LayoutClass::regularChanged);
        QVERIFY(!layout.known());
        for (qreal w : widths)
            layout.setWidth(w);
        QCOMPARE(layout.known(), widths.first() > 0);
        QCOMPARE(layout.regular(), regularAtOnce);
        // Waiting past the debounce lets any pending narrowing take effect before the final state
        // is read.
        QTest::qWait(layout.debounce() + 100);
        QCOMPARE(layout.regular(), regularAfterRest);
        QCOMPARE(changed.count(), switches);
    }
};

VARNETTE_TEST_MAIN(TestLibraryController)
#include "tst_librarycontroller.moc"
