// The headless test session must offer a working Secret Service and web engine.
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QTemporaryDir>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QSignalSpy>

#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    // Round trip through the session's Secret Service: store an item, read it back, clear it, then
    // look it up again and expect nothing, so both writing and deleting are shown to work.
    void secretServiceRoundTrip()
    {
        // The attribute list ends with an entry whose name is null, as libsecret requires; the
        // trailing zero and null fields fill the rest of the struct.
        static const SecretSchema schema = {
            "com.tolk.varnette.TestSession", SECRET_SCHEMA_NONE,
            {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        GError *error = nullptr;
        // The attribute arguments come as name and value pairs and end with nullptr; the item goes
        // into the default collection.
        const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "test item", "s3cret",
                                                           nullptr, &error, "service", "varnette.test", "account", "a", nullptr);
        // When libsecret sets an error, its message becomes the failure text, so a missing daemon
        // is named in the test output.
        QVERIFY2(stored && !error, error ? error->message : "store failed");
        gchar *value = secret_password_lookup_sync(&schema, nullptr, &error, "service", "varnette.test", "account", "a", nullptr);
        QVERIFY2(value && !error, error ? error->message : "lookup failed");
        QCOMPARE(QByteArray(value), QByteArray("s3cret"));
        secret_password_free(value);
        QVERIFY(secret_password_clear_sync(&schema, nullptr, &error, "service", "varnette.test", "account", "a", nullptr));
        // After the clear, no item matches the two attributes, so the lookup returns null.
        value = secret_password_lookup_sync(&schema, nullptr, &error, "service", "varnette.test", "account", "a", nullptr);
        QVERIFY(!value);
    }

    // Root ignores permissions: a permission test must run where a read-only file is refused.
    void permissionTestsSeeReadOnlyFiles()
    {
        VARNETTE_RUN_UNPRIVILEGED();
        // Checked after the macro as well: under root the read-only file below would still open
        // for writing, and the last check would fail for the wrong reason.
        QVERIFY(::geteuid() != 0);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("ro")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Only the owner's read bit is left, so the open for writing that follows must be refused.
        QVERIFY(file.setPermissions(QFile::ReadOwner));
        QVERIFY(!file.open(QIODevice::WriteOnly));
    }

    // Loads a small page into an off-screen web engine page, waits for it to finish, and reads the
    // paragraph's text back through JavaScript to show that pages render and scripts run in this
    // session.
    void offscreenPageRunsScript()
    {
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<html><body><p id=x>二十</p></body></html>"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        // loadFinished carries a success flag; a page that failed to load would still emit the
        // signal once.
        QVERIFY(loaded.first().first().toBool());
        QVariant result;
        bool done = false;
        // The result comes back asynchronously in the callback; the done flag, polled by the timed
        // check below, tells when it has arrived. The application world shares the page's DOM.
        page.runJavaScript(QStringLiteral("document.getElementById('x').textContent"), QWebEngineScript::ApplicationWorld,
                           [&](const QVariant &v) { result = v; done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(result.toString(), QStringLiteral("二十"));
    }
};

VARNETTE_TEST_MAIN(TestSession)
#include "tst_testsession.moc"
