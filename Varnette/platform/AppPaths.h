#pragma once

#include <QString>

// Where the app keeps its files on Linux.
namespace AppPaths {

// QStandardPaths::AppDataLocation (created on demand); empty when it cannot be created.
QString dataFolder();
QString databasePath();
// The shared container of the app group: $XDG_DATA_HOME/<group>/ (created on demand); empty on failure.
QString groupContainer(const QString &group);
// A private per-user folder (0700) for files handed to the share sheet; empty on failure, also
// when it is a symbolic link. The folders above may be links to folders.
QString shareTempFolder();

} // namespace AppPaths
