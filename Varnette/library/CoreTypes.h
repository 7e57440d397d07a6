/*
 * Registers the app's core C++ types with QML under their own names, as foreign and uncreatable
 * types. QML code can then name and use objects of these types that are handed to it, while any
 * attempt to create one in QML fails with the given message. Each struct is a bare gadget that
 * carries only the registration macros.
 */
#pragma once

#include "app/AppModel.h"
#include "core/ArticleListModel.h"
#include "core/Highlight.h"
#include "core/StoredArticle.h"
#include "core/Store.h"

#include <QQmlEngine>

// Type information for QML about the core objects the screens read; none is created in QML.
struct AppModelForeign
{
    Q_GADGET
    QML_FOREIGN(AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The application has one model")
};

struct ArticleListModelForeign
{
    Q_GADGET
    QML_FOREIGN(ArticleListModel)
    QML_NAMED_ELEMENT(ArticleListModel)
    QML_UNCREATABLE("Lists follow the store")
};

struct StoredArticleForeign
{
    Q_GADGET
    QML_FOREIGN(StoredArticle)
    QML_NAMED_ELEMENT(StoredArticle)
    QML_UNCREATABLE("Articles are created by the import")
};

struct HighlightForeign
{
    Q_GADGET
    QML_FOREIGN(Highlight)
    QML_NAMED_ELEMENT(Highlight)
    QML_UNCREATABLE("Highlights are created by the reader")
};

struct StoreForeign
{
    Q_GADGET
    QML_FOREIGN(Store)
    QML_NAMED_ELEMENT(Store)
    QML_UNCREATABLE("The application opens the one store")
};
