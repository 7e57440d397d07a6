#pragma once

#include "core/LocalFetcher.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorosignal.h>

// Stands in for the page fetch: answers from a table, optionally holding every answer until
// release() so a test can act while fetches are in flight.
class FakeFetcher : public QObject
{
    Q_OBJECT
public:
    FakeFetcher()
    {
        LocalFetcher::setFetchOverride([this](QString url) { return fetch(std::move(url)); });
    }
    ~FakeFetcher() override { LocalFetcher::setFetchOverride({}); }

    static LocalFetcher::ParsedArticle page(const QString &title, const QString &digest = {})
    {
        return {title, digest, QStringLiteral("账号"), QStringLiteral("https://img/cover.jpg"),
                QStringLiteral("2024-05-01"), QStringLiteral("<p>%1</p>").arg(title), title};
    }

    // The latest answer set for a URL wins, a success over an earlier failure too.
    void succeed(const QString &url, const LocalFetcher::ParsedArticle &p)
    {
        m_errors.remove(url);
        m_results.insert(url, p);
    }
    void fail(const QString &url, const QString &error) { m_errors.insert(url, error); }
    void hold() { m_hold = true; }
    void release()
    {
        m_hold = false;
        emit released();
    }

    QStringList requests;

signals:
    void released();

private:
    QCoro::Task<Result<LocalFetcher::ParsedArticle>> fetch(QString url)
    {
        requests << url;
        if (m_hold)
            co_await qCoro(this, &FakeFetcher::released);
        if (m_errors.contains(url))
            co_return Result<LocalFetcher::ParsedArticle>::failure(m_errors.value(url));
        co_return m_results.value(url, page(QStringLiteral("默认标题")));
    }

    QHash<QString, LocalFetcher::ParsedArticle> m_results;
    QHash<QString, QString> m_errors;
    bool m_hold = false;
};
