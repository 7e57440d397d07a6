#pragma once

#include "core/LocalFetcher.h"
#include "core/Result.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

class OffscreenPage;

// Reads the fields of one article page in an off-screen page: loads the HTML with the article
// host's root as base URL, waits a moment after the load and runs the extraction script.
class ArticleParser : public QObject
{
    Q_OBJECT
public:
    ~ArticleParser() override;

    // The error is the user-visible text: the time-out and an unusable answer give the
    // not-an-article text, a failed load its own error text.
    static QCoro::Task<Result<LocalFetcher::ParsedArticle>> parse(QString html);

    // The extraction started last; none once any extraction has finished. Each parse keeps its
    // own extraction alive, so overlapping parses all complete.
    static ArticleParser *current();

    // The fields of the script's answer; none when the answer is not an object. A missing key
    // or a value that is not text gives an empty field.
    static std::optional<LocalFetcher::ParsedArticle> readAnswer(const QVariant &answer);

    static QString extractionScript();

private:
    ArticleParser();
    QCoro::Task<Result<LocalFetcher::ParsedArticle>> run(QString html);

    QPointer<OffscreenPage> m_page; // lent by the page pool
    bool m_clean = false;
    static QPointer<ArticleParser> s_current;
};
