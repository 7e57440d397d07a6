/*
 * Wraps one QSettings behind typed reads that return optionals. Each getter fetches the raw
 * QVariant and returns none for a missing key or for a value that does not fit the type, rather
 * than a default. The default constructor uses the application's standard QSettings location, and
 * the path constructor uses an INI file. Writes go through set() and remove() and reach the disk
 * on sync().
 */
#include "platform/SettingsStore.h"

#include <cmath>

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>())
{
}

SettingsStore::SettingsStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

SettingsStore &SettingsStore::standard()
{
    // One shared instance, built on the first call and kept for the whole process.
    static SettingsStore store;
    return store;
}

bool SettingsStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant SettingsStore::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    // Byte arrays are refused so that binary data is never handed out as text. A stored number 5
    // comes back as "5".
    if (v.canConvert<QString>() && v.metaType().id() != QMetaType::QByteArray)
        return v.toString();
    return std::nullopt;
}

std::optional<double> SettingsStore::number(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text such as "abc" fails to convert, and "inf" or "nan" converts but is not finite. Both
    // give none.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> SettingsStore::integer(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const int type = v.metaType().id();
    // Native integer types are returned as they are. Text, doubles and other types go through the
    // strict text parse below.
    if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt)
        return v.toLongLong();
    // QVariant's own text conversion truncates "1.5" to 1: parse the text strictly.
    const QString text = v.toString().trimmed();
    const qint64 i = text.toLongLong(&ok);
    if (ok)
        return i;
    // Written as a double by someone else: accept whole numbers only.
    const double d = text.toDouble(&ok);
    // "3.0" gives 3 and "1.5" gives none. The bound stays below the qint64 maximum (about
    // 9.22e18), so the cast cannot overflow.
    if (ok && std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
        return static_cast<qint64>(d);
    return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString();
    // Matches are exact and lowercase only, so "True" or "yes" gives none.
    if (s == QLatin1String("true") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    // Only a real byte array counts. Text stored under the key is not converted.
    if (!v.isValid() || v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void SettingsStore::set(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

void SettingsStore::remove(const QString &key)
{
    m_settings->remove(key);
}

bool SettingsStore::sync()
{
    m_settings->sync();
    // Checks the status after the write, so the result reflects this sync attempt.
    return m_settings->status() == QSettings::NoError;
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}
