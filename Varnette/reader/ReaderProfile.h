#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

class PageSchemeHandler;
class ReaderRequestPolicy;

// The reader's own off-the-record profile with its own page server and our scripts in the
// application world; every reader view uses it.
class ReaderProfile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)

public:
    static ReaderProfile *create(QQmlEngine *, QJSEngine *);
    static ReaderProfile *instance();

    QQuickWebEngineProfile *profile() const { return m_profile; }
    PageSchemeHandler *pages() const { return m_pages; }
    // Installed on the profile; tests that put their own guard in its place call it first.
    ReaderRequestPolicy *requestPolicy() const { return m_policy; }

    // The page script, read once; empty when the resource is missing.
    static QString pageScript();

private:
    ReaderProfile();
    QQuickWebEngineProfile *m_profile = nullptr;
    PageSchemeHandler *m_pages = nullptr;
    ReaderRequestPolicy *m_policy = nullptr;
};
