/*
 * Fills a store at path with count synthetic articles for benchmarks, saving in batches and
 * printing the time taken; returns 0 on success, or 1 after printing an open or save error.
 */
#pragma once

#include "core/Store.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

// A library file of count articles with bodyKb-sized HTML and text bodies, as the store benchmarks
// open it: Chinese titles and digests, accounts and timestamps that repeat.
inline int createBenchLibrary(const QString &path, int count, int bodyKb)
{
    Store store;
    if (auto r = store.open(path); !r) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(r.error()));
        return 1;
    }
    // The prefix is 9 bytes in UTF-8, so each body is bodyKb × 1024 bytes; bodyKb = 2 gives 2048.
    const QString body = QStringLiteral("<p>正文") + QString(bodyKb * 1024 - 9, u'x');
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        // Ids run -1, -2, … down to -count.
        auto *a = new StoredArticle(-i, QStringLiteral("https://mp.weixin.qq.com/s/article-%1").arg(i));
        a->setTitle(QStringLiteral("第 %1 篇文章的标题").arg(i));
        a->setDigest(QStringLiteral("这是一段摘要，用来模拟列表里显示的文字。%1").arg(i));
        // Accounts repeat every 97 articles, months every 12, days every 28 and minutes every 60.
        a->setAccount(QStringLiteral("公众号 %1").arg(i % 97));
        a->setStatus(QStringLiteral("ok"));
        a->setCreatedAt(QStringLiteral("2024-%1-%2 10:%3").arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                            .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        a->setHtmlContent(body);
        a->setTextContent(body);
        store.insert(a);
        // Saves every 2000 inserts and once at the end: count = 4500 saves at 2000, 4000 and 4500.
        if (i % 2000 == 0 || i == count) {
            if (auto r = store.save(); !r) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(r.error()));
                return 1;
            }
        }
    }
    std::printf("created %d articles with %d KB bodies (x2) in %.1f s\n", count, bodyKb, timer.elapsed() / 1000.0);
    return 0;
}
