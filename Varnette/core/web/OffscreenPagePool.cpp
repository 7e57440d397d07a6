/*
 * Keeps up to two clean pages between jobs in a lazily made Pool parented to the profile's page
 * owner. acquire() reuses the newest live idle page or makes a new one, then hands it to the
 * borrower. release() takes the page back and deletes it if it is unclean or the pool is full;
 * otherwise it queues the page and restarts the quiet timer, which deletes every idle page when it
 * fires.
 */
#include "core/web/OffscreenPagePool.h"

#include "core/web/OffscreenPage.h"
#include "core/web/OffscreenProfile.h"
#include "platform/Timings.h"

#include <QList>
#include <QPointer>
#include <QTimer>

namespace OffscreenPagePool {

namespace {

// More idle pages than this only happen after a burst of overlapping jobs.
constexpr qsizetype maxIdle = 2;

class Pool : public QObject
{
public:
    Pool() : QObject(OffscreenProfile::pageOwner())
    {
        m_quiet.setSingleShot(true);
        connect(&m_quiet, &QTimer::timeout, this, [this] {
            for (const QPointer<OffscreenPage> &page : std::as_const(m_idle))
                if (page)
                    page->deleteLater();
            m_idle.clear();
        });
    }

    OffscreenPage *acquire(QObject *borrower)
    {
        OffscreenPage *page = nullptr;
        // Entries are QPointers, so a page deleted elsewhere shows up as null and is skipped.
        while (!page && !m_idle.isEmpty())
            page = m_idle.takeLast();
        if (!page)
            page = new OffscreenPage;
        page->setParent(borrower);
        return page;
    }

    void release(OffscreenPage *page, bool clean)
    {
        if (!page)
            return;
        page->setParent(this);
        // Once maxIdle pages are waiting, a further clean page is deleted instead of kept.
        if (!clean || m_idle.size() >= maxIdle) {
            page->deleteLater();
            return;
        }
        m_idle.append(page);
        // The quiet period counts from the latest release, so all idle pages go together.
        m_quiet.start(Timings::current().offscreenPageIdle);
    }

    int idleCount() const
    {
        return int(std::count_if(m_idle.cbegin(), m_idle.cend(), [](const auto &p) { return !p.isNull(); }));
    }

private:
    QList<QPointer<OffscreenPage>> m_idle;
    QTimer m_quiet;
};

Pool *pool()
{
    // If the page owner is deleted along with its Pool child, a later call makes a fresh Pool.
    static QPointer<Pool> instance;
    if (!instance)
        instance = new Pool;
    return instance;
}

} // namespace

OffscreenPage *acquire(QObject *borrower)
{
    return pool()->acquire(borrower);
}

void release(OffscreenPage *page, bool clean)
{
    pool()->release(page, clean);
}

int idleCount()
{
    return pool()->idleCount();
}

} // namespace OffscreenPagePool
