/*
 * Supplies the digests, format checks and sealed-payload opening the inbox uses. A sealed payload
 * is strict Base64 of a 12-byte nonce, the ciphertext and a 16-byte tag; openSealed splits it,
 * opens it with AesGcm and requires the plaintext to be valid UTF-8. AES keys are SHA-256 digests:
 * the acknowledgement key of the bind-key label and the upper-cased code, the item key of the user
 * key alone. A box's tag is the hex digest of the tag label joined to the user key.
 */
#include "inbox/AesGcm.h"
#include "inbox/CloudKitInbox.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace {

bool isLowerHex(const QString &text, qsizetype length)
{
    // Exact length and only 0-9 and a-f, so upper-case hex fails.
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

// Standard Base64 with padding and nothing else: Qt's decoder alone accepts unpadded text.
std::optional<QByteArray> decodeStrictBase64(const QString &text)
{
    // Unpadded text such as "QQ" fails here, since its length is no multiple of four.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == '=') {
            ++padding;
            continue;
        }
        const bool alphabet
            = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
        // A letter after any '=' fails, so padding may only end the text: "QQ==" passes, "QQ=A"
        // does not.
        if (!alphabet || padding > 0)
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    // Abort mode makes Qt reject any error the checks above let through.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QByteArray sha256(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

QStringList CloudKitInbox::hexDigits(const QByteArray &digest)
{
    QStringList out;
    out.reserve(digest.size());
    for (const char byte : digest)
        out.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    return out;
}

QString CloudKitInbox::sha256Hex(const QString &text)
{
    return hexDigits(sha256(text)).join(QString());
}

std::optional<QString> CloudKitInbox::openSealed(const QString &payload, const QByteArray &key)
{
    constexpr int overhead = AesGcm::nonceSize + AesGcm::tagSize;
    const std::optional<QByteArray> data = decodeStrictBase64(payload);
    // Nonce and tag take 28 bytes, and at least one ciphertext byte must follow them.
    if (!data || data->size() < overhead + 1)
        return std::nullopt;
    // Nonce is the first 12 bytes, the tag the last 16, the ciphertext everything between.
    const std::optional<QByteArray> plain = AesGcm::open(key, data->first(AesGcm::nonceSize),
        data->sliced(AesGcm::nonceSize, data->size() - overhead), data->last(AesGcm::tagSize));
    if (!plain)
        return std::nullopt;
    // ConvertInitialBom keeps a leading byte-order mark in the text rather than dropping it;
    // invalid UTF-8 sets the error flag.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> CloudKitInbox::decryptAck(const QString &payload, const QString &code)
{
    // Upper-casing makes the derived key the same whatever the case of the code given.
    std::optional<QString> key = openSealed(payload, sha256(bindKeyLabel + code.toUpper()));
    if (!key || !isValidUserKey(*key))
        return std::nullopt;
    return key;
}

std::optional<QString> CloudKitInbox::decryptItem(const QString &payload, const QString &userKey)
{
    // The item key is the digest of the user key with no label in front.
    return openSealed(payload, sha256(userKey));
}

bool CloudKitInbox::isValidUserKey(const QString &text)
{
    return isLowerHex(text, 32);
}

bool CloudKitInbox::isValidClaimProof(const QString &text)
{
    return isLowerHex(text, 64);
}

QString CloudKitInbox::tag(const QString &userKey)
{
    return sha256Hex(tagLabel + userKey);
}

QString CloudKitInbox::cursorKey(const QString &userKey)
{
    return Key::cursorPrefix + tag(userKey);
}
