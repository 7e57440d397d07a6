#pragma once

#include <QList>
#include <QtGlobal>

// The library screen's selection as the toolbar and the batch operations use it.
class BatchSelection
{
public:
    virtual ~BatchSelection() = default;
    // The whole selection, also ids that the filter hides; no particular order.
    virtual QList<qint64> selectedIds() const = 0;
    // The filtered and searched list, in list order.
    virtual QList<qint64> filteredIds() const = 0;
    virtual void insertIds(const QList<qint64> &ids) = 0;
    virtual void clearSelection() = 0;
    virtual bool selectionMode() const = 0;
    virtual void setSelectionMode(bool on) = 0;
};
