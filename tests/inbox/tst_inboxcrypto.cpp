/*
 * Checks the inbox's cryptographic helpers: SHA-256 hex digests, the names derived from a user
 * key, the accepted forms of user keys and claim proofs, and the opening of sealed payloads.
 * sealBytes builds each payload locally as Base64 of a fixed nonce followed by the AesGcm::seal
 * output. Each test can then vary the key, plaintext or encoding, and expect openSealed,
 * decryptAck or decryptItem either to return the text or to refuse. Acknowledgement keys are the
 * SHA-256 of the bind-key label plus the code, and item keys are the SHA-256 of the user key.
 */
#include "harness/MockCloudFunction.h"
#include "inbox/AesGcm.h"
#include "inbox/CloudKitInbox.h"
#include "support/TestMain.h"

#include <QCryptographicHash>

namespace {

// The raw 32-byte SHA-256 digest, used here as an encryption key derived from text.
QByteArray sha(const QByteArray &material)
{
    return QCryptographicHash::hash(material, QCryptographicHash::Sha256);
}

// Nonce, ciphertext and tag as the cloud function sends them, from raw plaintext bytes.
QString sealBytes(const QByteArray &key, const QByteArray &plaintext, char nonceByte = 7)
{
    // Every nonce byte equals nonceByte, so the same key, nonce byte and plaintext always give the
    // same payload. value() takes for granted that sealing succeeds.
    const QByteArray nonce(AesGcm::nonceSize, nonceByte);
    return QString::fromLatin1((nonce + AesGcm::seal(key, nonce, plaintext).value()).toBase64());
}

// A payload whose Base64 text holds both '+' and '/': only then does a lax decoder that also
// takes the URL-safe alphabet make a difference.
QString payloadWithPlusAndSlash(const QByteArray &key)
{
    // Tries each of the 256 nonce byte values in turn. Changing the nonce changes the ciphertext
    // and tag, and so the Base64 text. The loop returns the first payload that contains both
    // characters.
    for (int i = 0; i < 256; ++i) {
        const QString p = sealBytes(key, "https://example.org/a", char(i));
        if (p.contains(QLatin1Char('+')) && p.contains(QLatin1Char('/')))
            return p;
    }
    // qFatal aborts the test run if no nonce byte gives such a payload.
    qFatal("no such payload");
}

// 32 lowercase hex characters, the only form keyForms accepts as a user key. Written twice, it is
// a valid claim proof.
const QString userKey = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

class TestInboxCrypto : public QObject
{
    Q_OBJECT
private slots:
    void digests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << QString()
                               << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QStringLiteral("abc")
                             << QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // The single character is hashed as its UTF-8 bytes, three of them, and not as UTF-16.
        QTest::newRow("utf-8 bytes") << QStringLiteral(
            "中") << QStringLiteral("a567bdaa11367f260f0708391f4d10766b5962f565d9e432f17981a3584fe1e2");
    }
    void digests()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QCOMPARE(CloudKitInbox::sha256Hex(text), hex);
        // hexDigits returns one entry per digest byte, 32 in all. Joined, they must equal
        // sha256Hex, so both produce the same lowercase text.
        const QStringList digits = CloudKitInbox::hexDigits(sha(text.toUtf8()));
        QCOMPARE(digits.size(), 32);
        QCOMPARE(digits.join(QString()), hex);
    }

    // The labels are shared with the cloud function and name stored items: pinned here.
    void derivedNames()
    {
        // Each name embeds a hex digest of a labelled key, never the key text itself.
        QCOMPARE(CloudKitInbox::tag(userKey), CloudKitInbox::sha256Hex(QStringLiteral("tag:") + userKey));
        QCOMPARE(CloudKitInbox::cursorKey(userKey), QStringLiteral("inbox.cursor.") + CloudKitInbox::tag(userKey));
        QCOMPARE(CloudKitInbox::retiredAccount(userKey),
            QStringLiteral("retired.") + CloudKitInbox::sha256Hex(QStringLiteral("retired:") + userKey));
        QCOMPARE(CloudKitInbox::claimProofLabel, QStringLiteral("proof:"));
        QCOMPARE(CloudKitInbox::bindKeyLabel, QStringLiteral("bindkey:"));
    }

    // A user key is exactly 32 characters and a claim proof exactly 64, both from ASCII 0 to 9 and
    // a to f only. Upper case, 31 characters, a trailing line break, 'g' or a full-width digit are
    // all refused.
    void keyForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("userKey");
        QTest::addColumn<bool>("claimProof");
        QTest::newRow("user key") << userKey << true << false;
        QTest::newRow("claim proof") << userKey + userKey << false << true;
        QTest::newRow("upper case") << userKey.toUpper() << false << false;
        QTest::newRow("31 characters") << userKey.left(31) << false << false;
        QTest::newRow("line break after") << userKey.left(31) + QLatin1Char('\n') << false << false;
        QTest::newRow("key and line break") << userKey + QLatin1Char('\n') << false << false;
        QTest::newRow("not hex") << QStringLiteral("g123456789abcdef0123456789abcdef") << false << false;
        QTest::newRow("full-width digit") << QStringLiteral("０123456789abcdef0123456789abcdef") << false << false;
    }
    void keyForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, userKey);
        QFETCH(bool, claimProof);
        QCOMPARE(CloudKitInbox::isValidUserKey(text), userKey);
        QCOMPARE(CloudKitInbox::isValidClaimProof(text), claimProof);
    }

    void openSealed_data()
    {
        const QByteArray key = sha("k");
        const QString link = QStringLiteral("https://mp.weixin.qq.com/s/abc?x=1");
        const QString sealed = sealBytes(key, link.toUtf8());
        const QString oneByte = sealBytes(key, "x"); // 29 bytes: Base64 ends in one "="
        const QString plusSlash = payloadWithPlusAndSlash(key);
        QString urlSafe = plusSlash;
        // Swapping '+' and '/' for '-' and '_' gives the URL-safe form of a payload that really
        // contains both characters. That form must be refused.
        urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));

        QTest::addColumn<QString>("payload");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QVariant>("expected"); // null: refused

        QTest::newRow("round trip") << sealed << key << QVariant(link);
        // The harness seal opens under sha("k"), so the harness derives its key as the SHA-256 of
        // the material string.
        QTest::newRow("mock seal") << InboxSyncHarness::seal(link, QStringLiteral("k")) << key << QVariant(link);
        QTest::newRow("one byte of ciphertext") << oneByte << key << QVariant(QStringLiteral("x"));
        QTest::newRow("plus and slash") << plusSlash << key << QVariant(QStringLiteral("https://example.org/a"));
        // Nothing but nonce and tag. The row expects refusal even though a payload this short
        // carries no ciphertext at all.
        QTest::newRow("empty ciphertext (28 bytes)") << sealBytes(key, QByteArray()) << key << QVariant();
        QTest::newRow("wrong key") << sealed << sha("other") << QVariant();
        QTest::newRow("line break inside") << sealed.left(8) + QLatin1Char('\n') + sealed.mid(8) << key << QVariant();
        QTest::newRow("line break after") << sealed + QLatin1Char('\n') << key << QVariant();
        QTest::newRow("blank inside") << sealed.left(8) + QLatin1Char(' ') + sealed.mid(8) << key << QVariant();
        // The 40-character Base64 text of the one-byte payload becomes 39 characters without its
        // '=', and is refused.
        QTest::newRow("padding missing") << QString(oneByte).remove(QLatin1Char('=')) << key << QVariant();
        QTest::newRow("url-safe alphabet") << urlSafe << key << QVariant();
        // Five characters: not a multiple of 4, so the text is refused before any decryption.
        QTest::newRow("length not a multiple of 4") << QStringLiteral("AAAA2") << key << QVariant();
        // Padding followed by more data is refused instead of the decoder stopping at the '='.
        QTest::newRow("padding in the middle") << QStringLiteral("AA==") + sealed << key << QVariant();
        QTest::newRow("empty") << QString() << key << QVariant();
    }
    // An invalid QVariant in expected means the payload must be refused.
    void openSealed()
    {
        QFETCH(QString, payload);
        QFETCH(QByteArray, key);
        QFETCH(QVariant, expected);
        const std::optional<QString> opened = CloudKitInbox::openSealed(payload, key);
        QCOMPARE(opened.has_value(), expected.isValid());
        if (opened)
            QCOMPARE(*opened, expected.toString());
    }

    // Any changed byte of nonce, ciphertext or tag fails authentication.
    void tamperedBytesAreRefused()
    {
        const QByteArray key = sha("k");
        // Decodes to raw bytes so each byte of nonce, ciphertext and tag can be changed in turn.
        const QByteArray data = QByteArray::fromBase64(sealBytes(key, "https://a.example/p").toLatin1());
        // The unchanged payload opens, so each refusal below comes from the flipped bit alone.
        QVERIFY(CloudKitInbox::openSealed(QString::fromLatin1(data.toBase64()), key));
        for (qsizetype i = 0; i < data.size(); ++i) {
            QByteArray changed = data;
            // Flips only the lowest bit, one byte position at a time, covering every byte of the
            // payload.
            changed[i] = char(changed[i] ^ 0x01);
            QVERIFY2(!CloudKitInbox::openSealed(QString::fromLatin1(changed.toBase64()), key),
                qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }

    void decryptAck_data()
    {
        // The acknowledgement key is the SHA-256 of "bindkey:" followed by the code, matching
        // bindKeyLabel.
        const auto ackKey = [](const QString &code) { return sha("bindkey:" + code.toUtf8()); };
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("upper-case code") << sealBytes(ackKey(QStringLiteral("ABCD2345")), userKey.toUtf8())
                                         << QStringLiteral("ABCD2345") << QVariant(userKey);
        // A lower-case code must open a payload sealed for its upper-case form.
        QTest::newRow("lower-case code") << sealBytes(ackKey(QStringLiteral("ABCD2345")), userKey.toUtf8())
                                         << QStringLiteral("abcd2345") << QVariant(userKey);
        QTest::newRow("other code") << sealBytes(ackKey(QStringLiteral("ABCD2346")), userKey.toUtf8())
                                    << QStringLiteral("ABCD2345") << QVariant();
        QTest::newRow("code without label")
            << sealBytes(sha("ABCD2345"), userKey.toUtf8()) << QStringLiteral("ABCD2345") << QVariant();
        // Decryption succeeds in these three rows, but the plaintext is not a valid user key, so
        // nothing is returned.
        QTest::newRow("upper-case key") << sealBytes(ackKey(QStringLiteral("ABCD2345")), userKey.toUpper().toUtf8())
                                        << QStringLiteral("ABCD2345") << QVariant();
        QTest::newRow("31 characters") << sealBytes(ackKey(QStringLiteral("ABCD2345")), userKey.left(31).toUtf8())
                                       << QStringLiteral("ABCD2345") << QVariant();
        QTest::newRow("key and line break") << sealBytes(ackKey(QStringLiteral("ABCD2345")), userKey.toUtf8() + '\n')
                                            << QStringLiteral("ABCD2345") << QVariant();
    }
    void decryptAck()
    {
        QFETCH(QString, payload);
        QFETCH(QString, code);
        QFETCH(QVariant, expected);
        const std::optional<QString> key = CloudKitInbox::decryptAck(payload, code);
        QCOMPARE(key.has_value(), expected.isValid());
        if (key)
            QCOMPARE(*key, expected.toString());
    }

    // Valid UTF-8 plaintext is returned exactly as it is: not checked for being a link, not
    // trimmed, and with its byte order mark kept. An invalid byte, a cut multi-byte sequence or an
    // overlong form is refused.
    void decryptItem_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("link") << QByteArray("https://mp.weixin.qq.com/s/x")
                              << QVariant(QStringLiteral("https://mp.weixin.qq.com/s/x"));
        QTest::newRow("not a link") << QByteArray("不是链接 🙂") << QVariant(QStringLiteral("不是链接 🙂"));
        QTest::newRow("blank") << QByteArray(" ") << QVariant(QStringLiteral(" "));
        QTest::newRow("line break kept") << QByteArray("http://a/\n") << QVariant(QStringLiteral("http://a/\n"));
        QTest::newRow("byte order mark kept")
            << QByteArray("\xEF\xBB\xBFhttp://a/") << QVariant(QStringLiteral("\uFEFFhttp://a/"));
        QTest::newRow("invalid byte") << QByteArray("http://a/\xFF") << QVariant();
        QTest::newRow("cut sequence") << QByteArray("http://a/\xE4\xB8") << QVariant();
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << QVariant();
    }
    void decryptItem()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(QVariant, expected);
        // The item key is the SHA-256 of the user key's UTF-8 bytes.
        const std::optional<QString> link
            = CloudKitInbox::decryptItem(sealBytes(sha(userKey.toUtf8()), plaintext), userKey);
        QCOMPARE(link.has_value(), expected.isValid());
        if (link)
            QCOMPARE(*link, expected.toString());
        // The same payload under another key never opens.
        QVERIFY(!CloudKitInbox::decryptItem(sealBytes(sha(userKey.toUtf8()), plaintext), userKey.toUpper()));
    }
};

VARNETTE_TEST_MAIN(TestInboxCrypto)
#include "tst_inboxcrypto.moc"
