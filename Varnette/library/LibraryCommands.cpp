/*
 * Forwards toolbar and message taps to the app model, and does nothing while the model, or the
 * store needed by the two work operations, is unset.
 */
#include "library/LibraryCommands.h"

void LibraryCommands::tidyExport()
{
    if (m_model && m_store)
        m_model->tidyExport(m_store);
}

void LibraryCommands::refreshInbox()
{
    if (m_model && m_store)
        m_model->requestInboxRefresh(m_store);
}

void LibraryCommands::clearMessage()
{
    if (m_model)
        m_model->clearMessage();
}
