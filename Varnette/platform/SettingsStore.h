#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

// Stand-in for the user-defaults store: the app's QSettings, or a named suite on its own file.
// Values written by one process come back as text in the next, so reads are typed and tolerant.
class SettingsStore
{
public:
    // The application's own settings (~/.config/tolk/varnette.conf).
    SettingsStore();
    // A named suite on its own file.
    explicit SettingsStore(const QString &filePath);

    static SettingsStore &standard();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // False when the file could not be written: the values then live in this process only.
    bool sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
