#pragma once

#include <QList>
#include <QMetaType>
#include <QUrl>
#include <QUuid>

// What the share dialog shows: file or link URLs. Each box gets a fresh id, so setting a new box
// presents the dialog anew even with the same items.
class ShareBox
{
    Q_GADGET
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QList<QUrl> items READ items CONSTANT)

public:
    ShareBox() : ShareBox(QList<QUrl>{}) {}
    explicit ShareBox(QList<QUrl> items) : m_id(QUuid::createUuid()), m_items(std::move(items)) {}

    QUuid id() const { return m_id; }
    QList<QUrl> items() const { return m_items; }

    bool operator==(const ShareBox &other) const = default;

private:
    QUuid m_id;
    QList<QUrl> m_items;
};

Q_DECLARE_METATYPE(ShareBox)
