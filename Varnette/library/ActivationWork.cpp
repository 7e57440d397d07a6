/*
 * Forwards the column's intake calls to the app's model, holding model and store as weak pointers
 * so that a destroyed one turns a call into nothing. The two queries answer false without a model.
 */
#include "library/ActivationWork.h"

#include "app/AppModel.h"
#include "core/Store.h"

AppModelActivationWork::AppModelActivationWork(AppModel *model, Store *store) : m_model(model), m_store(store) {}

// Each call copies the pointers first: this object may be gone when the awaited operation ends.
QCoro::Task<> AppModelActivationWork::importFromClipboard(QString text)
{
    const QPointer<AppModel> model = m_model;
    // m_store is read before the await, while this object is known to exist.
    if (model && m_store)
        co_await model->importFromClipboard(std::move(text), m_store);
}

QCoro::Task<> AppModelActivationWork::checkClipboard()
{
    const QPointer<AppModel> model = m_model;
    if (model)
        co_await model->checkClipboard();
}

QCoro::Task<> AppModelActivationWork::drainShareInbox()
{
    const QPointer<AppModel> model = m_model;
    if (model && m_store)
        co_await model->drainShareInbox(m_store);
}

QCoro::Task<> AppModelActivationWork::refreshInbox()
{
    const QPointer<AppModel> model = m_model;
    if (model && m_store)
        co_await model->refreshInbox(m_store);
}

bool AppModelActivationWork::refreshingInbox() const
{
    // False without a model, so the cycle then calls refreshInbox each round (which does nothing)
    // and waits the unbound interval.
    return m_model && m_model->refreshingInbox();
}

bool AppModelActivationWork::bindConfirmed() const
{
    return m_model && m_model->bindConfirmed();
}
