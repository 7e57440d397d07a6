#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running app per user: two processes would share the store and hand out the same ids.
// The owner of the lock also listens on a local socket in the user's runtime folder, so that a
// second start can ask it to bring its window to the front instead of opening another.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Outcome { Taken, HeldByRunningProcess, Failed };

    explicit SingleInstance(const QString &lockPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Only a lock whose owner is alive counts as another instance; a lock that cannot be
    // written or read is a failure, never a reason to assume one.
    Outcome tryLock();
    // Why the last tryLock() failed.
    QString errorText() const { return m_error; }

    // After Taken: answers later starts through showRequested(). False when nothing can listen
    // (no runtime folder); the lock holds all the same.
    bool listen();
    // After HeldByRunningProcess: asks the owner to show its window, handing on the desktop's
    // activation token (empty for none). True once the owner has confirmed.
    bool askOwnerToShow(const QString &activationToken) const;

    // The socket both sides use: one per lock file, in the user's runtime folder.
    QString serverName() const;

signals:
    // A later start asked for the window; activationToken lets the window take the focus.
    void showRequested(const QString &activationToken);

private:
    void answer();

    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
