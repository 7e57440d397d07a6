#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;

// Lets an end-to-end test see what the real window shows: with VARNETTE_WINDOW_PROBE=<base>
// set, once the window has settled it writes <base>.png (a grab) and <base>.txt (the visible
// texts, one a line) and ends the process. With VARNETTE_WINDOW_PROBE_UNTIL also set (texts, one
// a line) it waits until every one of them shows in some visible text, for at most a minute.
// With VARNETTE_WINDOW_PROBE_CLICK=<text> it first clicks the first visible text that contains it
// (once it shows), as a user opening that item would, and lets the window settle again.
// Without the variable it does nothing.
class WindowProbe : public QObject
{
    Q_OBJECT
public:
    static void attachIfRequested(QObject *root);

private:
    WindowProbe(QQuickWindow *window, const QString &base);
    void capture();
    void captureOnceShown();
    QStringList visibleTexts() const;
    bool clickText(const QString &wanted);

    QPointer<QQuickWindow> m_window;
    QString m_base;
    QStringList m_until;
    QString m_click;
    int m_waitedMs = 0;
    bool m_scheduled = false;
};
