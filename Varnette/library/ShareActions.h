#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// What the share dialog does with its items: save a copy of a file, show its folder, copy a path
// or link, open a link in the browser.
class ShareActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum SaveResult { Saved, TargetExists, Failed };
    Q_ENUM(SaveResult)

    explicit ShareActions(QObject *parent = nullptr);

    Q_INVOKABLE bool isFile(const QUrl &item) const;
    // The file's name, or the link.
    Q_INVOKABLE QString displayName(const QUrl &item) const;
    // What the copy button puts on the clipboard: the file's path, or the link.
    Q_INVOKABLE QString clipboardText(const QUrl &item) const;
    Q_INVOKABLE bool canOpenInBrowser(const QUrl &item) const;
    // Where "save as" starts: the file's name in the documents folder when it exists, else in
    // the home folder. Looked up off the GUI thread; answered through saveTargetReady().
    Q_INVOKABLE void suggestTarget(const QUrl &file);

    Q_INVOKABLE void copyToClipboard(const QString &text);
    Q_INVOKABLE bool openInBrowser(const QUrl &link); // http and https only
    Q_INVOKABLE bool openContainingFolder(const QUrl &file);
    // Copies the file off the GUI thread and reports through saveFinished(); an existing target is
    // left alone (TargetExists) unless replace is set.
    Q_INVOKABLE void saveCopy(const QUrl &file, const QUrl &target, bool replace);

signals:
    void saveTargetReady(const QUrl &file, const QUrl &folder, const QUrl &target);
    void saveFinished(const QUrl &file, const QUrl &target, ShareActions::SaveResult result, const QString &error);

private:
    struct Outcome
    {
        SaveResult result = Failed;
        QString error;
    };
    static QString startFolder();
    static QCoro::Task<QString> findStartFolder();
    static Outcome copyFile(const QString &source, const QString &target, bool replace);
    static QCoro::Task<Outcome> copy(QString source, QString target, bool replace);
};
