/*
 * Declares the article record that Store owns and edits: getters and Qt properties expose the
 * columns, setters go through the store's change tracking, and the store links and tracks each
 * record through m_store, m_persisted and m_dirty as a friend. The two bodies are not properties;
 * they are fetched on demand and can be unreadable, which bodyUnreadable() tells apart from
 * absent. readProgress and readAt are optional and reach property readers as an invalid QVariant
 * when empty.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class Store;

// One collected article. Light columns live in memory; the two bodies load on first read.
class StoredArticle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString digest READ digest NOTIFY digestChanged)
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY coverChanged)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString createdAt READ createdAt NOTIFY createdAtChanged)
    Q_PROPERTY(QString publishTime READ publishTime NOTIFY publishTimeChanged)
    Q_PROPERTY(double updatedAt READ updatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(QVariant readProgress READ readProgressVariant NOTIFY readProgressChanged)
    Q_PROPERTY(QVariant readAt READ readAtVariant NOTIFY readAtChanged)

public:
    // Column numbers, also the bit positions of the change mask.
    enum Field {
        // Id is 0, so bit n of m_dirty marks field n: Title is 2, giving mask value 4. FieldCount
        // is 16, which fits in the 32-bit mask; reordering changes both the column numbers and the
        // mask bits.
        Id, Url, Title, Digest, Account, Cover, Category, Status, ErrorMessage, CreatedAt,
        PublishTime, UpdatedAt, HtmlContent, TextContent, ReadProgress, ReadAt, FieldCount
    };
    Q_ENUM(Field)

    static inline const QString defaultCategory = QStringLiteral("未分类");

    // The record belongs to no store until Store::insert adopts it.
    StoredArticle(qint64 id, const QString &url, QObject *parent = nullptr);

    static QString currentTimestamp();

    qint64 id() const { return m_id; }
    QString url() const { return m_url; }
    QString title() const { return m_title; }
    QString digest() const { return m_digest; }
    QString account() const { return m_account; }
    QString cover() const { return m_cover; }
    QString category() const { return m_category; }
    QString status() const { return m_status; }
    QString errorMessage() const { return m_errorMessage; }
    QString createdAt() const { return m_createdAt; }
    QString publishTime() const { return m_publishTime; }
    double updatedAt() const { return m_updatedAt; }
    // Returns no value both for an absent body and for one whose read failed; bodyUnreadable()
    // tells which.
    std::optional<QString> htmlContent() const;
    std::optional<QString> textContent() const;
    std::optional<double> readProgress() const { return m_readProgress; }
    std::optional<QDateTime> readAt() const { return m_readAt; }

    void setUrl(const QString &v);
    void setTitle(const QString &v);
    void setDigest(const QString &v);
    void setAccount(const QString &v);
    void setCover(const QString &v);
    void setCategory(const QString &v);
    void setStatus(const QString &v);
    void setErrorMessage(const QString &v);
    void setCreatedAt(const QString &v);
    void setPublishTime(const QString &v);
    void setUpdatedAt(double v);
    void setHtmlContent(const std::optional<QString> &v);
    void setTextContent(const std::optional<QString> &v);
    void setReadProgress(std::optional<double> v);
    void setReadAt(const std::optional<QDateTime> &v);

    // True while a stored body could not be read (a damaged store): unknown, not absent.
    bool bodyUnreadable() const { return m_htmlUnreadable || m_textUnreadable; }

    // False once the record has been removed from its store (or was never in one).
    bool isLive() const { return m_store != nullptr; }
    Store *store() const { return m_store; }

    // An empty optional becomes an invalid QVariant, so the property reads as having no value
    // rather than zero.
    QVariant readProgressVariant() const { return m_readProgress ? QVariant(*m_readProgress) : QVariant(); }
    QVariant readAtVariant() const { return m_readAt ? QVariant(*m_readAt) : QVariant(); }

signals:
    void urlChanged();
    void titleChanged();
    void digestChanged();
    void accountChanged();
    void coverChanged();
    void categoryChanged();
    void statusChanged();
    void errorMessageChanged();
    void createdAtChanged();
    void publishTimeChanged();
    void updatedAtChanged();
    void htmlContentChanged();
    void textContentChanged();
    void readProgressChanged();
    void readAtChanged();

private:
    friend class Store;
    // A row read from the store: the loader fills every column, so no clock read here.
    struct LoadedRow {};
    StoredArticle(LoadedRow, qint64 id);
    void touched(Field field);

    qint64 m_id;
    QString m_url;
    QString m_title;
    QString m_digest;
    QString m_account;
    QString m_cover;
    QString m_category = defaultCategory;
    QString m_status = QStringLiteral("pending");
    QString m_errorMessage;
    QString m_createdAt;
    QString m_publishTime;
    double m_updatedAt = 0;
    // Most records of a large library never hold a body: the space for them comes on first use.
    struct Bodies
    {
        std::optional<QString> html;
        std::optional<QString> text;
    };
    const std::optional<QString> &heldBody(Field field) const;
    void holdBody(Field field, const std::optional<QString> &body) const;

    // Mutable because the const getters load bodies and cache them.
    mutable std::unique_ptr<Bodies> m_bodies;
    // True means nothing remains to fetch: new records start loaded, and only the LoadedRow
    // constructor sets these false.
    mutable bool m_htmlLoaded = true;
    mutable bool m_textLoaded = true;
    // Set when the store's read of that body failed; cleared by a successful read or by the
    // setter.
    mutable bool m_htmlUnreadable = false;
    mutable bool m_textUnreadable = false;
    std::optional<double> m_readProgress;
    std::optional<QDateTime> m_readAt;

    // Null both before the record is adopted and after its removal; isLive() reads it.
    Store *m_store = nullptr;
    bool m_persisted = false;
    // One bit per Field value, set through touched().
    quint32 m_dirty = 0;
};
