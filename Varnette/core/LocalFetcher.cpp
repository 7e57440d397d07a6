/*
 * Downloads an article page and hands pages that look like articles to ArticleParser, mapping each
 * failure to a LocalFetchError description. fetch() defers to a test override when one is set.
 * Otherwise it checks the scheme, requests the page with a phone browser's user agent and the
 * article host as Referer, limits redirects to web schemes and the body to a size cap, strips
 * script blocks, and decides by marker text whether to parse, report blocking or reject.
 * guessCategory scores a title and digest against a fixed keyword table.
 */
#include "core/LocalFetcher.h"

#include "core/ArticleParser.h"
#include "core/TextUtil.h"
#include "platform/Timings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <utility>

QString LocalFetchError::errorDescription() const
{
    // Each kind has its own text; the trailing return only covers a kind value outside the enum.
    switch (kind) {
    case Http:
        return QStringLiteral("HTTP ") + QString::number(status);
    case BadURL:
        return QStringLiteral("链接无效");
    case NotArticle:
        return QStringLiteral("不是公众号文章页或链接已失效");
    case Blocked:
        return QStringLiteral("微信临时限流，稍后重试");
    }
    return {};
}

namespace LocalFetcher {

namespace {

const QString defaultArticleHost = QStringLiteral("mp.weixin.qq.com");

QString &hostSetting()
{
    static QString host = defaultArticleHost;
    return host;
}

FetchFunction &fetchOverride()
{
    static FetchFunction fn;
    return fn;
}

// The chat client's in-app browser on a phone.
const QByteArray userAgent = QByteArrayLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Mobile/15E148 MicroMessenger/8.0.49(0x18003136) NetType/WIFI Language/zh_CN");

// Article pages are well under this; anything larger is not one and would only eat memory.
constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

// Created lazily and parented to the application. The QPointer lets it be created again if an
// earlier application object took it down.
QNetworkAccessManager *network()
{
    static QPointer<QNetworkAccessManager> nam;
    if (!nam)
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

Result<ParsedArticle> failure(const LocalFetchError &error)
{
    return Result<ParsedArticle>::failure(error.errorDescription());
}

// Errors that QNAM also raises for HTTP statuses; every other error is a transport failure.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Relies on Qt grouping content errors and server errors into contiguous enum ranges.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

struct ReplyDeleter
{
    // Replies are released with deleteLater, as Qt advises, rather than deleted outright.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QString articleHost()
{
    return hostSetting();
}

void setArticleHost(const QString &host)
{
    // An empty host restores the default, so the host setting is never empty.
    hostSetting() = host.isEmpty() ? defaultArticleHost : host;
}

void setFetchOverride(FetchFunction fn)
{
    fetchOverride() = std::move(fn);
}

QCoro::Task<Result<ParsedArticle>> fetch(QString link)
{
    if (fetchOverride()) {
        const FetchFunction fn = fetchOverride(); // stays alive in this frame while awaited
        co_return co_await fn(std::move(link));
    }

    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        co_return failure(LocalFetchError::badURL());

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setRawHeader(QByteArrayLiteral("Referer"), (QStringLiteral("https://") + articleHost() + u'/').toUtf8());
    request.setTransferTimeout(int(Timings::current().pageRequestTimeout.count()));
    // Follow every redirect, as a browser does: any site may be fetched, over http too.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    // Owned here, so the reply is released on every return path, including the early ones.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network()->get(request));
    QNetworkReply *r = reply.get();
    QObject::connect(r, &QNetworkReply::redirected, r, [r](const QUrl &target) {
        // Only web addresses: a redirect must not reach the local file system.
        const QString s = target.scheme().toLower();
        if (s == u"http" || s == u"https")
            emit r->redirectAllowed();
        else
            r->abort();
    });
    // Progress signals are throttled; these two come with every header block and data chunk.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r] {
        // A declared length above the cap aborts before the body arrives. A missing header reads
        // as 0 and passes.
        if (r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBodyBytes)
            r->abort();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r] {
        // Catches bodies that have no length header by aborting once more than the cap sits
        // unread.
        if (r->bytesAvailable() > maxBodyBytes)
            r->abort();
    });
    co_await reply.get();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Failures without an HTTP status, such as transport errors and the aborts above, give
    // not-article. An HTTP error that has a status goes on to the status check: a 404 sets
    // ContentNotFoundError with status 404 and yields "HTTP 404".
    if (error != QNetworkReply::NoError && !(isStatusError(error) && status.isValid()))
        co_return failure(LocalFetchError::notArticle());
    if (status.isValid()) {
        const qint64 code = status.toLongLong();
        if (code < 200 || code > 299)
            co_return failure(LocalFetchError::http(code));
    }
    const QByteArray body = reply->readAll();
    // A second guard, because the last chunk can push the total past the cap after the final
    // readyRead check.
    if (body.size() > maxBodyBytes)
        co_return failure(LocalFetchError::notArticle());
    // Released before extraction so the reply does not linger through the parse.
    reply.reset();

    // The match is non-greedy, so each script block is removed on its own and the text between
    // blocks survives. Stripping happens before the marker tests, so a marker that appears only
    // inside a script does not count.
    static const QRegularExpression scripts(QStringLiteral("<script.*?</script>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString html = QString::fromUtf8(body);
    html.remove(scripts);

    // The article-body marker is tested before the blocking texts, so an article that mentions
    // those texts is still parsed.
    if (html.contains(QLatin1String("js_content")))
        co_return co_await ArticleParser::parse(std::move(html));
    if (html.contains(QStringLiteral("环境异常")) || html.contains(QStringLiteral("操作频繁")))
        co_return failure(LocalFetchError::blocked());
    co_return failure(LocalFetchError::notArticle());
}

namespace {

struct CategoryRow
{
    QString category;
    QStringList keywords;
};

// Visited in this order: on equal scores the earlier row keeps the lead.
const QList<CategoryRow> &categoryKeywords()
{
    // Built once. The keywords are lower-cased to match the lower-cased subject in guessCategory.
    static const QList<CategoryRow> rows = [] {
        QList<CategoryRow> table = {
            { QStringLiteral("AI与技术"),
                { QStringLiteral("ai"), QStringLiteral("人工智能"), QStringLiteral("大模型"), QStringLiteral("llm"),
                    QStringLiteral("gpt"), QStringLiteral("机器学习"), QStringLiteral("深度学习"),
                    QStringLiteral("神经网络"), QStringLiteral("算法"), QStringLiteral("芯片"),
                    QStringLiteral("半导体"), QStringLiteral("编程"), QStringLiteral("开发者"), QStringLiteral("开源"),
                    QStringLiteral("操作系统"), QStringLiteral("智能体"), QStringLiteral("agent") } },
            { QStringLiteral("产品与设计"),
                { QStringLiteral("产品经理"), QStringLiteral("用户体验"), QStringLiteral("交互"),
                    QStringLiteral("设计"), QStringLiteral("ux"), QStringLiteral("ui"), QStringLiteral("需求分析"),
                    QStringLiteral("增长") } },
            { QStringLiteral("商业财经"),
                { QStringLiteral("融资"), QStringLiteral("估值"), QStringLiteral("ipo"), QStringLiteral("财报"),
                    QStringLiteral("商业模式"), QStringLiteral("创投"), QStringLiteral("经济"), QStringLiteral("金融"),
                    QStringLiteral("股市"), QStringLiteral("基金"), QStringLiteral("宏观") } },
            { QStringLiteral("健康生活"),
                { QStringLiteral("健康"), QStringLiteral("养生"), QStringLiteral("医疗"), QStringLiteral("运动"),
                    QStringLiteral("睡眠"), QStringLiteral("饮食"), QStringLiteral("心理") } },
            { QStringLiteral("行业观察"),
                { QStringLiteral("行业"), QStringLiteral("市场"), QStringLiteral("趋势"), QStringLiteral("报告"),
                    QStringLiteral("白皮书"), QStringLiteral("洞察"), QStringLiteral("竞争") } },
        };
        for (CategoryRow &row : table) {
            for (QString &keyword : row.keywords)
                keyword = keyword.toLower();
        }
        return table;
    }();
    return rows;
}

} // namespace

QString guessCategory(const QString &title, const QString &digest)
{
    // Joined with a space, so no keyword (none contains a space) can match across the end of the
    // title and the start of the digest.
    const QString subject = (title + u' ' + digest).toLower();
    QString best = QStringLiteral("未分类");
    int bestScore = 0;
    for (const CategoryRow &row : categoryKeywords()) {
        int score = 0;
        for (const QString &keyword : row.keywords)
            score += TextUtil::countNonOverlapping(subject, keyword);
        // Strictly greater, so when every row scores zero the uncategorized default is returned.
        // For example, scores 0,2,2,0,1 pick the second row.
        if (score > bestScore) {
            best = row.category;
            bestScore = score;
        }
    }
    return best;
}

} // namespace LocalFetcher
