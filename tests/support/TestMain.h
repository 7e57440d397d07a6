#pragma once

#include "core/web/PageScheme.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

// Like QTEST_MAIN, with the app's start-up order so that web engine tests work.
#define VARNETTE_TEST_MAIN(TestObject)                                      \
    int main(int argc, char *argv[])                                        \
    {                                                                       \
        PageScheme::registerScheme();                                       \
        QtWebEngineQuick::initialize();                                     \
        QGuiApplication::setOrganizationName(QStringLiteral("tolk"));       \
        QGuiApplication::setApplicationName(QStringLiteral("varnette"));    \
        QGuiApplication app(argc, argv);                                    \
        QStandardPaths::setTestModeEnabled(true);                           \
        TestObject tc;                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                          \
        return QTest::qExec(&tc, argc, argv);                               \
    }
