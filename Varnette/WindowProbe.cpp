#include "WindowProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

// Settle time after the first frame: the layout debounce and the first list layout.
constexpr int settleMs = 800;

void collectTexts(const QQuickItem *item, const QRectF &windowRect, QStringList &out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString text = item->property("text").toString();
        if (!text.isEmpty() && r.intersects(windowRect))
            out << text;
    }
    for (const QQuickItem *child : item->childItems())
        collectTexts(child, windowRect, out);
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
{
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(settleMs, this, &WindowProbe::capture);
    });
}

void WindowProbe::capture()
{
    if (!m_window)
        return;
    const QImage grab = m_window->grabWindow();
    grab.save(m_base + QStringLiteral(".png"));
    QStringList texts;
    collectTexts(m_window->contentItem(), QRectF(0, 0, m_window->width(), m_window->height()), texts);
    // Popups live in the overlay, which is a child of the content item's parent.
    if (QQuickItem *overlay = m_window->contentItem()->parentItem())
        for (const QQuickItem *child : overlay->childItems())
            if (child != m_window->contentItem())
                collectTexts(child, QRectF(0, 0, m_window->width(), m_window->height()), texts);
    QFile out(m_base + QStringLiteral(".txt"));
    if (out.open(QIODevice::WriteOnly))
        out.write(texts.join(u'\n').toUtf8());
    out.close();
    QCoreApplication::exit(0);
}
