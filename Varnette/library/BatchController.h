#pragma once

#include "app/AppModel.h"
#include "core/Store.h"
#include "export/ShareBox.h"
#include "library/BatchSelection.h"
#include "library/LibraryController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>


// The library's selection commands and batch operations: the selection switch, select all,
// delete and export of the selected articles, and the share sheet's box for exported files.
class BatchController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool batchBusy READ batchBusy NOTIFY batchBusyChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionStateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionStateChanged)
    Q_PROPERTY(bool allFilteredSelected READ allFilteredSelected NOTIFY selectionStateChanged)
    Q_PROPERTY(bool filteredEmpty READ filteredEmpty NOTIFY selectionStateChanged)
    Q_PROPERTY(bool hasShareBox READ hasShareBox NOTIFY shareBoxChanged)
    Q_PROPERTY(QList<QUrl> shareItems READ shareItems NOTIFY shareBoxChanged)
    // The library screen's selection and filtered list; set once from QML.
    Q_PROPERTY(LibraryController *library READ library WRITE setLibrary)
    Q_PROPERTY(AppModel *model READ model WRITE setModel)
    Q_PROPERTY(Store *store READ store WRITE setStore)

public:
    // Model and store come from QML.
    explicit BatchController(QObject *parent = nullptr);
    BatchController(AppModel *model, Store *store, QObject *parent = nullptr);
    ~BatchController() override;

    LibraryController *library() const { return m_library; }
    void setLibrary(LibraryController *library);
    // Not owned; call selectionStateMayHaveChanged() when the selection or the filtered list changes.
    void setSelection(BatchSelection *selection);
    BatchSelection *selection() const { return m_selection; }

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model) { m_model = model; }
    Store *store() const { return m_store; }
    void setStore(Store *store) { m_store = store; }

    bool batchBusy() const { return m_batchBusy; }
    bool selectionMode() const { return m_selectionMode; }
    int selectedCount() const { return m_selectedCount; }
    bool allFilteredSelected() const;
    bool filteredEmpty() const;
    std::optional<ShareBox> shareBox() const { return m_shareBox; }
    bool hasShareBox() const { return m_shareBox.has_value(); }
    QList<QUrl> shareItems() const { return m_shareBox ? m_shareBox->items() : QList<QUrl>{}; }

    // Leaving selection mode empties the selection.
    Q_INVOKABLE void toggleSelectionMode();
    Q_INVOKABLE void toggleSelectAll();
    // Start the batch and return at once; the outcome is flashed on the message line.
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void exportSelected();
    // The share sheet was closed; the files stay where they are.
    Q_INVOKABLE void clearShareBox();

    QCoro::Task<> deleteSelectedAsync();
    QCoro::Task<> exportSelectedAsync();

    static QString exportMessage(qsizetype vault, qsizetype temporary);
    // Articles converted and written at once; the rest wait their turn.
    static constexpr int exportsInFlight = 8;

public slots:
    void selectionStateMayHaveChanged();

signals:
    void batchBusyChanged();
    void selectionStateChanged();
    void shareBoxChanged();

private:
    void setBatchBusy(bool v);
    void filteredListChanged();
    void finishBatch();

    QPointer<AppModel> m_model;
    QPointer<Store> m_store;
    BatchSelection *m_selection = nullptr;
    QPointer<LibraryController> m_library;
    std::unique_ptr<BatchSelection> m_librarySelection;
    bool m_filteredCheckQueued = false;
    bool m_batchBusy = false;
    bool m_selectionMode = false;
    int m_selectedCount = 0;
    bool m_allFilteredSelected = false;
    bool m_filteredEmpty = true;
    std::optional<ShareBox> m_shareBox;
};
