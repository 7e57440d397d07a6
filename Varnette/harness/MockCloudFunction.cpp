/*
 * Implements the mock cloud function that the harness transport answers with. installMock()
 * captures a scenario's boxes and settings in the transport's handler. Each request then goes
 * through mockInboxResponse(), which branches on the query into bind acknowledgement, paged pull
 * or a plain ok answer. Pull pages are recomputed by page() from each request's after and limit,
 * so nothing is remembered between requests. Payloads are sealed with AES-GCM under the SHA-256 of
 * a key text.
 */
#include "harness/MockCloudFunction.h"

#include "inbox/AesGcm.h"
#include "platform/Clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>

using namespace InboxSyncHarness;

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Falls back when the item is absent or does not parse. Example: after=abc and an empty after=
// both give the fallback.
qint64 integerOr(const QMap<QString, QString> &query, const QString &name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = query.value(name).toLongLong(&ok);
    return query.contains(name) && ok ? v : fallback;
}

QByteArray page(const QMap<QString, QString> &query, const QString &key, const QMap<QString, QStringList> &boxes,
    int pageSize, int version, const QSet<qint64> &badSeqs)
{
    const qint64 after = integerOr(query, QStringLiteral("after"), 0);
    const qint64 limit = integerOr(query, QStringLiteral("limit"), 100);
    const QStringList box = boxes.value(key);

    QJsonArray items;
    QJsonObject body;
    // Any version other than 4 returns the whole box in one answer, with ids taken from a hash of
    // the text and no seq, nextCursor or hasMore. after and limit are ignored in that case.
    if (version != 4) {
        for (const QString &text : box) {
            QJsonObject item;
            item.insert(QStringLiteral("id"), QStringLiteral("hist-%1").arg(qHash(text)));
            item.insert(QStringLiteral("payload"), seal(text, key));
            items.append(item);
        }
        body.insert(QStringLiteral("items"), items);
        body.insert(QStringLiteral("bindingVersion"), version);
        return json(body);
    }

    QList<qint64> pending;
    // Compared, not incremented: "after" may be the largest 64-bit value.
    for (qint64 seq = 1; seq <= box.size(); ++seq)
        if (seq > after)
            pending.append(seq);
    // The page size is the smaller of pageSize and the client's limit, never below 0. Example: 3
    // items, pageSize 2, after 0 gives pending 1,2,3, a page of 1,2, nextCursor 2 and hasMore
    // true. The next pull with after=2 gets 3, nextCursor 3 and hasMore false.
    const qint64 size = std::max<qint64>(0, std::min<qint64>(pageSize, limit));
    const QList<qint64> onPage = pending.first(std::min<qint64>(size, pending.size()));
    for (const qint64 seq : onPage) {
        QJsonObject item;
        item.insert(QStringLiteral("id"), QStringLiteral("hist-%1").arg(seq));
        item.insert(QStringLiteral("payload"),
            badSeqs.contains(seq) ? QStringLiteral("AAAA%1").arg(seq) : seal(box.at(seq - 1), key));
        item.insert(QStringLiteral("seq"), seq);
        items.append(item);
    }
    body.insert(QStringLiteral("items"), items);
    body.insert(QStringLiteral("bindingVersion"), 4);
    // On an empty page the cursor echoes after, so an empty round hands back the cursor the client
    // sent.
    body.insert(QStringLiteral("nextCursor"), onPage.isEmpty() ? after : onPage.last());
    body.insert(QStringLiteral("hasMore"), onPage.size() < pending.size());
    return json(body);
}

} // namespace

QMap<QString, QString> InboxSyncHarness::queryItems(const QUrl &url)
{
    QMap<QString, QString> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    const QUrlQuery query(url);
    // Fully decoded, so percent-escapes compare as plain text. When a name repeats, the last value
    // wins, because insert replaces.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        items.insert(name, value);
    return items;
}

QString InboxSyncHarness::seal(const QString &plaintext, const QString &keyMaterial)
{
    // The 256-bit key is the hash of the key text, so the same text always yields the same key,
    // while every call draws a new nonce. The result is base64 of the nonce followed by the sealed
    // bytes. A failed random draw or seal aborts the process.
    const QByteArray key = QCryptographicHash::hash(keyMaterial.toUtf8(), QCryptographicHash::Sha256);
    const std::optional<QByteArray> nonce = AesGcm::randomBytes(AesGcm::nonceSize);
    const std::optional<QByteArray> sealed = nonce ? AesGcm::seal(key, *nonce, plaintext.toUtf8()) : std::nullopt;
    if (!sealed)
        qFatal("sealing failed");
    return QString::fromLatin1((*nonce + *sealed).toBase64());
}

QList<std::pair<QString, QString>> InboxSyncHarness::tagPairs(const QMap<QString, QStringList> &boxes)
{
    QList<std::pair<QString, QString>> pairs;
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
        pairs.append({ CloudKitInbox::sha256Hex(CloudKitInbox::tagLabel + it.key()), it.key() });
    return pairs;
}

std::pair<int, QByteArray> InboxSyncHarness::mockInboxResponse(const MockRequest &request, int bindAckStatus,
    const QMap<QString, QString> &keysByTag, const QMap<QString, QStringList> &boxes, int pageSize, int version,
    const QSet<qint64> &badSeqs)
{
    const QMap<QString, QString> query = queryItems(request.url);
    const double now = Clock::nowSeconds();

    // bindack is checked first, so a request carrying both bindack and sync is answered as an
    // acknowledgement.
    if (query.contains(QStringLiteral("bindack"))) {
        // Only status 200 with at least one key answers with a payload. The payload is the first
        // key in tag order, sealed under bindKeyLabel plus the upper-cased code, so a lower-case
        // code opens with the same key. Any other status, for example 404, comes back with a
        // pending error.
        if (bindAckStatus == 200 && !keysByTag.isEmpty()) {
            const QString code = query.value(QStringLiteral("bindack"));
            QJsonObject body;
            body.insert(
                QStringLiteral("payload"), seal(keysByTag.first(), CloudKitInbox::bindKeyLabel + code.toUpper()));
            body.insert(QStringLiteral("expiresAt"), now + 600);
            return { 200, json(body) };
        }
        return { bindAckStatus, json(QJsonObject { { QStringLiteral("error"), QStringLiteral("pending") } }) };
    }

    if (query.value(QStringLiteral("sync")) == QLatin1String("1")) {
        const QString tag = query.value(QStringLiteral("tag"));
        // A pull whose tag matches no box, or that has no tag at all, gets 404.
        if (query.contains(QStringLiteral("tag")) && keysByTag.contains(tag))
            return { 200, page(query, keysByTag.value(tag), boxes, pageSize, version, badSeqs) };
        return { 404, json(QJsonObject { { QStringLiteral("error"), QStringLiteral("unknown tag") } }) };
    }

    // Every other request gets ok with an expiry 1800 seconds (30 minutes) after now.
    QJsonObject body;
    body.insert(QStringLiteral("ok"), true);
    body.insert(QStringLiteral("expiresAt"), now + 1800);
    return { 200, json(body) };
}

void InboxSyncHarness::installMock(
    int bindAckStatus, const QMap<QString, QStringList> &boxes, int pageSize, int version, const QSet<qint64> &badSeqs)
{
    QMap<QString, QString> keysByTag;
    for (const auto &[tag, key] : tagPairs(boxes))
        keysByTag.insert(tag, key);
    // The lambda copies every argument, so the scenario's locals may go away. Calling installMock
    // again replaces the handler, which is how scenarios change the server between rounds.
    HarnessURLProtocol::handler = [=](const MockRequest &request) {
        return mockInboxResponse(request, bindAckStatus, keysByTag, boxes, pageSize, version, badSeqs);
    };
}
