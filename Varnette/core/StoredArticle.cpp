/*
 * Implements the article record: each setter stores its value, reports the field to the owning
 * Store through touched(), then emits its notify signal. The two bodies are read lazily: a record
 * built with LoadedRow starts with both marked unloaded, and the first htmlContent() or
 * textContent() call asks Store::loadBody and caches the answer in a Bodies block that is
 * allocated only when a body exists. A failed read leaves the body unloaded and flags it
 * unreadable, so the next call tries again. Setting a body marks it loaded and readable, so later
 * reads return that value, not the file's.
 */
#include "core/StoredArticle.h"

#include "core/Store.h"
#include "platform/Clock.h"

// Body flags default to loaded, so a new record never asks the store for a body; createdAt takes
// the current clock.
StoredArticle::StoredArticle(qint64 id, const QString &url, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_url(url)
    , m_createdAt(currentTimestamp())
{
}

// Both bodies start unloaded so that the first read fetches them from the store; the loader fills
// every other column.
StoredArticle::StoredArticle(LoadedRow, qint64 id)
    : m_id(id)
    , m_htmlLoaded(false)
    , m_textLoaded(false)
{
}

QString StoredArticle::currentTimestamp()
{
    // QDateTime::toString ignores the locale: ASCII digits and the Gregorian calendar keep the
    // text sortable whatever the user's locale.
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QString> StoredArticle::htmlContent() const
{
    // Only a record in a store with the body not yet loaded asks. An empty outer optional means
    // the read failed: the body stays unloaded and is marked unreadable, so the next call retries.
    // An empty inner optional means no body, which is cached as loaded.
    if (!m_htmlLoaded && m_store) {
        auto body = m_store->loadBody(m_id, HtmlContent);
        m_htmlUnreadable = !body;
        if (body) {
            holdBody(HtmlContent, *body);
            m_htmlLoaded = true;
        }
    }
    return heldBody(HtmlContent);
}

std::optional<QString> StoredArticle::textContent() const
{
    if (!m_textLoaded && m_store) {
        auto body = m_store->loadBody(m_id, TextContent);
        m_textUnreadable = !body;
        if (body) {
            holdBody(TextContent, *body);
            m_textLoaded = true;
        }
    }
    return heldBody(TextContent);
}

const std::optional<QString> &StoredArticle::heldBody(Field field) const
{
    // A shared empty value lets a reference be returned when no Bodies block exists.
    static const std::optional<QString> none;
    if (!m_bodies)
        return none;
    return field == HtmlContent ? m_bodies->html : m_bodies->text;
}

void StoredArticle::holdBody(Field field, const std::optional<QString> &body) const
{
    // Holding no body on a record without a block allocates nothing, so absent bodies cost no
    // memory; once made, the block stays even if both bodies later become empty.
    if (!m_bodies) {
        if (!body)
            return;
        m_bodies = std::make_unique<Bodies>();
    }
    (field == HtmlContent ? m_bodies->html : m_bodies->text) = body;
}

void StoredArticle::touched(Field field)
{
    // A record outside a store records no change; its setters still update the value and emit.
    if (m_store)
        m_store->markDirty(this, field);
}

// Every write notifies, an equal value too, as the record observers expect.
void StoredArticle::setUrl(const QString &v) { m_url = v; touched(Url); emit urlChanged(); }
void StoredArticle::setTitle(const QString &v) { m_title = v; touched(Title); emit titleChanged(); }
void StoredArticle::setDigest(const QString &v) { m_digest = v; touched(Digest); emit digestChanged(); }
void StoredArticle::setAccount(const QString &v) { m_account = v; touched(Account); emit accountChanged(); }
void StoredArticle::setCover(const QString &v) { m_cover = v; touched(Cover); emit coverChanged(); }
void StoredArticle::setCategory(const QString &v) { m_category = v; touched(Category); emit categoryChanged(); }
void StoredArticle::setStatus(const QString &v) { m_status = v; touched(Status); emit statusChanged(); }
void StoredArticle::setErrorMessage(const QString &v) { m_errorMessage = v; touched(ErrorMessage); emit errorMessageChanged(); }
void StoredArticle::setCreatedAt(const QString &v) { m_createdAt = v; touched(CreatedAt); emit createdAtChanged(); }
void StoredArticle::setPublishTime(const QString &v) { m_publishTime = v; touched(PublishTime); emit publishTimeChanged(); }
void StoredArticle::setUpdatedAt(double v) { m_updatedAt = v; touched(UpdatedAt); emit updatedAtChanged(); }

void StoredArticle::setHtmlContent(const std::optional<QString> &v)
{
    // Marking the body loaded stops a later lazy read from replacing the new value with the
    // file's, and clears an earlier read failure.
    holdBody(HtmlContent, v);
    m_htmlLoaded = true;
    m_htmlUnreadable = false;
    touched(HtmlContent);
    emit htmlContentChanged();
}

void StoredArticle::setTextContent(const std::optional<QString> &v)
{
    holdBody(TextContent, v);
    m_textLoaded = true;
    m_textUnreadable = false;
    touched(TextContent);
    emit textContentChanged();
}

void StoredArticle::setReadProgress(std::optional<double> v)
{
    m_readProgress = v;
    touched(ReadProgress);
    emit readProgressChanged();
}

void StoredArticle::setReadAt(const std::optional<QDateTime> &v)
{
    m_readAt = v;
    touched(ReadAt);
    emit readAtChanged();
}
