/*
 * Checks the ActivityView share sheet and the ShareActions behind it. A small ApplicationWindow
 * hosting the sheet is built from inline QML. The tests find buttons by their visible text and
 * click them through the window. They check the actions offered for files and links, the clipboard
 * copies, the prompt before replacing a file, and the start folder and result of the save dialog.
 * They also check ShareActions without a view: its save results, and which links it lets the
 * browser open, using a recording URL handler.
 */
#include "VarnetteApp.h"
#include "export/ShareBox.h"
#include "library/ShareActions.h"
#include "platform/UrlOpener.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

namespace {

// Walks the visual item tree depth-first and collects every item that inherits
// QQuickAbstractButton; a null item ends that branch.
void collectButtons(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item)
        return;
    if (item->inherits("QQuickAbstractButton"))
        out << item;
    for (QQuickItem *child : item->childItems())
        collectButtons(child, out);
}

// Any visible button of the window, popups included.
QQuickItem *visibleButton(QObject *window, const QString &text)
{
    QList<QQuickItem *> buttons;
    // Starts from the window's content item and returns the first visible button whose text
    // property matches exactly, or null.
    collectButtons(qobject_cast<QQuickWindow *>(window)->contentItem(), buttons);
    for (QQuickItem *b : buttons) {
        if (b->isVisible() && b->property("text").toString() == text)
            return b;
    }
    return nullptr;
}

void click(QObject *window, QQuickItem *button)
{
    // On a null button QVERIFY records the failure and returns from click itself; the calling test
    // keeps running.
    QVERIFY(button);
    // mouseClick takes window coordinates, so the button's centre is mapped to the scene first.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(qobject_cast<QWindow *>(window), Qt::LeftButton, {}, centre.toPoint());
}

bool writeRaw(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file yields a marker text, so comparisons against real contents fail instead
    // of matching an empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A window holding the share sheet as "share"; null (with the reason printed) when it fails to load.
std::unique_ptr<QObject> shareHost(QQmlEngine &engine, QSize size)
{
    QQmlComponent component(&engine);
    // The window size comes from the arguments, and the alias exposes the ActivityView as the
    // window's share property. The qrc URL gives the inline component a base location.
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Varnette\n"
                                     "ApplicationWindow { width: %1; height: %2; visible: true\n"
                                     "  property alias share: share\n"
                                     "  ActivityView { id: share }\n}\n")
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/test/ShareHost.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window)
        qWarning("%s", qPrintable(component.errorString()));
    return window;
}

} // namespace

class TestActivityView : public QObject
{
    Q_OBJECT
private slots:
    void dialogLoadsWithoutWarningsAndOffersItsActions()
    {
        // The pattern "." matches any text, so any warning fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        VarnetteApp app(nullptr); // the theme follows the app's appearance
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("-001-标题.md"));
        QVERIFY(writeRaw(file, "x"));
        const QUrl link(QStringLiteral("https://mp.weixin.qq.com/s/abc?x=1"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        QStringList warnings;
        // Engine warnings are also gathered here and checked at the very end.
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        std::unique_ptr<QObject> window = shareHost(engine, QSize(800, 600));
        QVERIFY(window);
        QObject *view = window->property("share").value<QObject *>();
        QVERIFY(view);

        const ShareBox box({QUrl::fromLocalFile(file), link});
        // Two boxes over the same items still get different ids.
        QVERIFY(box.id() != ShareBox(box.items()).id()); // every box is presented anew
        view->setProperty("items", QVariant::fromValue(box.items()));
        QMetaObject::invokeMethod(view, "open");
        QTRY_VERIFY(view->property("opened").toBool());

        // Each of the five actions must appear; the button text is the failure message, naming the
        // one that is missing.
        for (const QString &text : {QStringLiteral("另存为…"), QStringLiteral("打开所在文件夹"), QStringLiteral("复制路径"),
                                    QStringLiteral("复制链接"), QStringLiteral("在浏览器中打开")})
            QTRY_VERIFY2(visibleButton(window.get(), text), qPrintable(text));

        click(window.get(), visibleButton(window.get(), QStringLiteral("复制路径")));
        QCOMPARE(QGuiApplication::clipboard()->text(), file);
        QCOMPARE(view->property("status").toString(), QStringLiteral("已复制路径"));
        click(window.get(), visibleButton(window.get(), QStringLiteral("复制链接")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://mp.weixin.qq.com/s/abc?x=1"));

        // A box with only a file offers no link actions.
        view->setProperty("items", QVariant::fromValue(QList<QUrl>{QUrl::fromLocalFile(file)}));
        QTRY_VERIFY(visibleButton(window.get(), QStringLiteral("复制路径")));
        QVERIFY(!visibleButton(window.get(), QStringLiteral("复制链接")));

        // An existing target is replaced only after the user agrees.
        const QString target = dir.filePath(QStringLiteral("copy.md"));
        QVERIFY(writeRaw(target, "old"));
        auto *actions = view->findChild<ShareActions *>();
        QVERIFY(actions);
        // Replace is false and the target exists, so the sheet asks with a 替换 button and the file
        // keeps its old content until that is clicked.
        actions->saveCopy(QUrl::fromLocalFile(file), QUrl::fromLocalFile(target), false);
        QTRY_VERIFY(visibleButton(window.get(), QStringLiteral("替换")));
        QCOMPARE(readAll(target), QByteArrayLiteral("old"));
        click(window.get(), visibleButton(window.get(), QStringLiteral("替换")));
        QTRY_COMPARE(view->property("status").toString(), QStringLiteral("已保存到 ") + target);
        QCOMPARE(readAll(target), QByteArrayLiteral("x"));

        // Leaves time for late warnings to arrive before the list is checked.
        QTest::qWait(100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // "另存为…" through Qt's own save dialog (no desktop dialog in a test session): it starts in a
    // folder that exists, its button says save, and the copy lands where the dialog showed.
    void saveAsStartsInAnExistingFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("no documents folder: home") << false;
        QTest::newRow("documents folder") << true;
    }
    void saveAsStartsInAnExistingFolder()
    {
        QFETCH(bool, documents);
        VarnetteApp app(nullptr);
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The home and documents paths must differ, or the two rows could not be told apart.
        QVERIFY(!home.isEmpty() && docs != home);
        // The documents folder is removed and, for the second row, created again, so the start
        // folder depends only on the row.
        QDir(docs).removeRecursively();
        if (documents)
            QVERIFY(QDir().mkpath(docs));
        const QString start = documents ? docs : home;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("-002-另存.md"));
        QVERIFY(writeRaw(file, "saved"));
        // The expected target is the start folder plus the source's file name; it is removed first
        // so no replace prompt appears.
        const QString target = start + QStringLiteral("/-002-另存.md");
        QFile::remove(target);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        std::unique_ptr<QObject> window = shareHost(engine, QSize(900, 640));
        QVERIFY(window);
        QObject *view = window->property("share").value<QObject *>();
        QVERIFY(view);
        view->setProperty("items", QVariant::fromValue(QList<QUrl>{QUrl::fromLocalFile(file)}));
        QMetaObject::invokeMethod(view, "open");
        QTRY_VERIFY(view->property("opened").toBool());
        QTRY_VERIFY(visibleButton(window.get(), QStringLiteral("另存为…")));
        QTest::qWait(300); // the sheet's entry settles
        click(window.get(), visibleButton(window.get(), QStringLiteral("另存为…")));

        auto *saveDialog = view->findChild<QObject *>(QStringLiteral("saveAsDialog"));
        QVERIFY(saveDialog);
        QTRY_VERIFY(saveDialog->property("visible").toBool());
        // The dialog opens in the start folder with the target file already selected.
        QCOMPARE(saveDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(start));
        QCOMPARE(saveDialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(target));
        QTRY_VERIFY(visibleButton(window.get(), QStringLiteral("保存")));
        // A save dialog, so there is no Open button.
        QVERIFY(!visibleButton(window.get(), QStringLiteral("Open")));
        QTest::qWait(300);
        // Screenshots are taken only when VARNETTE_SHOTS names a folder, with one file name per
        // row.
        if (const QString shots = qEnvironmentVariable("VARNETTE_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            qobject_cast<QQuickWindow *>(window.get())->grabWindow().save(
                shots + (documents ? QStringLiteral("/save-as-documents.png") : QStringLiteral("/save-as-home.png")));
        }

        click(window.get(), visibleButton(window.get(), QStringLiteral("保存")));
        QTRY_COMPARE(view->property("status").toString(), QStringLiteral("已保存到 ") + target);
        QCOMPARE(readAll(target), QByteArrayLiteral("saved"));
        QFile::remove(target);
        // Removes the copy and the documents folder this test may have created.
        QDir(docs).removeRecursively();
    }

    void saveCopyAsksBeforeReplacing()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.md"));
        const QString second = dir.filePath(QStringLiteral("b.md"));
        const QString target = dir.filePath(QStringLiteral("copy.md"));
        QVERIFY(writeRaw(first, "first"));
        QVERIFY(writeRaw(second, "second"));

        ShareActions actions;
        // In saveFinished, argument 2 is the SaveResult and argument 3 a message.
        QSignalSpy finished(&actions, &ShareActions::saveFinished);
        auto saveAndWait = [&](const QString &from, const QString &to, bool replace) {
            actions.saveCopy(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to), replace);
            // A copy that is done before it is awaited reports at once.
            if (finished.isEmpty() && !finished.wait(5000))
                return ShareActions::SaveResult(-1);
            // takeLast empties the spy again, so the next call waits for its own signal. A timeout
            // returns SaveResult(-1), which matches no expected result.
            return finished.takeLast().at(2).value<ShareActions::SaveResult>();
        };

        QCOMPARE(saveAndWait(first, target, false), ShareActions::Saved);
        QCOMPARE(readAll(target), QByteArrayLiteral("first"));
        // Without replace an existing target is reported and left untouched.
        QCOMPARE(saveAndWait(second, target, false), ShareActions::TargetExists);
        QCOMPARE(readAll(target), QByteArrayLiteral("first"));
        QCOMPARE(saveAndWait(second, target, true), ShareActions::Saved);
        QCOMPARE(readAll(target), QByteArrayLiteral("second"));
        QCOMPARE(saveAndWait(second, second, false), ShareActions::Saved); // onto itself: nothing to do
        QCOMPARE(readAll(second), QByteArrayLiteral("second"));

        // A missing source fails with a non-empty message and creates no target file.
        actions.saveCopy(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.md"))),
                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("c.md"))), false);
        QTRY_COMPARE(finished.size(), 1);
        const QList<QVariant> failed = finished.takeLast();
        QCOMPARE(failed.at(2).value<ShareActions::SaveResult>(), ShareActions::Failed);
        QVERIFY(!failed.at(3).toString().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("c.md"))));
    }

    void onlyWebLinksOpenInTheBrowser_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        // Only http and https links with a host are allowed, and the scheme is matched
        // case-insensitively.
        QTest::newRow("https") << QStringLiteral("https://mp.weixin.qq.com/s/abc") << true;
        QTest::newRow("http") << QStringLiteral("http://example.com/") << true;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://example.com/") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("custom scheme") << QStringLiteral("weixin://dl/chat") << false;
        QTest::newRow("no host") << QStringLiteral("http:foo") << false;
    }

    void onlyWebLinksOpenInTheBrowser()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        ShareActions actions;
        QCOMPARE(actions.canOpenInBrowser(QUrl(link)), allowed);
        // The desktop is not asked in a test: the opener records what would have opened.
        QList<QUrl> opened;
        // The handler records each URL and reports success; the previous handler is restored after
        // the call.
        const UrlOpener::Handler previous = UrlOpener::setHandler([&](const QUrl &url) {
            opened << url;
            return true;
        });
        QCOMPARE(actions.openInBrowser(QUrl(link)), allowed);
        UrlOpener::setHandler(previous);
        // A refused link never reaches the handler.
        QCOMPARE(opened, allowed ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    }
};

VARNETTE_TEST_MAIN(TestActivityView)
#include "tst_activityview.moc"
