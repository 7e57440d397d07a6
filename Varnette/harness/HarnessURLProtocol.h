#pragma once

#include "inbox/CloudKitInbox.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace InboxSyncHarness {

// One request as the mock transport received it.
struct MockRequest
{
    QByteArray method;
    QUrl url;
    QNetworkRequest request; // with its headers
    QByteArray body;
};

// The mock transport: answers every request of a harness session inside the process, so nothing
// reaches the network. State is shared by all harness sessions and reset per scenario.
class HarnessURLProtocol
{
public:
    // (status, body); a status of 0 or below answers with a response that is not HTTP.
    using Handler = std::function<std::pair<int, QByteArray>(const MockRequest &)>;

    static inline Handler handler; // none: 500 with an empty body
    static inline std::optional<QNetworkReply::NetworkError> failure; // fails every request (after logging it)
    static inline QList<MockRequest> requests; // in the order the requests started

    static void reset();
    static QList<QUrl> requestURLs();
};

// A session whose only protocol is the mock transport.
class HarnessSession : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    // A new session, ready for CloudKitInbox::setSession().
    static CloudKitInbox::Session create();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace InboxSyncHarness
