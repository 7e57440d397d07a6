#pragma once

#include <QPointer>

// Holds one of an object's busy flags for a scope: set on entry, cleared on every way out,
// unless the object is gone by then.
template <typename Owner>
class BusyFlag
{
public:
    using Setter = void (Owner::*)(bool);
    BusyFlag(Owner *owner, Setter setter) : m_owner(owner), m_setter(setter) { (owner->*setter)(true); }
    ~BusyFlag()
    {
        if (m_owner)
            (m_owner->*m_setter)(false);
    }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    QPointer<Owner> m_owner;
    Setter m_setter;
};
