#pragma once

#include "harness/HarnessURLProtocol.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>

// The mock cloud function: the server side of bind registration, bind acknowledgement and the
// paged pull, answering from its settings alone (it remembers nothing between requests).
namespace InboxSyncHarness {

// The query of a URL as name → value (an item without a value maps to the empty text).
QMap<QString, QString> queryItems(const QUrl &url);

// A sealed payload of plaintext under the SHA-256 of keyMaterial, with a fresh nonce.
QString seal(const QString &plaintext, const QString &keyMaterial);

// (tag, key) for each user key of boxes, in the map's order.
QList<std::pair<QString, QString>> tagPairs(const QMap<QString, QStringList> &boxes);

// boxes: user key → item texts, the item at position p having the seq p + 1.
// version 4 answers pulls in pages of at most pageSize; any other version in the old shape.
// badSeqs: items whose payload is replaced by one that does not open.
std::pair<int, QByteArray> mockInboxResponse(const MockRequest &request, int bindAckStatus,
    const QMap<QString, QString> &keysByTag, const QMap<QString, QStringList> &boxes, int pageSize, int version,
    const QSet<qint64> &badSeqs);

// Makes the mock function the transport's handler, with keysByTag built from boxes.
void installMock(int bindAckStatus, const QMap<QString, QStringList> &boxes, int pageSize, int version,
    const QSet<qint64> &badSeqs = {});

} // namespace InboxSyncHarness
