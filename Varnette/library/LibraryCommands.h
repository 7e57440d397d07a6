#pragma once

#include "app/AppModel.h"
#include "core/Store.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// The library's calls into the model: the toolbar's work buttons, which start the operation and
// return at once (it reports its own outcome and guards itself against a second start), and the
// capsule's tap.
class LibraryCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel *model READ model WRITE setModel)
    Q_PROPERTY(Store *store READ store WRITE setStore)

public:
    using QObject::QObject;

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model) { m_model = model; }
    Store *store() const { return m_store; }
    void setStore(Store *store) { m_store = store; }

    Q_INVOKABLE void tidyExport();
    Q_INVOKABLE void refreshInbox();
    Q_INVOKABLE void clearMessage();

private:
    QPointer<AppModel> m_model;
    QPointer<Store> m_store;
};
