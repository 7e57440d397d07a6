#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;
class StoredArticle;

// The one intake path of a link into a store, shared by every source of links.
// The context is the store to work in; lookups see its unsaved changes.
namespace ArticleImport {

StoredArticle *findArticle(const QString &url, Store *context); // exact text
// The next id below every stored one (-1, -2, ...); none when no safe id exists.
std::optional<qint64> nextLocalID(Store *context);
// The one writer of fetch results; never fails.
QCoro::Task<> fetchLocally(StoredArticle *article, Store *context);
// True when a new record was created; returns after its fetch result is written.
QCoro::Task<bool> importLink(QString link, Store *context);

} // namespace ArticleImport
