#pragma once

class OffscreenPage;
class QObject;

// Off-screen pages kept between jobs: a page holds on to its renderer process, so a job does not
// pay for starting one. A page serves one job at a time (overlapping jobs get pages of their own),
// and idle pages go after a quiet period, since each live renderer holds a lot of memory.
namespace OffscreenPagePool {

// An idle page, or a new one, a child of borrower until it comes back with release(). The
// borrower never deletes it.
OffscreenPage *acquire(QObject *borrower);

// clean: the job ran to its end. The page of a job that timed out or failed may still be busy
// with it and is dropped instead of reused.
void release(OffscreenPage *page, bool clean);

// Pages waiting for their next job.
int idleCount();

} // namespace OffscreenPagePool
