/*
 * Exposes the process-wide UrlOpener to QML as a singleton; create returns that one instance and
 * marks it C++-owned so the QML engine never deletes it.
 */
#pragma once

#include "platform/UrlOpener.h"

#include <QQmlEngine>

// UrlOpener for QML: the one process-wide opener.
struct UrlOpenerForeign
{
    Q_GADGET
    QML_FOREIGN(UrlOpener)
    QML_NAMED_ELEMENT(UrlOpener)
    QML_SINGLETON

public:
    static UrlOpener *create(QQmlEngine *, QJSEngine *)
    {
        UrlOpener *opener = UrlOpener::instance();
        QJSEngine::setObjectOwnership(opener, QJSEngine::CppOwnership);
        return opener;
    }
};
