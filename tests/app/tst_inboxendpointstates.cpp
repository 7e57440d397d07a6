// What the screens offer and what a pressed refresh reports, with no cloud-inbox endpoint, with
// one that cannot be reached, and with a working one: bind banner, whole-library empty state,
// binding section and the message line, for an empty library and one with articles.
#include "app/AppModel.h"
#include "core/Store.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "library/LibraryCommands.h"
#include "library/LibraryController.h"
#include "settings/SettingsController.h"
#include "support/FakePasteboard.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QFileInfo>

using InboxSyncHarness::HarnessURLProtocol;

namespace {

// Each button as action:text:prominent:enabled.
QStringList buttons(const LibraryController &library)
{
    QStringList out;
    for (const QVariant &v : library.emptyLibraryActions()) {
        const QVariantMap m = v.toMap();
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(m.value(QStringLiteral("action")).toString(), m.value(QStringLiteral("text")).toString())
                   .arg(int(m.value(QStringLiteral("prominent")).toBool()))
                   .arg(int(m.value(QStringLiteral("enabled")).toBool()));
    }
    return out;
}

} // namespace

class TestInboxEndpointStates : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;

private slots:
    void init() { m_env.setUp(); }
    void cleanup()
    {
        Pasteboard::setGeneral(nullptr);
        m_env.tearDown();
    }

    void screensFollowTheEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("articles");
        QTest::addColumn<QString>("heldCode"); // a code the model holds from earlier
        for (const char *endpoint : {"none", "unreachable", "working"})
            for (const bool articles : {false, true})
                QTest::addRow("%s, %s", endpoint, articles ? "articles" : "empty library")
                    << QString::fromLatin1(endpoint) << articles << QString();
        // Without an endpoint a code can never be confirmed: it is not offered.
        QTest::addRow("none, a code held") << QStringLiteral("none") << true << QStringLiteral("ABC123");
    }

    void screensFollowTheEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, articles);
        QFETCH(QString, heldCode);
        const bool none = endpoint == QLatin1String("none");
        if (none)
            m_env.setNoEndpoint();
        else if (endpoint == QLatin1String("unreachable"))
            HarnessURLProtocol::failure = QNetworkReply::ConnectionRefusedError;
        else
            InboxSyncHarness::installMock(404, {}, 100, 4);

        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        if (articles) {
            store.insert(new StoredArticle(-1, QStringLiteral("https://mp.weixin.qq.com/s/kept")));
            QVERIFY(store.save().ok());
        }
        FakePasteboard pasteboard;
        pasteboard.content = QStringLiteral("https://mp.weixin.qq.com/s/new");
        Pasteboard::setGeneral(&pasteboard);
        AppModel model;
        model.setPasteDetected(true);
        if (!heldCode.isEmpty())
            model.setBindCode(heldCode);
        LibraryController library;
        library.setStore(&store);
        library.setAppModel(&model);
        SettingsController settings;
        settings.setModel(&model);
        settings.setContext(&store);
        LibraryCommands toolbar;
        toolbar.setModel(&model);
        toolbar.setStore(&store);
        QCOMPARE(library.totalCount(), articles ? 1 : 0);

        // Before any refresh.
        const QString generating = QStringLiteral("copyBindCode:正在生成绑定码…:1:0");
        QCOMPARE(model.hasInboxEndpoint(), !none);
        QCOMPARE(library.showBindBanner(), !none);
        QCOMPARE(library.showClipboardBanner(), true);
        QCOMPARE(buttons(library), none ? QStringList{QStringLiteral("importClipboard:导入剪贴板链接:1:1")} : QStringList{generating});
        QCOMPARE(library.emptyLibraryDescription(),
                 none ? QStringLiteral("复制文章链接后即可导入。")
                      : QStringLiteral("绑定公众号后，将文章转发给 ZEV-BOT，\n即可同步到这台电脑。也可复制文章链接后导入。"));
        QCOMPARE(settings.bindState(), none ? SettingsController::NoEndpoint : SettingsController::GeneratingCode);
        // The section's own note says binding is impossible; the footnote says nothing of a code.
        QCOMPARE(settings.bindFooter(),
                 none ? QString()
                      : QStringLiteral("把绑定码用微信发给公众号 ZEV-BOT 完成绑定。绑定后，你在公众号里转发的文章链接会自动同步到这台电脑，收藏后可离线阅读并导出。"));

        // The toolbar's refresh, pressed.
        QStringList shown;
        connect(&model, &AppModel::messageChanged, this, [&] {
            if (model.message())
                shown << *model.message();
        });
        StdoutCapture quiet;
        toolbar.refreshInbox();
        QTRY_VERIFY(!model.refreshingInbox());
        quiet.finish();

        if (none) {
            QCOMPARE(shown, QStringList{AppModel::noInboxEndpointText});
            QCOMPARE(InboxTestEnv::requests().size(), 0);
            QCOMPARE(settings.bindState(), SettingsController::NoEndpoint);
            QVERIFY(settings.noEndpointText().contains(QStringLiteral("inboxFnUrl")));
            QVERIFY(settings.noEndpointText().contains(QFileInfo(m_env.suite->fileName()).fileName()));
            // The binding section's retry and the empty state's import say and do what they can.
            model.clearMessage();
            settings.retryBindCode();
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown.last(), AppModel::noInboxEndpointText);
            library.runAction(QStringLiteral("importClipboard"));
            QTRY_VERIFY(AppModel::findArticle(QStringLiteral("https://mp.weixin.qq.com/s/new"), &store));
            return;
        }
        QVERIFY(!InboxTestEnv::requests().isEmpty());
        QCOMPARE(shown, QStringList()); // as before: the outcome shows in the binding section
        QVERIFY(library.showBindBanner());
        if (endpoint == QLatin1String("unreachable")) {
            QCOMPARE(settings.bindState(), SettingsController::GeneratingCode);
            QCOMPARE(settings.syncError(), CloudKitInbox::mintFailedText);
            QCOMPARE(library.bindBannerDetail(), QStringLiteral("正在生成绑定码…"));
            QCOMPARE(buttons(library), QStringList{generating});
        } else {
            const QString code = model.bindCode().value_or(QString());
            QVERIFY(CloudKitInbox::isValidBindCode(code));
            QCOMPARE(settings.bindState(), SettingsController::ShowingCode);
            QCOMPARE(settings.syncError(), QString());
            QCOMPARE(library.bindBannerDetail(), QStringLiteral("绑定码 %1 · 微信发给 ZEV-BOT").arg(code));
            QCOMPARE(buttons(library), QStringList{QStringLiteral("copyBindCode:复制绑定码 %1:1:1").arg(code)});
        }
    }

    // An endpoint that goes away (or comes) is seen at the next refresh; a stale error of the old
    // one is not shown, since no retry will come.
    void endpointIsReadAgainAtEachRefresh()
    {
        HarnessURLProtocol::failure = QNetworkReply::ConnectionRefusedError;
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        AppModel model;
        SettingsController settings;
        settings.setModel(&model);
        settings.setContext(&store);
        StdoutCapture quiet;
        QCoro::waitFor(model.refreshInbox(&store));
        QCOMPARE(settings.syncError(), CloudKitInbox::mintFailedText);

        m_env.setNoEndpoint();
        QCoro::waitFor(model.refreshInbox(&store));
        quiet.finish();
        QVERIFY(!model.hasInboxEndpoint());
        QCOMPARE(settings.bindState(), SettingsController::NoEndpoint);
        QCOMPARE(settings.syncError(), QString());
        QCOMPARE(model.message(), std::nullopt); // the automatic path stays silent

        m_env.suite->set(CloudKitInbox::Key::fnUrl, InboxTestEnv::functionURL);
        QCoro::waitFor(model.requestInboxRefresh(&store));
        QVERIFY(model.hasInboxEndpoint());
        QCOMPARE(settings.bindState(), SettingsController::GeneratingCode);
        QCOMPARE(model.message(), std::nullopt);
    }
};

VARNETTE_TEST_MAIN(TestInboxEndpointStates)
#include "tst_inboxendpointstates.moc"
