/*
 * Talks to the inbox web endpoint. It builds the bind-register, bind-acknowledge and page-pull
 * requests, sends each one through a single guarded exchange, and decodes the JSON answers
 * strictly. exchange turns a reply into an HttpAnswer of kind not sent, transport failure, or
 * response with status and body. Along the way it enforces the endpoint check, same-origin
 * redirects, a size cap and an overall deadline. Each request function maps status and decoded
 * record to its own answer kind, and bindInit turns that answer into an outcome, storing the
 * pending expiry on success. Decoding is all-or-nothing: one mistyped member rejects the whole
 * record.
 */
#include "inbox/CloudKitInbox.h"

#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"
#include "platform/Timings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

using namespace CloudKitInbox;

namespace {

// ---- Strict record decoding ----

std::optional<QJsonObject> parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> asInt64(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // A whole number that fits: both defaults come back only for anything else.
    const qint64 a = v.toInteger(0);
    // Example: 42 gives 42 for both defaults and is kept. 3.5 gives 0 and then 1, so it is
    // refused, as is any number beyond qint64's range.
    if (a != v.toInteger(1))
        return std::nullopt;
    return a;
}

// Reads the members of one object; any member of the wrong type, or a required one missing or
// null, marks the whole record as failed.
class Members
{
public:
    explicit Members(const QJsonObject &object)
        : m_object(object)
    {
    }
    bool failed() const { return m_failed; }

    std::optional<QString> optionalText(const QString &name)
    {
        const QJsonValue v = value(name);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString())
            return fail<QString>();
        return v.toString();
    }
    // Required members go through required(): a missing one yields a default-constructed value and
    // sets the failure flag. Callers must check failed() before trusting any result.
    QString text(const QString &name) { return required(optionalText(name)); }

    std::optional<bool> optionalBool(const QString &name)
    {
        const QJsonValue v = value(name);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool())
            return fail<bool>();
        return v.toBool();
    }
    bool boolean(const QString &name) { return required(optionalBool(name)); }

    std::optional<double> optionalDouble(const QString &name)
    {
        const QJsonValue v = value(name);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isDouble())
            return fail<double>();
        return v.toDouble();
    }

    std::optional<qint64> optionalInt64(const QString &name)
    {
        const QJsonValue v = value(name);
        if (v.isUndefined())
            return std::nullopt;
        const std::optional<qint64> i = asInt64(v);
        if (!i)
            return fail<qint64>();
        return i;
    }
    qint64 int64(const QString &name) { return required(optionalInt64(name)); }

    // Unlike the other readers, a missing or null array counts as a failure, so this member is
    // always required.
    std::optional<QJsonArray> array(const QString &name)
    {
        const QJsonValue v = value(name);
        if (!v.isArray()) {
            m_failed = true;
            return std::nullopt;
        }
        return v.toArray();
    }

private:
    // Missing and null both read as absent.
    QJsonValue value(const QString &name) const
    {
        const QJsonValue v = m_object.value(name);
        return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
    }
    template <typename T> std::optional<T> fail()
    {
        m_failed = true;
        return std::nullopt;
    }
    template <typename T> T required(const std::optional<T> &v)
    {
        if (!v) {
            m_failed = true;
            return T();
        }
        return *v;
    }

    QJsonObject m_object;
    bool m_failed = false;
};

// id and seq are required and payload may be absent. A non-object entry, or any member of the
// wrong type, rejects the item.
std::optional<SyncItemDTO> decodeItem(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    Members m(value.toObject());
    SyncItemDTO item;
    item.id = m.text(QStringLiteral("id"));
    item.payload = m.optionalText(QStringLiteral("payload"));
    item.seq = m.int64(QStringLiteral("seq"));
    if (m.failed())
        return std::nullopt;
    return item;
}

// ---- Transport ----

int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// Far above a full page of items; a larger answer is abandoned as it arrives.
constexpr qint64 answerSizeLimit = 8 * 1024 * 1024;

// Network errors below 200 (the time-out's cancel among them) mean there was no usable response;
// above that, Qt also flags HTTP error statuses, which count as the status they carry. An answer
// abandoned on purpose (a refused redirect, an oversized body) keeps its status without a body.
HttpAnswer classify(QNetworkReply *reply, std::optional<int> abandonedWithStatus, const QByteArray &received)
{
    HttpAnswer answer;
    answer.kind = HttpAnswer::Kind::Response;
    // An abandoned exchange is reported as a Response carrying the status seen at abandonment, or
    // -1 if no headers had arrived. It has an empty body, even though the reply itself ended in an
    // abort error.
    if (abandonedWithStatus) {
        answer.code = *abandonedWithStatus;
        return answer;
    }
    const int error = reply->error();
    // Errors 1 to 199 are connection-level failures, the deadline's abort among them. No status is
    // trusted, and the error code itself is returned.
    if (error >= 1 && error <= 199) {
        answer.kind = HttpAnswer::Kind::Transport;
        answer.code = error;
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool isNumber = false;
    const int code = status.toInt(&isNumber);
    // Any numeric HTTP status wins, including 4xx and 5xx for which Qt also sets an error. The
    // body is what readyRead already collected plus any unread remainder.
    if (status.isValid() && isNumber) {
        answer.code = code;
        answer.body = received + reply->readAll();
        return answer;
    }
    // No status, but an error at 200 or above, still counts as a transport failure.
    if (error != QNetworkReply::NoError) {
        answer.kind = HttpAnswer::Kind::Transport;
        answer.code = error;
        return answer;
    }
    // No error and no status at all yields a Response with code -1, which callers treat as an
    // unexpected status.
    answer.code = -1;
    answer.body = received + reply->readAll();
    return answer;
}

// Sends one request through the inbox session. Redirects are followed within the request's own
// origin only (the claim proof travels in a header); any other redirect ends the exchange with
// the redirect's status. TLS errors are never ignored. Qt sends a request once more when the
// connection closes before any answer: every inbox request is safe to repeat, so that stays.
QCoro::Task<HttpAnswer> exchange(
    QByteArray verb, QNetworkRequest request, QByteArray body, std::chrono::milliseconds timeout)
{
    // A URL the endpoint rules refuse returns a default HttpAnswer without any network use.
    if (!isPermittedEndpoint(request.url()))
        co_return HttpAnswer();
    // Held until the reply has finished: deleting the manager earlier would never resume us.
    const Session manager = session();
    request.setTransferTimeout(int(timeout.count()));
    // With this policy Qt waits for redirectAllowed before following a redirect, and the
    // redirected handler below either emits it or aborts.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = verb == "POST" ? manager->post(request, body) : manager->get(request);
    const QUrl origin = request.url();
    // The flag is shared so that the handlers connected to the reply and this coroutine see the
    // same value after the await.
    auto abandoned = std::make_shared<std::optional<int>>();
    // Records the status already received, or -1 before headers, and then aborts. classify reports
    // that status instead of the abort error.
    const auto abandon = [reply, abandoned] {
        bool isNumber = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&isNumber);
        *abandoned = isNumber ? status : -1;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, abandon](const QUrl &target) {
        if (isSameOrigin(origin, target))
            emit reply->redirectAllowed();
        else
            abandon();
    });
    // Qt reads ahead without bound unless told: the body is taken here, a bounded piece at a time.
    reply->setReadBufferSize(256 * 1024);
    auto received = std::make_shared<QByteArray>();
    // A body whose announced length is over the cap is refused before any of it is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abandon] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > answerSizeLimit)
            abandon();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, abandon, received] {
        received->append(reply->readAll());
        // Example: pieces that add up to 8 MiB plus one byte are cleared and the exchange is
        // abandoned, so no partial body reaches a caller.
        if (received->size() > answerSizeLimit) {
            received->clear();
            abandon();
        }
    });
    // The transfer time-out only catches silence: a server that drips bytes meets this deadline.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Twice the transfer time-out: 10 s of allowed silence gives a 20 s ceiling on the whole
    // exchange.
    deadline.start(timeout * 2);
    co_await reply;
    deadline.stop();
    const HttpAnswer answer = classify(reply, *abandoned, *received);
    // The reply is released with deleteLater, after its answer has been copied out.
    reply->deleteLater();
    co_return answer;
}

QUrl withQuery(QUrl base, const QList<std::pair<QString, QString>> &items)
{
    QUrlQuery query;
    for (const auto &[name, value] : items)
        query.addQueryItem(name, value); // encodes its own delimiters
    // setQuery replaces any query the base URL already carried.
    base.setQuery(query);
    return base;
}

} // namespace

// ---- Records ----

std::optional<BindInitResp> BindInitResp::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    if (!object)
        return std::nullopt;
    Members m(*object);
    BindInitResp r;
    // Both members are optional here. requestBindInit itself demands that ok is present and true.
    r.ok = m.optionalBool(QStringLiteral("ok"));
    r.expiresAt = m.optionalDouble(QStringLiteral("expiresAt"));
    if (m.failed())
        return std::nullopt;
    return r;
}

std::optional<BindAckResp> BindAckResp::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    if (!object)
        return std::nullopt;
    Members m(*object);
    BindAckResp r;
    // payload is required, so an acknowledgement without one decodes to nothing.
    r.payload = m.text(QStringLiteral("payload"));
    r.expiresAt = m.optionalDouble(QStringLiteral("expiresAt"));
    if (m.failed())
        return std::nullopt;
    return r;
}

std::optional<SyncEnvelopeDTO> SyncEnvelopeDTO::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    if (!object)
        return std::nullopt;
    Members m(*object);
    SyncEnvelopeDTO r;
    // Only the version is read here, so a body from a service that lacks the v4 page fields can
    // still be recognised as too old.
    r.bindingVersion = m.optionalInt64(QStringLiteral("bindingVersion"));
    if (m.failed())
        return std::nullopt;
    return r;
}

std::optional<SyncRespDTO> SyncRespDTO::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = parseObject(json);
    if (!object)
        return std::nullopt;
    Members m(*object);
    SyncRespDTO r;
    // A missing items array fails through array(), but the other members are still read before the
    // single failed() check. One bad item rejects the whole page at once.
    if (const std::optional<QJsonArray> items = m.array(QStringLiteral("items"))) {
        for (const QJsonValue &v : *items) {
            const std::optional<SyncItemDTO> item = decodeItem(v);
            if (!item)
                return std::nullopt;
            r.items.append(*item);
        }
    }
    r.nextCursor = m.optionalInt64(QStringLiteral("nextCursor"));
    r.hasMore = m.boolean(QStringLiteral("hasMore"));
    if (m.failed())
        return std::nullopt;
    return r;
}

// ---- Exchanges ----

QCoro::Task<BindInitAnswer> CloudKitInbox::requestBindInit(QUrl base, QString code, QString proof)
{
    QJsonObject body;
    body.insert(QStringLiteral("action"), QStringLiteral("bindinit"));
    body.insert(QStringLiteral("code"), code);
    // Only a hash of the labelled proof is registered here. The raw proof travels only in
    // requestBindAck's header.
    body.insert(QStringLiteral("proofHash"), sha256Hex(claimProofLabel + proof));
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkRequest request(base); // posted to the URL exactly as configured
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray verb("POST");
    const auto timeout = Timings::current().bindRegisterTimeout;
    const HttpAnswer http = co_await exchange(verb, request, json, timeout);

    BindInitAnswer answer;
    answer.code = http.code;
    if (http.kind == HttpAnswer::Kind::NotSent) {
        answer.kind = BindInitAnswer::Kind::NotSent;
    } else if (http.kind == HttpAnswer::Kind::Transport) {
        answer.kind = BindInitAnswer::Kind::Transport;
    } else if (http.code == 409) {
        answer.kind = BindInitAnswer::Kind::Conflict;
    } else if (http.code == 200) {
        const std::optional<BindInitResp> resp = BindInitResp::decode(http.body);
        // A 200 whose body fails to decode, or whose ok is false or missing, counts as Malformed.
        if (resp && resp->ok == true) {
            answer.kind = BindInitAnswer::Kind::Registered;
            answer.expiresAt = resp->expiresAt;
        } else {
            answer.kind = BindInitAnswer::Kind::Malformed;
        }
    } else {
        answer.kind = BindInitAnswer::Kind::OtherStatus;
    }
    co_return answer;
}

QCoro::Task<BindAckAnswer> CloudKitInbox::requestBindAck(QUrl base, QString code, QString proof)
{
    // The code rides in the query and the proof in a header, which is the reason exchange refuses
    // cross-origin redirects.
    QNetworkRequest request(withQuery(base, { { QStringLiteral("bindack"), code } }));
    request.setRawHeader(QByteArrayLiteral("X-Bind-Proof"), proof.toUtf8());
    const QByteArray verb("GET");
    const auto timeout = Timings::current().bindAckTimeout;
    const HttpAnswer http = co_await exchange(verb, request, QByteArray(), timeout);

    BindAckAnswer answer;
    answer.code = http.code;
    if (http.kind == HttpAnswer::Kind::NotSent) {
        answer.kind = BindAckAnswer::Kind::NotSent;
    } else if (http.kind == HttpAnswer::Kind::Transport) {
        answer.kind = BindAckAnswer::Kind::Transport;
    } else if (http.code == 200) {
        answer.response = BindAckResp::decode(http.body);
        answer.kind = answer.response ? BindAckAnswer::Kind::Acknowledged : BindAckAnswer::Kind::Undecodable;
    } else if (http.code == 404) {
        answer.kind = BindAckAnswer::Kind::NotYet;
    } else if (http.code == 410 || http.code == 423) {
        answer.kind = BindAckAnswer::Kind::Void;
    } else {
        answer.kind = BindAckAnswer::Kind::OtherStatus;
    }
    co_return answer;
}

QCoro::Task<PullAnswer> CloudKitInbox::requestPage(QUrl base, QString tag, qint64 after)
{
    const QNetworkRequest request(withQuery(base,
        { { QStringLiteral("tag"), tag }, { QStringLiteral("sync"), QStringLiteral("1") },
            { QStringLiteral("after"), QString::number(after) },
            { QStringLiteral("limit"), QString::number(pageLimit) } }));
    const QByteArray verb("GET");
    const auto timeout = Timings::current().inboxRequestTimeout;
    const HttpAnswer http = co_await exchange(verb, request, QByteArray(), timeout);

    PullAnswer answer;
    answer.code = http.code;
    if (http.kind == HttpAnswer::Kind::NotSent) {
        answer.kind = PullAnswer::Kind::NotSent;
        co_return answer;
    }
    if (http.kind == HttpAnswer::Kind::Transport) {
        answer.kind = PullAnswer::Kind::Transport;
        co_return answer;
    }
    // Set before the remaining checks, so a non-200 status or an undecodable envelope returns as
    // UnexpectedStatus. The version and shape cases overwrite it.
    answer.kind = PullAnswer::Kind::UnexpectedStatus;
    if (http.code != 200)
        co_return answer;
    const std::optional<SyncEnvelopeDTO> envelope = SyncEnvelopeDTO::decode(http.body);
    if (!envelope)
        co_return answer;
    // A missing version reads as -1 and is reported as too old. The offending version goes into
    // code for the log, for example 3.
    const qint64 version = envelope->bindingVersion.value_or(-1);
    if (version != 4) {
        answer.kind = PullAnswer::Kind::ServiceTooOld;
        answer.code = version;
        co_return answer;
    }
    // The body is decoded as a full page only after the version check. A shape error under version
    // 4 is therefore a ContractBreach, not a status error.
    const std::optional<SyncRespDTO> page = SyncRespDTO::decode(http.body);
    if (!page) {
        answer.kind = PullAnswer::Kind::ContractBreach;
        co_return answer;
    }
    answer.kind = PullAnswer::Kind::Page;
    answer.page = *page;
    co_return answer;
}

QCoro::Task<BindInitOutcome> CloudKitInbox::bindInit(QString code, QString proof)
{
    const std::optional<QUrl> base = baseURL();
    // Without a permitted base URL nothing is sent, and the caller is told to retry later.
    if (!base)
        co_return BindInitOutcome::retryLater;
    const BindInitAnswer answer = co_await requestBindInit(*base, code, proof);
    switch (answer.kind) {
    case BindInitAnswer::Kind::NotSent:
        co_return BindInitOutcome::retryLater;
    case BindInitAnswer::Kind::Transport:
        StandardOutput::printLine(QStringLiteral("[bind] bindinit 网络失败 code=%1").arg(answer.code));
        co_return BindInitOutcome::retryLater;
    case BindInitAnswer::Kind::Conflict:
        co_return BindInitOutcome::conflict;
    case BindInitAnswer::Kind::Malformed:
        StandardOutput::printLine(QStringLiteral("[bind] bindinit 响应形态异常，保留待重试"));
        co_return BindInitOutcome::retryLater;
    case BindInitAnswer::Kind::Registered:
        // An expiry is stored only when the server sent one. Otherwise the stored value is left as
        // it was.
        if (answer.expiresAt)
            defaults().set(Key::bindPendingExpiresAt, *answer.expiresAt);
        co_return BindInitOutcome::registered;
    case BindInitAnswer::Kind::OtherStatus:
        // Falls out of the switch to the shared log-and-retry below, as does any status other than
        // 200 and 409.
        break;
    }
    StandardOutput::printLine(QStringLiteral("[bind] bindinit 暂不可注册 HTTP %1，保留待重试").arg(answer.code));
    co_return BindInitOutcome::retryLater;
}
