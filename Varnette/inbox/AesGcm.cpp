/*
 * Wraps OpenSSL's EVP interface for AES-256-GCM with fixed key, nonce and tag sizes. seal and open
 * each check argument sizes, build a fresh cipher context that the unique_ptr frees on every
 * return path, and turn any OpenSSL failure into an empty optional. seal returns the tag appended
 * to the ciphertext, while open takes the tag separately and returns plaintext only after the
 * final step accepts it. randomBytes draws from OpenSSL's generator.
 */
#include "inbox/AesGcm.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Presents a byte array's storage as the unsigned bytes OpenSSL expects; the const overload serves
// inputs, the other the output buffers.
auto bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}
auto bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}
} // namespace

std::optional<QByteArray> AesGcm::seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    // Refused up front because the init calls read exactly keySize and nonceSize bytes through
    // these pointers.
    if (key.size() != keySize || nonce.size() != nonceSize)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Cipher first, then the nonce length, then key and nonce: the length must be set before the
    // nonce is loaded.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    // GCM ciphertext is as long as the plaintext, so this holds it plus the tag written behind it.
    QByteArray out(plaintext.size() + tagSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext), int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &finalLength) != 1)
        return std::nullopt;
    const int cipherLength = length + finalLength;
    // The tag exists only after the final step; for 5 plaintext bytes the result is 5 + 16 = 21
    // bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, bytes(out) + cipherLength) != 1)
        return std::nullopt;
    out.resize(cipherLength + tagSize);
    return out;
}

std::optional<QByteArray> AesGcm::open(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext, const QByteArray &tag)
{
    if (key.size() != keySize || nonce.size() != nonceSize || tag.size() != tagSize)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    QByteArray out(ciphertext.size() + 16, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    QByteArray expectedTag = tag; // the control call takes a non-const pointer
    // The expected tag goes in after the data and before the final step, where a mismatch makes
    // the call fail.
    if (EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(ciphertext), int(ciphertext.size())) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(expectedTag)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &finalLength) != 1) {
        // Output of a message that failed authentication is wiped before it is released.
        OPENSSL_cleanse(bytes(out), size_t(out.size()));
        return std::nullopt;
    }
    out.resize(length + finalLength);
    return out;
}

std::optional<QByteArray> AesGcm::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // A count of zero returns an empty array without calling the generator.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1)
        return std::nullopt;
    return out;
}
