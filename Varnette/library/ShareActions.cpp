/*
 * Backs the share dialog: quick queries tell a local file from a link and give its name and
 * clipboard text, while the start-folder lookup and the file copy run on a worker thread through
 * QtConcurrent. QCoro::connect brings each result back to this object, which emits saveTargetReady
 * or saveFinished. copyFile decides the outcome: a file saved onto itself counts as Saved, an
 * existing target gives TargetExists unless replace is set, and anything else is read whole and
 * written through Exporters::writeData.
 */
#include "library/ShareActions.h"

#include "export/Exporters.h"
#include "platform/UrlOpener.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <qcoro/qcorofuture.h>

ShareActions::ShareActions(QObject *parent)
    : QObject(parent)
{
}

bool ShareActions::isFile(const QUrl &item) const
{
    return item.isLocalFile();
}

QString ShareActions::displayName(const QUrl &item) const
{
    return item.isLocalFile() ? item.fileName() : clipboardText(item);
}

QString ShareActions::clipboardText(const QUrl &item) const
{
    return item.isLocalFile() ? item.toLocalFile() : QString::fromUtf8(item.toEncoded());
}

bool ShareActions::canOpenInBrowser(const QUrl &item) const
{
    return UrlOpener::canOpen(item);
}

void ShareActions::suggestTarget(const QUrl &file)
{
    // The lambda runs once the lookup finishes; the target joins the folder and the file's name,
    // e.g. /home/u/Documents plus a.pdf gives /home/u/Documents/a.pdf.
    QCoro::connect(findStartFolder(), this, [this, file](const QString &folder) {
        emit saveTargetReady(file, QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + u'/' + file.fileName()));
    });
}

QCoro::Task<QString> ShareActions::findStartFolder()
{
    // startFolder is static and only asks the file system, so it can run on a pool thread.
    co_return co_await QtConcurrent::run(&ShareActions::startFolder);
}

QString ShareActions::startFolder()
{
    // The documents folder is named even where it was never made; a dialog started in a missing
    // folder shows one folder and saves into another.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation gives an empty string when it knows no such folder, so that case also falls
    // back to home.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

void ShareActions::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

bool ShareActions::openInBrowser(const QUrl &link)
{
    return UrlOpener::instance()->open(link);
}

bool ShareActions::openContainingFolder(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
    // Opens the parent folder rather than the file itself; links are refused above.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

void ShareActions::saveCopy(const QUrl &file, const QUrl &target, bool replace)
{
    QCoro::connect(copy(file.toLocalFile(), target.toLocalFile(), replace), this,
                   [this, file, target](const Outcome &outcome) {
                       emit saveFinished(file, target, outcome.result, outcome.error);
                   });
}

// Parameters are taken by value so the coroutine keeps its own strings across the suspension.
QCoro::Task<ShareActions::Outcome> ShareActions::copy(QString source, QString target, bool replace)
{
    co_return co_await QtConcurrent::run(&ShareActions::copyFile, source, target, replace);
}

ShareActions::Outcome ShareActions::copyFile(const QString &source, const QString &target, bool replace)
{
    // A link's toLocalFile is empty, so copying one fails here with the system text for EINVAL.
    if (source.isEmpty() || target.isEmpty())
        return {Failed, qt_error_string(EINVAL)};
    const QFileInfo to(target);
    // Canonical paths resolve links, so saving a file onto itself copies nothing and reports
    // Saved; this check comes before the next one, or replace = false would turn it into
    // TargetExists.
    if (to.exists() && QFileInfo(source).canonicalFilePath() == to.canonicalFilePath())
        return {Saved, {}};
    // A dangling link does not exist, but isSymLink still counts it as a target, so it is not
    // written through without replace.
    if (!replace && (to.exists() || to.isSymLink()))
        return {TargetExists, {}};

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {Failed, in.errorString()};
    // The whole source is held in memory; a read error shows only through in.error(), checked
    // next.
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return {Failed, in.errorString()};
    // writeData returns an empty optional on success and a failure otherwise.
    if (const auto failure = Exporters::writeData(data, target))
        return {Failed, failure->errorDescription()};
    return {Saved, {}};
}
