#pragma once

#include "export/ExportFailure.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class StoredArticle;

// Markdown export: the file format, the file name and the verified write.
namespace Exporters {

// The article as a Markdown file; none when it has neither an HTML nor a text body.
// Reads the record, so call it where the record lives (the GUI thread).
std::optional<QString> markdown(const StoredArticle *article);
// Pure; safe on any thread. The "saved: " date comes from Clock::now(), in UTC.
QString markdown(const QString &title, const QString &source, const QString &url, const QString &html);
// What markdown(article) converts, from bodies read beforehand: the HTML body when it has text,
// else the text body as paragraphs; none when neither has. Pure; safe on any thread.
std::optional<QString> bodyHtml(const std::optional<QString> &html, const std::optional<QString> &text);

// "[text](href)"; the address stands in for a link text that is empty once tags are gone.
QString markdownLink(const QString &href, const QString &inner);
// The six entities the export knows, each decoded once ("&amp;lt;" gives "&lt;").
QString decodeEntities(const QString &text);

// "<id padded to 4>-<cleaned title>.md", at most 254 UTF-8 bytes. Pure; safe on any thread.
QString fileName(qint64 id, const QString &title);

// Writes text as UTF-8 through a temporary file that then replaces path, and checks the size.
// Never follows a symbolic link at path; the folder must exist. None on success.
// Blocking: run it off the GUI thread.
[[nodiscard]] std::optional<ExportFailure> write(const QString &content, const QString &path);
// The same, run in a worker thread and awaited; for callers on the GUI thread.
QCoro::Task<std::optional<ExportFailure>> writeInBackground(QString content, QString path);
// The same for bytes (PDF files, copies from the share dialog); empty data is written as such.
[[nodiscard]] std::optional<ExportFailure> writeData(const QByteArray &data, const QString &path);

} // namespace Exporters
