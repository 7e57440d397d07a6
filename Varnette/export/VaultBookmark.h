#pragma once

#include "export/ExportFailure.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The user's notes vault: the one folder Markdown exports go to. The remembered "bookmark" is the
// folder's canonical path as UTF-8 bytes; it resolves while the folder exists and is never stale.
// The settings are touched on the calling thread only, which must be the GUI thread.
namespace VaultBookmark {

inline const QString settingsKey = QStringLiteral("vaultBookmark");

// The remembered folder, or none when nothing is remembered or the folder is gone.
std::optional<QString> resolve();

// Writes a file of that name into the folder with the verified write; the file work runs in a
// worker thread. None on success; noBookmark without starting any work when no folder resolves.
QCoro::Task<std::optional<ExportFailure>> writeFile(QString content, QString name);

// Checks a picked folder (a probe file is created, read back and removed) and remembers it.
// saveInBackground() does the file work in a worker thread; save() blocks. None on success; a
// failure leaves the remembered folder as it was.
QCoro::Task<std::optional<VaultError>> saveInBackground(QString folder);
std::optional<VaultError> save(const QString &folder);

// Creates the probe file exclusively with the given bytes; true when it was created whole.
bool writeProbe(const QString &path, const QByteArray &data);

} // namespace VaultBookmark
