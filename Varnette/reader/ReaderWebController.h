#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QString>
#include <QUrl>
#include <optional>

class BridgeEndpoint;
class PageSchemeHandler;
class QJsonValue;
class QQmlWebChannel;

// Keeps one reader page in step with the screen: loads a page only when its text changes and
// sends highlights, font size, jumps and appearance as script calls. It knows no web view:
// ArticleWebView.qml carries out loadRequested/scriptRequested and reports finished loads.
class ReaderWebController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pageHtml READ pageHtml WRITE setPageHtml NOTIFY pageHtmlChanged)
    Q_PROPERTY(QString applyJson READ applyJson WRITE setApplyJson NOTIFY applyJsonChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(double restoreProgress READ restoreProgress WRITE setRestoreProgress NOTIFY restoreProgressChanged)
    Q_PROPERTY(QString jumpId READ jumpId WRITE setJumpId NOTIFY jumpIdChanged)
    Q_PROPERTY(int jumpSerial READ jumpSerial WRITE setJumpSerial NOTIFY jumpSerialChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageUrlChanged)
    Q_PROPERTY(bool scriptsEnabled READ scriptsEnabled CONSTANT)
    Q_PROPERTY(int scriptWorld READ scriptWorld CONSTANT)
    Q_PROPERTY(QQmlWebChannel *channel READ channel CONSTANT)

public:
    explicit ReaderWebController(QObject *parent = nullptr);
    ~ReaderWebController() override;

    // Where pages are published; the reader profile's server unless set (tests).
    void setPages(PageSchemeHandler *pages);

    QString pageHtml() const { return m_pageHtml; }
    void setPageHtml(const QString &v);
    QString applyJson() const { return m_applyJson; }
    void setApplyJson(const QString &v);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double v);
    double restoreProgress() const { return m_restoreProgress; }
    void setRestoreProgress(double v);
    QString jumpId() const { return m_jumpId; }
    void setJumpId(const QString &v);
    int jumpSerial() const { return m_jumpSerial; }
    void setJumpSerial(int v);
    bool dark() const { return m_dark; }
    void setDark(bool v);
    QUrl pageUrl() const { return m_pageUrl; }

    // Without the page script there is neither script nor channel: no traffic at all.
    static bool scriptsEnabled();
    // Every script of ours runs in this world, never in the page's.
    static int scriptWorld();
    // The view's channel with "hl" and "reader"; none without the page script.
    QQmlWebChannel *channel() const { return m_channel; }
    BridgeEndpoint *hlEndpoint() const { return m_hl; }
    BridgeEndpoint *readerEndpoint() const { return m_reader; }

    // The view finished loading url successfully; the finished-load calls follow once the new
    // document answers.
    Q_INVOKABLE void loadSucceeded(const QUrl &url);
    // A list call's result: logged and announced.
    Q_INVOKABLE void scriptFinished(const QString &logLabel, const QVariant &result);
    // Whether the view may follow a navigation. A clicked web link goes to the desktop browser.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame);
    // A page's request for a new window: web links open in the desktop browser, never in a view.
    Q_INVOKABLE void newWindowRequested(const QUrl &url);

    // The texts of the calls into the page.
    static QString probeCall();
    static QString probeLabel();
    static QString listCall(const QString &json);
    static QString fontCall(double size);
    static QString jumpCall(const QString &id);
    static QString restoreCall(double position);
    static QString schemeCall(bool dark);
    static bool isJumpId(const QString &id);

signals:
    void pageHtmlChanged();
    void applyJsonChanged();
    void fontSizeChanged();
    void restoreProgressChanged();
    void jumpIdChanged();
    void jumpSerialChanged();
    void darkChanged();
    void pageUrlChanged();

    // Load url in the view.
    void loadRequested(const QUrl &url);
    // Run code in the page's application world; a non-empty logLabel asks for scriptFinished().
    void scriptRequested(const QString &code, const QString &logLabel);
    void highlightMessage(const QString &action, const QString &text, double s, double so, double e, double eo);
    void progressReported(double value);
    // A list call came back (logLabel as sent with scriptRequested).
    void scriptCompleted(const QString &logLabel, const QVariant &result);

private:
    void queueUpdate();
    void update();
    void onHighlightBody(const QJsonValue &body);
    void onReaderBody(const QJsonValue &body);
    void probeAnswered(const QVariant &result);

    QString m_pageHtml;
    QString m_applyJson = QStringLiteral("[]");
    double m_fontSize = 17;
    double m_restoreProgress = 0;
    QString m_jumpId;
    int m_jumpSerial = 0;
    bool m_dark = false;

    std::optional<QString> m_lastHtml;
    QString m_lastApply = QStringLiteral("[]");
    int m_lastJumpSerial = 0;
    double m_lastFont = 0;
    bool m_lastDark = false;
    double m_pendingRestore = 0;
    QUrl m_pageUrl;
    bool m_loadHandled = false;
    bool m_pageReady = false;
    int m_probes = 0;
    bool m_updateQueued = false;

    QPointer<PageSchemeHandler> m_pages;
    BridgeEndpoint *m_hl = nullptr;
    BridgeEndpoint *m_reader = nullptr;
    QQmlWebChannel *m_channel = nullptr;
};
