#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class Store;
class StoredArticle;

// The settings sheet's state and actions for one presentation of the sheet: the sheet makes a new
// controller each time it opens, so it starts from the initial values. Work started here (grant,
// export, import, inbox operations) runs on after the controller is gone; only its lines stop.
class SettingsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(Store *context READ context WRITE setContext NOTIFY contextChanged)
    Q_MOC_INCLUDE("core/Store.h")
    Q_MOC_INCLUDE("app/AppModel.h")

    // Vault folder
    Q_PROPERTY(bool pickingFolder READ pickingFolder NOTIFY pickingFolderChanged)
    Q_PROPERTY(bool vaultBusy READ vaultBusy NOTIFY vaultBusyChanged)
    Q_PROPERTY(QString vaultError READ vaultError NOTIFY vaultErrorChanged)
    Q_PROPERTY(QString vaultSuccess READ vaultSuccess NOTIFY vaultSuccessChanged)
    Q_PROPERTY(QString vaultName READ vaultName NOTIFY vaultNameChanged)
    Q_PROPERTY(QString folderButtonText READ folderButtonText NOTIFY vaultNameChanged)
    Q_PROPERTY(QString folderAccessibleName READ folderAccessibleName NOTIFY vaultNameChanged)
    Q_PROPERTY(QUrl pickerStartFolder READ pickerStartFolder NOTIFY vaultNameChanged)

    // Export of all articles
    Q_PROPERTY(int articleCount READ articleCount NOTIFY articleCountChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportProgressChanged)
    Q_PROPERTY(QString exportInfo READ exportInfo NOTIFY exportInfoChanged)
    Q_PROPERTY(QString exportResult READ exportResult NOTIFY exportResultChanged)
    Q_PROPERTY(QString exportButtonText READ exportButtonText NOTIFY exportButtonTextChanged)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY exportEnabledChanged)

    // Clipboard import
    Q_PROPERTY(bool importBusy READ importBusy NOTIFY importBusyChanged)

    // Binding section
    Q_PROPERTY(BindState bindState READ bindState NOTIFY bindStateChanged)
    Q_PROPERTY(QString bindCode READ bindCode NOTIFY bindCodeChanged)
    Q_PROPERTY(QString syncError READ syncError NOTIFY syncErrorChanged)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY lastSyncTextChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString syncButtonText READ syncButtonText NOTIFY refreshingChanged)
    Q_PROPERTY(QString resyncButtonText READ resyncButtonText NOTIFY refreshingChanged)
    Q_PROPERTY(bool confirmingResync READ confirmingResync NOTIFY confirmingResyncChanged)
    Q_PROPERTY(QString noEndpointText READ noEndpointText CONSTANT)
    Q_PROPERTY(QString bindFooter READ bindFooter NOTIFY bindStateChanged)

    Q_PROPERTY(QString version READ version CONSTANT)

public:
    // NoEndpoint: not bound, and no cloud-function endpoint to bind through.
    enum BindState { Bound, ShowingCode, GeneratingCode, NoEndpoint };
    Q_ENUM(BindState)

    explicit SettingsController(QObject *parent = nullptr);

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);
    Store *context() const { return m_context; }
    void setContext(Store *context);

    bool pickingFolder() const { return m_pickingFolder; }
    bool vaultBusy() const { return m_vaultBusy; }
    QString vaultError() const { return m_vaultError; }
    QString vaultSuccess() const { return m_vaultSuccess; }
    QString vaultName() const { return m_vaultName; }
    QString folderButtonText() const;
    QString folderAccessibleName() const;
    // Where the folder dialog opens: the granted folder, else the home folder.
    QUrl pickerStartFolder() const;

    int articleCount() const { return m_articleCount; }
    bool exporting() const { return m_exporting; }
    double exportProgress() const { return m_exportProgress; }
    QString exportInfo() const { return m_exportInfo; }
    QString exportResult() const { return m_exportResult; }
    QString exportButtonText() const;
    bool exportEnabled() const;

    bool importBusy() const { return m_importBusy; }

    BindState bindState() const { return m_bindState; }
    QString bindCode() const;
    QString syncError() const;
    QString lastSyncText() const;
    bool refreshing() const;
    QString syncButtonText() const;
    QString resyncButtonText() const;
    bool confirmingResync() const { return m_confirmingResync; }
    // What the binding section says without an endpoint, naming the settings file to set it in.
    static QString noEndpointText();
    // The section's footnote: how to bind; empty without an endpoint, where nothing can be sent.
    QString bindFooter() const;

    static QString version() { return QStringLiteral("1.0"); }

    // The folder's name as the sheet shows it; empty for no folder.
    static QString folderName(const std::optional<QString> &path);

    Q_INVOKABLE void refreshVaultName();
    Q_INVOKABLE void pickFolder();
    Q_INVOKABLE void cancelPicking();
    Q_INVOKABLE void handlePickedFolder(const QUrl &folder);
    Q_INVOKABLE void exportAll();
    Q_INVOKABLE void importFromClipboard();

    Q_INVOKABLE void startBindingIfNeeded();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void retryBindCode();
    Q_INVOKABLE void regenerateBindCode();
    Q_INVOKABLE void copyBindCode();
    Q_INVOKABLE void requestResync();
    Q_INVOKABLE void confirmResync();
    Q_INVOKABLE void cancelResync();

signals:
    void modelChanged();
    void contextChanged();
    void pickingFolderChanged();
    void vaultBusyChanged();
    void vaultErrorChanged();
    void vaultSuccessChanged();
    void vaultNameChanged();
    void articleCountChanged();
    void exportingChanged();
    void exportProgressChanged();
    void exportInfoChanged();
    void exportResultChanged();
    void exportButtonTextChanged();
    void exportEnabledChanged();
    void importBusyChanged();
    void bindStateChanged();
    void bindCodeChanged();
    void syncErrorChanged();
    void lastSyncTextChanged();
    void refreshingChanged();
    void confirmingResyncChanged();

private:
    QCoro::Task<> saveVaultFolder(QString path);
    QCoro::Task<> runExportAll(QList<QPointer<StoredArticle>> snapshot);
    QCoro::Task<> runClipboardImport(QString text);
    void startRefresh();
    void startRequestedRefresh(); // a press: says so when there is no endpoint

    void setPickingFolder(bool v);
    void setVaultBusy(bool v);
    void setVaultError(const QString &v);
    void setVaultSuccess(const QString &v);
    void setVaultName(const QString &v);
    void setExporting(bool v);
    void setExportProgress(double v);
    void setExportInfo(const QString &v);
    void setExportResult(const QString &v);
    void setImportBusy(bool v);
    void setConfirmingResync(bool v);
    void updateArticleCount();
    void updateBindState();
    // Emits the export button's signals when its text or enabled state moved.
    void updateExportButton();

    QPointer<AppModel> m_model;
    QPointer<Store> m_context;
    QMetaObject::Connection m_insertConnection;
    QMetaObject::Connection m_removeConnection;

    bool m_pickingFolder = false;
    bool m_vaultBusy = false;
    QString m_vaultError;
    QString m_vaultSuccess;
    QString m_vaultName;
    int m_articleCount = 0;
    bool m_exporting = false;
    double m_exportProgress = 0;
    QString m_exportInfo;
    QString m_exportResult;
    QString m_lastExportButtonText;
    bool m_lastExportEnabled = false;
    bool m_importBusy = false;
    BindState m_bindState = GeneratingCode;
    bool m_confirmingResync = false;
};
