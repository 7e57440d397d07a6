/*
 * Runs one article extraction for each parse() call. A fresh parser borrows an off-screen page
 * from the pool, loads the fetched HTML, waits for it to settle, runs the bundled extraction
 * script and maps the script's answer to ParsedArticle fields. Every early exit gives the
 * not-article failure, except a failed load that carries error text. The page goes back to the
 * pool when the parser is destroyed, together with the m_clean flag.
 */
#include "core/ArticleParser.h"

#include "core/web/Completion.h"
#include "core/web/OffscreenPage.h"
#include "core/web/OffscreenPagePool.h"
#include "platform/Timings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QVariantMap>
#include <memory>

// A QPointer, so it reads null once the parser it names has been deleted.
QPointer<ArticleParser> ArticleParser::s_current;

namespace {
Result<LocalFetcher::ParsedArticle> notArticle()
{
    return Result<LocalFetcher::ParsedArticle>::failure(LocalFetchError::notArticle().errorDescription());
}
} // namespace

ArticleParser::ArticleParser()
    : m_page(OffscreenPagePool::acquire(this))
{
}

ArticleParser::~ArticleParser()
{
    OffscreenPagePool::release(m_page, m_clean);
}

ArticleParser *ArticleParser::current()
{
    return s_current;
}

QString ArticleParser::extractionScript()
{
    // Loaded once on first use and kept for the process. A missing resource stops the program with
    // qFatal instead of running an empty script.
    static const QString script = [] {
        QFile file(QStringLiteral(":/varnette/core/resources/scripts/extract-article.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("extraction script missing from the resources");
        return QString::fromUtf8(file.readAll());
    }();
    return script;
}

std::optional<LocalFetcher::ParsedArticle> ArticleParser::readAnswer(const QVariant &answer)
{
    // Anything but a map, such as an array, a string or an invalid value, yields no article.
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const auto field = [&map](const QString &key) {
        const QVariant value = map.value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    LocalFetcher::ParsedArticle article;
    article.title = field(QStringLiteral("title"));
    article.digest = field(QStringLiteral("digest"));
    article.account = field(QStringLiteral("account"));
    article.cover = field(QStringLiteral("cover"));
    article.publishTime = field(QStringLiteral("publish"));
    article.html = field(QStringLiteral("html"));
    article.text = field(QStringLiteral("text"));
    return article;
}

QCoro::Task<Result<LocalFetcher::ParsedArticle>> ArticleParser::parse(QString html)
{
    const std::unique_ptr<ArticleParser, DeleteLater> parser(new ArticleParser);
    s_current = parser.get();
    // Starts as the not-article failure, so a thrown exception leaves this result in place.
    Result<LocalFetcher::ParsedArticle> result = notArticle();
    try {
        result = co_await parser->run(std::move(html));
    } catch (const std::exception &e) {
        qWarning("article extraction failed: %s", e.what());
    }
    s_current = nullptr;
    co_return result;
}

QCoro::Task<Result<LocalFetcher::ParsedArticle>> ArticleParser::run(QString html)
{
    const Timings timings = Timings::current();
    // One deadline is shared by the load, the settle wait and the script run, so the extraction
    // timeout bounds all three together rather than each one.
    const QDeadlineTimer deadline(timings.extractionTimeout, Qt::PreciseTimer);
    const QUrl baseUrl(QStringLiteral("https://") + LocalFetcher::articleHost() + u'/');

    const OffscreenPage::LoadEnd loaded = co_await m_page->loadHtml(std::move(html), baseUrl, deadline);
    if (loaded.status == OffscreenPage::LoadEnd::TimedOut)
        co_return notArticle();
    if (loaded.status == OffscreenPage::LoadEnd::Failed) {
        if (loaded.errorText.isEmpty())
            co_return notArticle();
        co_return Result<LocalFetcher::ParsedArticle>::failure(loaded.errorText);
    }
    if (!co_await OffscreenPage::settle(timings.extractionDelay, deadline))
        co_return notArticle();

    const std::optional<QVariant> answer = co_await m_page->runScript(extractionScript(), deadline);
    if (!answer)
        co_return notArticle();
    // Set only once the script has returned an answer, even if readAnswer then rejects it. The
    // destructor passes this flag to OffscreenPagePool::release.
    m_clean = true;
    // A script that throws answers with an invalid value; no error text reaches us.
    const std::optional<LocalFetcher::ParsedArticle> article = readAnswer(*answer);
    if (!article)
        co_return notArticle();
    co_return *article;
}
