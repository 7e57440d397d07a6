#pragma once

#include <QByteArray>
#include <optional>

// AES-256-GCM with a 96-bit nonce, a 128-bit tag and no additional data.
namespace AesGcm {
inline constexpr int keySize = 32;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;

// Ciphertext followed by the tag; none when the key or nonce has the wrong size.
std::optional<QByteArray> seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext);
// The plaintext; none unless the tag authenticates ciphertext under key and nonce.
std::optional<QByteArray> open(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext, const QByteArray &tag);
// Bytes from the system's random source; none when it fails.
std::optional<QByteArray> randomBytes(int count);
} // namespace AesGcm
