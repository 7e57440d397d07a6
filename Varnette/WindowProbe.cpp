#include "WindowProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

namespace {

// Settle time after the first frame: the layout debounce and the first list layout.
constexpr int settleMs = 800;

void collectTexts(const QQuickItem *item, const QRectF &windowRect, QStringList &out,
                  QList<QRectF> *rects = nullptr)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString text = item->property("text").toString();
        if (!text.isEmpty() && r.intersects(windowRect)) {
            out << text;
            if (rects)
                *rects << r;
        }
    }
    for (const QQuickItem *child : item->childItems())
        collectTexts(child, windowRect, out, rects);
}

} // namespace

void WindowProbe::attachIfRequested(QObject *root)
{
    const QString base = qEnvironmentVariable("VARNETTE_WINDOW_PROBE");
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (base.isEmpty() || !window)
        return;
    new WindowProbe(window, base);
}

WindowProbe::WindowProbe(QQuickWindow *window, const QString &base)
    : QObject(window)
    , m_window(window)
    , m_base(base)
    , m_until(qEnvironmentVariable("VARNETTE_WINDOW_PROBE_UNTIL").split(u'\n', Qt::SkipEmptyParts))
    , m_click(qEnvironmentVariable("VARNETTE_WINDOW_PROBE_CLICK"))
{
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(settleMs, this, &WindowProbe::captureOnceShown);
    });
}

QStringList WindowProbe::visibleTexts() const
{
    QStringList texts;
    const QRectF windowRect(0, 0, m_window->width(), m_window->height());
    collectTexts(m_window->contentItem(), windowRect, texts);
    // Popups live in the overlay, which is a child of the content item's parent.
    if (QQuickItem *overlay = m_window->contentItem()->parentItem())
        for (const QQuickItem *child : overlay->childItems())
            if (child != m_window->contentItem())
                collectTexts(child, windowRect, texts);
    return texts;
}

void WindowProbe::captureOnceShown()
{
    if (!m_window)
        return;
    constexpr int pollMs = 100;
    constexpr int limitMs = 60000;
    if (!m_click.isEmpty() && clickText(m_click)) {
        // What the click opens settles first, as it does after the window's first frame.
        m_click.clear();
        QTimer::singleShot(settleMs, this, &WindowProbe::captureOnceShown);
        return;
    }
    const QStringList texts = visibleTexts();
    const bool shown = std::all_of(m_until.begin(), m_until.end(), [&](const QString &wanted) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(wanted); });
    });
    if (!shown && m_waitedMs < limitMs) {
        m_waitedMs += pollMs;
        QTimer::singleShot(pollMs, this, &WindowProbe::captureOnceShown);
        return;
    }
    capture();
}

bool WindowProbe::clickText(const QString &wanted)
{
    QStringList texts;
    QList<QRectF> rects;
    const QRectF windowRect(0, 0, m_window->width(), m_window->height());
    collectTexts(m_window->contentItem(), windowRect, texts, &rects);
    const auto found = std::find_if(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.contains(wanted); });
    if (found == texts.cend())
        return false;
    const qsizetype i = found - texts.cbegin();
    const QPointF at = rects.at(i).intersected(windowRect).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, m_window->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &event);
    }
    return true;
}

void WindowProbe::capture()
{
    if (!m_window)
        return;
    const QImage grab = m_window->grabWindow();
    grab.save(m_base + QStringLiteral(".png"));
    const QStringList texts = visibleTexts();
    QFile out(m_base + QStringLiteral(".txt"));
    if (out.open(QIODevice::WriteOnly))
        out.write(texts.join(u'\n').toUtf8());
    out.close();
    QCoreApplication::exit(0);
}
