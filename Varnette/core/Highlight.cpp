/*
 * Implements Highlight's setters. Each one overwrites its field and calls touched(), which marks
 * the highlight dirty in its store when one is attached and always emits changed().
 */
#include "core/Highlight.h"

#include "core/Store.h"

Highlight::Highlight(Values values, QObject *parent)
    : QObject(parent)
    , m_v(std::move(values))
{
}

QString Highlight::idText() const
{
    return m_v.id.toString(QUuid::WithoutBraces).toUpper();
}

void Highlight::touched()
{
    if (m_store)
        m_store->markDirty(this);
    emit changed();
}

void Highlight::setText(const QString &v) { m_v.text = v; touched(); }
void Highlight::setNote(const QString &v) { m_v.note = v; touched(); }
void Highlight::setColor(const QString &v) { m_v.color = v; touched(); }

// All four range values change together, so one call produces a single changed signal.
void Highlight::setRange(qint64 s, qint64 so, qint64 e, qint64 eo)
{
    m_v.s = s;
    m_v.so = so;
    m_v.e = e;
    m_v.eo = eo;
    touched();
}
