/*
 * Decides the compact or regular size class from a width pushed in through setWidth. settle, run
 * by the single-shot timer, commits a threshold crossing once the width stops changing.
 */
#include "library/LayoutClass.h"

LayoutClass::LayoutClass(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(150);
    connect(&m_timer, &QTimer::timeout, this, &LayoutClass::settle);
}

void LayoutClass::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    emit widthChanged();
    if (!m_known) {
        if (width <= 0)
            return;
        m_known = true;
        m_regular = isRegularWidth(width);
        emit knownChanged();
        if (m_regular)
            emit regularChanged();
        return;
    }
    // A crossing restarts the timer and coming back stops it: going from 800 to 650 and then to
    // 720 within the interval announces nothing.
    if (isRegularWidth(width) != m_regular)
        m_timer.start();
    else
        m_timer.stop();
}

void LayoutClass::setDebounce(int ms)
{
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    emit debounceChanged();
}

void LayoutClass::settle()
{
    const bool regular = isRegularWidth(m_width);
    if (regular == m_regular)
        return;
    m_regular = regular;
    emit regularChanged();
}
