#pragma once

#include "core/AppModel.h"

#include <QPointer>

// Holds one of the model's busy flags for a scope: set on entry, cleared on every way out,
// unless the model is gone by then.
class BusyFlag
{
public:
    using Setter = void (AppModel::*)(bool);
    BusyFlag(AppModel *model, Setter setter) : m_model(model), m_setter(setter) { (model->*setter)(true); }
    ~BusyFlag()
    {
        if (m_model)
            (m_model->*m_setter)(false);
    }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    QPointer<AppModel> m_model;
    Setter m_setter;
};
