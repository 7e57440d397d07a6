/*
 * Runs SQLite's quick_check on a read-only connection of its own and turns the rows into an
 * Outcome: completed with any problems when the check ran to its end or the file proved damaged,
 * or an error when it could not run. start() runs that check on a separate QThread and reports the
 * result through finished() on the object's own thread. A shared atomic flag, read by SQLite's
 * progress handler, lets the destructor stop a running check and then wait for its thread.
 */
#include "core/StoreCheck.h"

#include <QThread>
#include <memory>
#include <sqlite3.h>

namespace {

// Progress handler: a nonzero return makes SQLite interrupt the running statement, so a set flag
// ends the check, which then lands in error with completed false.
int stopWhenCancelled(void *flag)
{
    return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

QString lastError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

StoreCheck::Outcome StoreCheck::quickCheck(const QString &path, const std::atomic<bool> *cancelled)
{
    Outcome outcome;
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle closes on every return, including a failed open, since sqlite3_open_v2 can return
    // a handle that carries the failure message.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, &sqlite3_close);
    if (opened != SQLITE_OK) {
        outcome.error = raw ? lastError(raw) : QStringLiteral("无法打开数据库");
        return outcome;
    }
    if (cancelled)
        sqlite3_progress_handler(raw, 1000, &stopWhenCancelled, const_cast<std::atomic<bool> *>(cancelled));

    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(raw);
        sqlite3_finalize(statement);
        // A file too damaged to read its schema is damage, not a check that could not run.
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            outcome.completed = true;
            outcome.problems << lastError(raw);
        } else {
            outcome.error = lastError(raw);
        }
        return outcome;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalizer(statement, &sqlite3_finalize);
    int step;
    // A sound file yields one row reading ok; every other row is a finding, so problems stay empty
    // for a sound file.
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        const QString line = QString::fromUtf8(text ? text : "");
        if (line != QLatin1String("ok"))
            outcome.problems << line;
    }
    // As at prepare, corruption met partway through counts as a finding of a completed check,
    // while an interruption or an I/O failure becomes error.
    const int code = sqlite3_errcode(raw);
    if (step == SQLITE_DONE) {
        outcome.completed = true;
    } else if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        outcome.completed = true;
        outcome.problems << lastError(raw);
    } else {
        outcome.error = lastError(raw);
    }
    return outcome;
}

StoreCheck::StoreCheck(QObject *parent)
    : QObject(parent)
{
}

StoreCheck::~StoreCheck()
{
    // The flag makes the progress handler interrupt the statement, so wait() returns soon; the
    // finished slot cannot run afterwards because its context object is being destroyed.
    if (m_thread) {
        m_cancelled->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

bool StoreCheck::start(const QString &path)
{
    if (m_thread)
        return false;
    // A fresh flag and outcome for each run, shared with the thread's lambda; the outcome is
    // written on the worker thread and read only in the finished slot, after that thread has
    // ended.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<Outcome>();
    m_cancelled = cancelled;
    m_thread = QThread::create([path, cancelled, outcome] { *outcome = quickCheck(path, cancelled.get()); });
    connect(m_thread, &QThread::finished, this, [this, outcome] {
        // deleteLater, because this QThread is the sender of the signal being handled; m_thread is
        // cleared before the emit so a receiver can start the next check at once.
        m_thread->deleteLater();
        m_thread = nullptr;
        emit finished(*outcome);
    });
    // Idle: on Linux the thread runs only when nothing else wants the processor.
    m_thread->start(QThread::IdlePriority);
    return true;
}
