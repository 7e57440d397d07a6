#pragma once

#include "app/AppModel.h"
#include "core/Store.h"
#include "reader/HighlightListModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Highlight;
class StoredArticle;

// The rules of the reader screen for one article: which view shows, the load task, the reading
// position, the font size, the category, the highlights and notes, and the exports. The QML page
// lays it out and forwards input.
class ArticleDetailController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel *appModel READ appModel WRITE setAppModel NOTIFY servicesChanged)
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY servicesChanged)
    // QML numbers carry ids exactly up to 2^53, far beyond any local id.
    Q_PROPERTY(double articleId READ articleIdValue WRITE setArticleIdValue NOTIFY articleIdChanged)
    Q_PROPERTY(ViewState viewState READ viewState NOTIFY viewStateChanged)
    Q_PROPERTY(QString category READ category NOTIFY articleChanged)
    Q_PROPERTY(QStringList categoryChoices READ categoryChoices NOTIFY categoryChoicesChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY articleChanged)
    Q_PROPERTY(QString link READ link NOTIFY articleChanged)
    Q_PROPERTY(bool linkParses READ linkParses NOTIFY articleChanged)
    Q_PROPERTY(QString pageHtml READ pageHtml NOTIFY pageHtmlChanged)
    Q_PROPERTY(double restoreProgress READ restoreProgress NOTIFY restoreProgressChanged)
    Q_PROPERTY(double liveProgress READ liveProgress NOTIFY liveProgressChanged)
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY liveProgressChanged)
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY liveProgressChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontSizeText READ fontSizeText NOTIFY fontSizeChanged)
    Q_PROPERTY(HighlightListModel *highlights READ highlights CONSTANT)
    Q_PROPERTY(QString highlightsJson READ highlightsJson NOTIFY highlightsJsonChanged)
    Q_PROPERTY(QString jumpId READ jumpId NOTIFY jumpRequested)
    Q_PROPERTY(int jumpSerial READ jumpSerial NOTIFY jumpRequested)
    Q_PROPERTY(bool showNotes READ showNotes WRITE setShowNotes NOTIFY showNotesChanged)
    Q_PROPERTY(bool editingNote READ editingNote NOTIFY editingNoteChanged)
    Q_PROPERTY(QString editingText READ editingText NOTIFY editingNoteChanged)
    Q_PROPERTY(QString noteText READ noteText NOTIFY editingNoteChanged)
    Q_PROPERTY(bool mdBusy READ mdBusy NOTIFY mdBusyChanged)
    Q_PROPERTY(bool pdfBusy READ pdfBusy NOTIFY pdfBusyChanged)
    Q_PROPERTY(QString exportFeedback READ exportFeedback NOTIFY exportFeedbackChanged)
    Q_PROPERTY(bool showExportFeedback READ showExportFeedback NOTIFY exportFeedbackChanged)
    Q_PROPERTY(bool hasPendingShare READ hasPendingShare NOTIFY exportFeedbackChanged)
    Q_PROPERTY(QUrl shareUrl READ shareUrl NOTIFY shareUrlChanged)

public:
    // Damaged: the stored body cannot be read; nothing fetches over it.
    enum ViewState { Missing, Pending, Failed, Reader, Damaged };
    Q_ENUM(ViewState)

    static inline const QString fontSizeKey = QStringLiteral("readerFontSize");
    static constexpr double defaultFontSize = 17;
    static constexpr double minFontSize = 13;
    static constexpr double maxFontSize = 24;
    static constexpr int maxHighlights = 500;
    static inline const QString damagedText = QStringLiteral("本地副本已损坏，无法读取正文");

    explicit ArticleDetailController(QObject *parent = nullptr);
    ~ArticleDetailController() override;

    // The application model and the store to work in.
    void setServices(AppModel *model, Store *context);
    AppModel *appModel() const { return m_model; }
    void setAppModel(AppModel *model);
    Store *store() const { return m_context; }
    void setStore(Store *store);

    // Rounded half away from zero, then clamped to 0…100.
    static int percentFor(double progress);
    // Absent, zero, negative or not finite: the default; otherwise clamped to the slider's range.
    static double startFontSize(std::optional<double> stored);
    // The Markdown name with ".pdf" for each ".md", cut to fit a 255-byte file name.
    static QString pdfFileName(qint64 id, const QString &title);
    // A link "parses" when it is a valid URL with a scheme.
    static bool parsesAsUrl(const QString &link);

    qint64 articleId() const { return m_articleId; }
    void setArticleId(qint64 id);
    double articleIdValue() const { return double(m_articleId); }
    void setArticleIdValue(double id) { setArticleId(qint64(id)); }
    ViewState viewState() const { return m_viewState; }
    QString category() const;
    QStringList categoryChoices() const;
    QString failureText() const;
    QString link() const;
    bool linkParses() const { return parsesAsUrl(link()); }
    QString pageHtml() const { return m_pageHtml; }
    double restoreProgress() const;
    double liveProgress() const { return m_liveProgress; }
    int progressPercent() const { return percentFor(m_liveProgress); }
    double progressFraction() const;
    double fontSize() const { return m_fontSize; }
    QString fontSizeText() const;
    HighlightListModel *highlights() const { return m_highlights; }
    QString highlightsJson() const { return m_highlightsJson; }
    QString jumpId() const { return m_jumpId; }
    int jumpSerial() const { return m_jumpSerial; }
    bool showNotes() const { return m_showNotes; }
    void setShowNotes(bool v);
    bool editingNote() const { return !m_editing.isNull(); }
    QString editingText() const;
    QString noteText() const { return m_noteText; }
    bool mdBusy() const { return m_mdBusy; }
    bool pdfBusy() const { return m_pdfBusy; }
    QString exportFeedback() const { return m_exportFeedback; }
    bool showExportFeedback() const { return m_showExportFeedback; }
    bool hasPendingShare() const { return !m_pendingShare.isEmpty(); }
    QUrl shareUrl() const { return m_shareUrl; }

    // Screen shown / left.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void refresh(); // 刷新: fetch a pending article
    Q_INVOKABLE void retry();   // 重试: fetch a failed one again
    Q_INVOKABLE void chooseCategory(const QString &name);
    Q_INVOKABLE void commitNewCategory(const QString &name);
    Q_INVOKABLE void reportProgress(double value);
    // A move of the size slider by the user: the one place the size is stored.
    Q_INVOKABLE void userSetFontSize(double size);

    Q_INVOKABLE void handleSelection(const QString &action, const QString &text, double s, double so, double e, double eo);
    Q_INVOKABLE void refreshHighlights();
    Q_INVOKABLE void setColor(const QString &highlightId, const QString &color);
    Q_INVOKABLE void jump(const QString &highlightId);
    Q_INVOKABLE void deleteHighlight(const QString &highlightId);
    Q_INVOKABLE void editNote(const QString &highlightId);
    Q_INVOKABLE void saveNote(const QString &text);
    Q_INVOKABLE void cancelNote();

    Q_INVOKABLE void exportMarkdown();
    Q_INVOKABLE void exportPDF();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void shareLink();
    Q_INVOKABLE void openInBrowser();
    // The export alert's buttons: "打开分享面板" (accept) and "好"/"取消" (dismiss).
    Q_INVOKABLE void acceptPendingShare();
    Q_INVOKABLE void dismissExportFeedback();
    Q_INVOKABLE void clearShare();

    // For tests: the running exports, awaitable.
    QCoro::Task<> exportMarkdownAsync();
    QCoro::Task<> exportPDFAsync();

signals:
    void servicesChanged();
    void articleIdChanged();
    void viewStateChanged();
    void articleChanged();
    void categoryChoicesChanged();
    void pageHtmlChanged();
    void restoreProgressChanged();
    void liveProgressChanged();
    void fontSizeChanged();
    void highlightsJsonChanged();
    void jumpRequested();
    void showNotesChanged();
    void editingNoteChanged();
    void mdBusyChanged();
    void pdfBusyChanged();
    void exportFeedbackChanged();
    void shareUrlChanged();
    // The load task finished a run (tests wait on it).
    void loadTaskFinished();

private:
    AppModel *model();
    Store *context();
    StoredArticle *article();
    void attach(StoredArticle *article);
    void shown();
    void update();
    void onStatusChanged();
    void startLoadTask();
    QCoro::Task<> loadTask(quint64 generation);
    Highlight *findHighlight(const QString &highlightId) const;
    void setLiveProgress(double v);
    void setMdBusy(bool v);
    void setPdfBusy(bool v);
    void showFeedback(const QString &text, const QUrl &pendingShare = {});
    void setShareUrl(const QUrl &url);
    // A failure shows on the message line; the changes stay pending for the next save.
    void saveChanges();
    void reportSaveFailures();

    QPointer<AppModel> m_model;
    QPointer<Store> m_context;
    qint64 m_articleId = 0;
    QPointer<StoredArticle> m_article;
    QMetaObject::Connection m_storeRemoved;
    QMetaObject::Connection m_storeInserted;
    ViewState m_viewState = Missing;
    QString m_lastStatus;
    QString m_shownCategory;
    bool m_shown = false;
    quint64 m_loadGeneration = 0;
    QString m_pageHtml;
    double m_liveProgress = 0;
    std::optional<QDateTime> m_lastProgressSave;
    double m_fontSize = defaultFontSize;
    HighlightListModel *m_highlights;
    QString m_highlightsJson = QStringLiteral("[]");
    QString m_jumpId;
    int m_jumpSerial = 0;
    bool m_showNotes = false;
    QPointer<Highlight> m_editing;
    QString m_noteText;
    bool m_mdBusy = false;
    bool m_pdfBusy = false;
    QString m_exportFeedback;
    bool m_showExportFeedback = false;
    QUrl m_pendingShare;
    QUrl m_shareUrl;
};
