#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// What the cloud inbox shows the user: the application model implements it, so the inbox never
// depends on the layers above it.
class InboxModel
{
public:
    virtual ~InboxModel() = default;

    virtual void setBindCode(const std::optional<QString> &v) = 0;
    virtual void setBindConfirmed(bool v) = 0;
    virtual void setInboxSyncError(const std::optional<QString> &v) = 0;
    virtual void setLastInboxSyncAt(const std::optional<QDateTime> &v) = 0;
    virtual void flash(const QString &text) = 0;
    // A success after saves: shown only when no save failure was told since the mark was taken.
    virtual quint64 saveFailuresTold() const = 0;
    virtual void flashSuccess(quint64 mark, const QString &text) = 0;

    // The object that dies with the model, so a suspended step can tell whether it is gone.
    virtual QObject *inboxModelObject() = 0;
};

// A model held across suspensions: null once the model's object is destroyed.
class GuardedInboxModel
{
public:
    explicit GuardedInboxModel(InboxModel *model)
        : m_model(model), m_object(model ? model->inboxModelObject() : nullptr)
    {}

    InboxModel *data() const { return m_object ? m_model : nullptr; }
    InboxModel *operator->() const { return data(); }
    explicit operator bool() const { return !m_object.isNull(); }

private:
    InboxModel *m_model;
    QPointer<QObject> m_object;
};
