#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The window's size class: regular from 700 logical px wide, compact below and while the width
// is unknown (0). The first non-zero width decides at once; later crossings of the threshold
// wait until the width has rested a moment, so a drag across it does not rebuild the column
// (and restart its tasks) more than once.
class LayoutClass : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(bool known READ known NOTIFY knownChanged)
    Q_PROPERTY(bool regular READ regular NOTIFY regularChanged)
    Q_PROPERTY(int debounce READ debounce WRITE setDebounce NOTIFY debounceChanged)

public:
    static constexpr qreal regularMinimumWidth = 700;

    explicit LayoutClass(QObject *parent = nullptr);

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    bool known() const { return m_known; }
    bool regular() const { return m_regular; }
    int debounce() const { return m_timer.interval(); }
    void setDebounce(int ms);

    static bool isRegularWidth(qreal width) { return width >= regularMinimumWidth; }

signals:
    void widthChanged();
    void knownChanged();
    void regularChanged();
    void debounceChanged();

private:
    void settle();

    qreal m_width = 0;
    bool m_known = false;
    bool m_regular = false;
    QTimer m_timer;
};
