#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <memory>

class QQuickWindow;

// Lets an end-to-end test see what the real window shows: with VARNETTE_WINDOW_PROBE=<base>
// set, once the window has settled it writes <base>.png (a grab) and <base>.txt (the visible
// texts, one a line) and ends the process. With VARNETTE_WINDOW_PROBE_UNTIL also set (texts, one
// a line) it waits until every one of them shows in some visible text, for at most a minute.
// With VARNETTE_WINDOW_PROBE_CLICK (a button's text, or else a visible text such as a row's title)
// it then saves what it sees as <base>.first.png and <base>.first.txt, clicks there with the mouse,
// lets the window settle and waits for the texts of VARNETTE_WINDOW_PROBE_THEN before the final
// capture. Several clicks go one a line, each after the window settled from the one before; a
// line "context:<text>" clicks with the right button (a row's menu). Open popups are searched
// first.
// With VARNETTE_WINDOW_PROBE_RAISE set it first sends the settled window to the background
// (minimised, another window active), writes <base>.lowered, and writes <base>.raised once
// something has brought it back to the front, before the capture.
// Without the variable it does nothing.
class WindowProbe : public QObject
{
    Q_OBJECT
public:
    static void attachIfRequested(QObject *root);

private:
    WindowProbe(QQuickWindow *window, const QString &base);
    void capture(const QString &base);
    void captureOnceShown();
    void lower();
    void captureOnceRaised();
    bool click(const QString &line);
    QStringList visibleTexts() const;

    QPointer<QQuickWindow> m_window;
    QString m_base;
    QStringList m_until;
    QStringList m_clicks;
    bool m_clicked = false;
    int m_waitedMs = 0;
    bool m_scheduled = false;
    bool m_raise = false;
    std::unique_ptr<QWindow> m_other;
};
