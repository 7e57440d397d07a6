/*
 * A fake network transport for the harness. HarnessSession::createRequest logs each request into
 * HarnessURLProtocol::requests, then answers it in one of three ways: with the transport failure
 * set in HarnessURLProtocol::failure, otherwise with the handler's status and body, otherwise with
 * 500. HarnessReply holds the answer and delivers it on the next event-loop turn. reset clears the
 * handler, the failure and the log between scenarios.
 */
#include "harness/HarnessURLProtocol.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

using namespace InboxSyncHarness;

namespace {

// Custom and unknown operations take their verb from the request's CustomVerbAttribute; it is
// empty when none was set.
QByteArray methodOf(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        return QByteArrayLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QByteArrayLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QByteArrayLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QByteArrayLiteral("DELETE");
    case QNetworkAccessManager::CustomOperation:
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
}

// The error Qt's own HTTP backend reports alongside such a status.
QNetworkReply::NetworkError errorForStatus(int status)
{
    // The listed statuses get their own errors. Other statuses fall into ranges: 418 gives
    // UnknownContentError, 502 gives UnknownServerError, and 200 or 0 gives NoError.
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500 && status < 600)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

// An answer decided when the request starts and delivered on the next event-loop turn, as a
// real reply would be.
class HarnessReply : public QNetworkReply
{
public:
    HarnessReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        // Unbuffered, so reads go straight to readData over m_body.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void answerWithFailure(QNetworkReply::NetworkError error)
    {
        // Zero delay lets the caller connect to the reply's signals before it finishes.
        QTimer::singleShot(
            0, this, [this, error] { finishWithError(error, QStringLiteral("mock transport failure")); });
    }

    void answerWith(int status, const QByteArray &body)
    {
        QTimer::singleShot(0, this, [this, status, body] {
            // An abort before this turn has already finished the reply, so the queued answer is
            // dropped.
            if (isFinished())
                return;
            // A status of 0 or less sets no status and no header; errorForStatus then gives
            // NoError, so the reply finishes without error and without a status.
            if (status > 0) {
                setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
                setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
            }
            m_body = body;
            // Signals go out in this order: metaDataChanged, then errorOccurred for error
            // statuses, then readyRead if there is a body, then finished.
            emit metaDataChanged();
            const NetworkError error = errorForStatus(status);
            if (error != NoError) {
                setError(error, QStringLiteral("HTTP %1").arg(status));
                emit errorOccurred(error);
            }
            if (!m_body.isEmpty())
                emit readyRead();
            setFinished(true);
            emit finished();
        });
    }

    // Finishes as cancelled unless already finished; a pending answer then sees the reply finished
    // and does nothing.
    void abort() override
    {
        if (!isFinished())
            finishWithError(OperationCanceledError, QStringLiteral("cancelled"));
    }
    bool isSequential() const override { return true; }
    // The unread part of the body, plus whatever QIODevice itself holds.
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // At the end of the body, this gives -1 once the reply is finished and 0 before that.
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_offset);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    // The guard keeps a reply from finishing twice, for example when abort meets a queued failure.
    void finishWithError(NetworkError error, const QString &text)
    {
        if (isFinished())
            return;
        setError(error, text);
        emit errorOccurred(error);
        setFinished(true);
        emit finished();
    }

    QByteArray m_body;
    qint64 m_offset = 0;
};

} // namespace

void HarnessURLProtocol::reset()
{
    handler = nullptr;
    failure.reset();
    requests.clear();
}

QList<QUrl> HarnessURLProtocol::requestURLs()
{
    QList<QUrl> urls;
    urls.reserve(requests.size());
    for (const MockRequest &r : std::as_const(requests))
        urls.append(r.url);
    return urls;
}

CloudKitInbox::Session HarnessSession::create()
{
    return CloudKitInbox::makeSession(new HarnessSession);
}

QNetworkReply *HarnessSession::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    auto *reply = new HarnessReply(op, request, this);
    // An empty URL fails at once and is never logged, so it is absent from requests and
    // requestURLs.
    if (request.url().isEmpty()) {
        reply->answerWithFailure(QNetworkReply::ProtocolUnknownError);
        return reply;
    }
    // The upload body is read out in full for the log.
    MockRequest logged { methodOf(op, request), request.url(), request,
        outgoingData ? outgoingData->readAll() : QByteArray() };
    HarnessURLProtocol::requests.append(logged);
    // A set failure overrides the handler, but the request is still logged first.
    if (HarnessURLProtocol::failure) {
        reply->answerWithFailure(*HarnessURLProtocol::failure);
        return reply;
    }
    // Without a handler the answer is 500, which errorForStatus turns into InternalServerError.
    const auto [status, body] = HarnessURLProtocol::handler ? HarnessURLProtocol::handler(logged)
                                                            : std::pair<int, QByteArray>(500, QByteArray());
    reply->answerWith(status, body);
    return reply;
}
