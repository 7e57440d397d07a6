/*
 * Drives the real window for an end-to-end test from environment variables. After the first frame
 * and a settle delay, it can minimise the window and wait for it to come back. It polls the
 * visible texts until the awaited ones appear, then clicks the listed targets one by one, waiting
 * after each. Finally it saves a grab and the text list and exits. State moves between timer
 * callbacks through m_until, m_clicks and m_waitedMs, and m_scheduled makes sure the sequence
 * starts only once.
 */
#include "WindowProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Settle time after the first frame: the layout debounce and the first list layout.
constexpr int settleMs = 800;

void collectTexts(const QQuickItem *item, const QRectF &windowRect, QStringList &out)
{
    // A hidden or fully transparent item cuts off its whole subtree, children included.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString text = item->property("text").toString();
        // Only items whose scene rectangle overlaps the window count, so text scrolled out of view
        // is left out.
        if (!text.isEmpty() && r.intersects(windowRect))
            out << text;
    }
    for (const QQuickItem *child : item->childItems())
        collectTexts(child, windowRect, out);
}

QQuickItem *findButton(QQuickItem *item, const QString &text)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    // Depth-first search, so the first matching button in child order wins; disabled buttons are
    // skipped, and the text must match exactly.
    if (item->inherits("QQuickAbstractButton") && item->isEnabled() && item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findButton(child, text))
            return found;
    return nullptr;
}

// A visible text showing exactly this, such as a list row's title.
QQuickItem *findText(QQuickItem *item, const QString &text)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findText(child, text))
            return found;
    return nullptr;
}

} // namespace

void WindowProbe::attachIfRequested(QObject *root)
{
    const QString base = qEnvironmentVariable("VARNETTE_WINDOW_PROBE");
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (base.isEmpty() || !window)
        return;
    // The probe is a child of the window and is deleted with it.
    new WindowProbe(window, base);
}

WindowProbe::WindowProbe(QQuickWindow *window, const QString &base)
    : QObject(window)
    , m_window(window)
    , m_base(base)
    , m_until(qEnvironmentVariable("VARNETTE_WINDOW_PROBE_UNTIL").split(u'\n', Qt::SkipEmptyParts))
    , m_clicks(qEnvironmentVariable("VARNETTE_WINDOW_PROBE_CLICK").split(u'\n', Qt::SkipEmptyParts))
    , m_raise(qEnvironmentVariableIsSet("VARNETTE_WINDOW_PROBE_RAISE"))
{
    // frameSwapped fires on every frame; the flag lets only the first one schedule the sequence.
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(settleMs, this, m_raise ? &WindowProbe::lower : &WindowProbe::captureOnceShown);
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
    const QStringList texts = visibleTexts();
    // An empty list is satisfied at once, so without awaited texts the capture proceeds straight
    // away.
    const bool shown = std::all_of(m_until.begin(), m_until.end(), [&](const QString &wanted) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(wanted); });
    });
    // Polling at 100 ms up to 60000 ms gives at most 600 retries; when the limit is reached, the
    // probe goes on and captures whatever shows.
    if (!shown && m_waitedMs < limitMs) {
        m_waitedMs += pollMs;
        QTimer::singleShot(pollMs, this, &WindowProbe::captureOnceShown);
        return;
    }
    if (!m_clicks.isEmpty()) {
        // The ".first" capture happens only before the first click, not again before later ones.
        if (!std::exchange(m_clicked, true))
            capture(m_base + QStringLiteral(".first"));
        if (click(m_clicks.takeFirst())) {
            // After the last click, the final capture waits for the THEN texts; between clicks it
            // waits for nothing beyond the settle delay.
            m_until = m_clicks.isEmpty()
                ? qEnvironmentVariable("VARNETTE_WINDOW_PROBE_THEN").split(u'\n', Qt::SkipEmptyParts)
                : QStringList();
            m_waitedMs = 0;
            // What the click opens settles first (a pushed page is activated after its transition).
            QTimer::singleShot(settleMs, this, &WindowProbe::captureOnceShown);
            return;
        }
    }
    // Also reached when a click target is not found; any remaining clicks are dropped.
    capture(m_base);
    QCoreApplication::exit(0);
}

void WindowProbe::lower()
{
    if (!m_window)
        return;
    m_window->showMinimized();
    // A second small window takes activation, so the probed window is neither shown nor active
    // until something raises it.
    m_other = std::make_unique<QWindow>();
    m_other->resize(10, 10);
    m_other->show();
    m_other->requestActivate();
    QTimer::singleShot(200, this, [this] {
        // An empty marker file tells the test that it may now try to raise the window.
        QFile(m_base + QStringLiteral(".lowered")).open(QIODevice::WriteOnly);
        captureOnceRaised();
    });
}

void WindowProbe::captureOnceRaised()
{
    if (!m_window)
        return;
    constexpr int pollMs = 100;
    constexpr int limitMs = 20000;
    // The window counts as in front only when it is visible, not minimised and active at once.
    const bool front = m_window->isVisible() && !(m_window->windowStates() & Qt::WindowMinimized) && m_window->isActive();
    if (front) {
        QFile(m_base + QStringLiteral(".raised")).open(QIODevice::WriteOnly);
    } else if (m_waitedMs < limitMs) {
        m_waitedMs += pollMs;
        QTimer::singleShot(pollMs, this, &WindowProbe::captureOnceRaised);
        return;
    }
    // Reset so that waiting for texts gets its full minute, whether or not the raise was seen
    // within 20 s.
    m_waitedMs = 0;
    captureOnceShown();
}

bool WindowProbe::click(const QString &line)
{
    static const QString contextPrefix = QStringLiteral("context:");
    const bool context = line.startsWith(contextPrefix);
    const QString text = context ? line.mid(contextPrefix.size()) : line;
    // Popups live in the overlay, a sibling of the content item; an open one takes the click.
    QList<QQuickItem *> roots;
    // Overlay children come before the content item, so an open popup's button or text is found
    // first.
    if (QQuickItem *overlay = m_window->contentItem()->parentItem())
        for (QQuickItem *child : overlay->childItems())
            if (child != m_window->contentItem())
                roots << child;
    roots << m_window->contentItem();
    QQuickItem *target = nullptr;
    for (QQuickItem *root : std::as_const(roots))
        if (!target)
            target = findButton(root, text);
    // A button in any root beats a text in any root; texts are searched only when no button
    // matched.
    for (QQuickItem *root : std::as_const(roots))
        if (!target)
            target = findText(root, text);
    if (!target)
        return false;
    const Qt::MouseButton button = context ? Qt::RightButton : Qt::LeftButton;
    // Example: an item 100 by 40 placed at scene point (10, 20) is clicked at (60, 40).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    const QPointF global = m_window->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, button, button, Qt::NoModifier);
    // Press, then release, sent directly to the window, just as a real mouse would deliver them.
    QCoreApplication::sendEvent(m_window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &release);
    return true;
}

void WindowProbe::capture(const QString &base)
{
    if (!m_window)
        return;
    const QImage grab = m_window->grabWindow();
    grab.save(base + QStringLiteral(".png"));
    const QStringList texts = visibleTexts();
    QFile out(base + QStringLiteral(".txt"));
    // When the text file cannot be opened, it is skipped and the grab is kept.
    if (out.open(QIODevice::WriteOnly))
        out.write(texts.join(u'\n').toUtf8());
    out.close();
}
