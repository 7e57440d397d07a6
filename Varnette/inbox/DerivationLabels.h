#pragma once

#include <QString>

namespace CloudKitInbox {

// Each label is joined directly in front of a secret text and the UTF-8 bytes of the whole are
// hashed with SHA-256. The first three must equal the cloud function's own; the retired-key label
// names stored keychain items and must never change once an installation has used it.
inline const QString bindKeyLabel = QStringLiteral("bindkey:"); // + bind code in upper case
inline const QString claimProofLabel = QStringLiteral("proof:"); // + claim proof
inline const QString tagLabel = QStringLiteral("tag:"); // + user key
inline const QString retiredKeyLabel = QStringLiteral("retired:"); // + retired user key

} // namespace CloudKitInbox
