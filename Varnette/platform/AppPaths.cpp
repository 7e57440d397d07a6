#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

namespace {
// A link to a folder is followed (~/.local/share often lives on another disk), except for a folder
// whose permissions are set here: those would land on the link's target.
QString ensureFolder(const QString &path, QFile::Permissions perms = {})
{
    if (path.isEmpty())
        return {};
    QFileInfo info(path);
    if (perms && info.isSymLink())
        return {};
    if (!info.isDir() && !QDir().mkpath(path))
        return {};
    if (perms && !QFile::setPermissions(path, perms))
        return {};
    return QFileInfo(path).absoluteFilePath();
}
} // namespace

QString dataFolder()
{
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString databasePath()
{
    const QString folder = dataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/library.sqlite");
}

QString groupContainer(const QString &group)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return ensureFolder(base + u'/' + group);
}

QString shareTempFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    return ensureFolder(cache + QStringLiteral("/share"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace AppPaths
