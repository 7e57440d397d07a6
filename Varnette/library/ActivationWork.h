#pragma once

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class AppModel;
class Store;

// The intake operations that the library column's start-up and activation tasks call.
class ActivationWork
{
public:
    virtual ~ActivationWork() = default;
    virtual QCoro::Task<> importFromClipboard(QString text) = 0;
    virtual QCoro::Task<> checkClipboard() = 0;
    virtual QCoro::Task<> drainShareInbox() = 0;
    // One refresh of the cloud inbox under the model's refreshingInbox flag.
    virtual QCoro::Task<> refreshInbox() = 0;
    virtual bool refreshingInbox() const = 0;
    virtual bool bindConfirmed() const = 0;
};

// The app's model and store; a gone model or store makes every call do nothing.
class AppModelActivationWork : public ActivationWork
{
public:
    AppModelActivationWork(AppModel *model, Store *store);
    QCoro::Task<> importFromClipboard(QString text) override;
    QCoro::Task<> checkClipboard() override;
    QCoro::Task<> drainShareInbox() override;
    QCoro::Task<> refreshInbox() override;
    bool refreshingInbox() const override;
    bool bindConfirmed() const override;

private:
    QPointer<AppModel> m_model;
    QPointer<Store> m_store;
};
