/*
 * Enciphers and deciphers algorithm descriptions with AES-256-GCM through OpenSSL's EVP interface.
 * Encryption joins magic, nonce, body and tag into one array; decryption cuts the same pieces out
 * by their fixed sizes, so the size constants define the file format for both directions. The two
 * functions keep no state between calls, and each leaves its output empty on failure.
 */
#include <algorithm/AlgorithmCipher.h>

#include <commonconfig/StoredPassword.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// The array has nine bytes with its terminating zero; kMagicSize leaves that zero out of the file.
constexpr char kMagic[] = "VXALGENC";
constexpr int kMagicSize = 8;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char* bytes(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// data() detaches a shared array first, so OpenSSL writes into this array's own buffer and not
// into a copy's.
unsigned char* bytes(QByteArray& a)
{
    return reinterpret_cast<unsigned char*>(a.data());
}

bool keyUsable(const QByteArray& key, QString& error)
{
    if (key.size() == kKeySize)
        return true;
    error = QStringLiteral("the key must have %1 bytes").arg(kKeySize);
    return false;
}

} // namespace

QByteArray defaultAlgorithmDescriptionKey()
{
    // Eight 32-bit words give the 32 key bytes. Changing one makes files enciphered under the
    // default unreadable.
    const quint32 words[8] = {0x5D3E88CDu, 0x60FB538Eu, 0x3F7FD50Au, 0x91AA37ADu,
                              0x8AC57E41u, 0x5C8A351Au, 0xB07EE574u, 0xDC0F5C7Eu};
    return assembleKey(words);
}

QByteArray algorithmDescriptionKey()
{
    return readKeySetting(QString::fromLatin1(kAlgorithmDescriptionKeySetting), defaultAlgorithmDescriptionKey());
}

int encryptAlgorithmDescription(const QByteArray& plain, const QByteArray& key, QByteArray& cipher, QString& error)
{
    error.clear();
    // The output is cleared before the input is read, so the two must be different objects.
    cipher.clear();
    if (!keyUsable(key, error))
        return -1;
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1) {
        error = QStringLiteral("no random nonce available");
        return -1;
    }
    const QByteArray magic(kMagic, kMagicSize);
    QByteArray body(plain.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    auto ctx = newContext();
    int len = 0;
    int total = 0;
    // The order matters: the cipher is chosen before the nonce length is set, and key and nonce
    // follow. An update with a null output feeds the magic in as authenticated data only. total
    // keeps the body length because the final call overwrites len.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(magic), kMagicSize) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(body), &len, bytes(plain), plain.size()) == 1
        && (total = len, EVP_EncryptFinal_ex(ctx.get(), bytes(body) + total, &len) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok) {
        error = QStringLiteral("the cipher failed");
        return -1;
    }
    body.resize(total + len);
    cipher = magic + nonce + body + tag;
    return 0;
}

int decryptAlgorithmDescription(const QByteArray& cipher, const QByteArray& key, QByteArray& plain, QString& error)
{
    error.clear();
    plain.clear();
    if (!keyUsable(key, error))
        return -1;
    // The smallest file has 8 + 12 + 16 = 36 bytes and an empty body; the check also keeps the
    // body length below from going negative.
    if (cipher.size() < kMagicSize + kNonceSize + kTagSize || !cipher.startsWith(QByteArray(kMagic, kMagicSize))) {
        error = QStringLiteral("not an enciphered algorithm description");
        return -1;
    }
    const QByteArray magic = cipher.left(kMagicSize);
    const QByteArray nonce = cipher.mid(kMagicSize, kNonceSize);
    const QByteArray body = cipher.mid(kMagicSize + kNonceSize, cipher.size() - kMagicSize - kNonceSize - kTagSize);
    QByteArray tag = cipher.right(kTagSize);
    QByteArray out(body.size(), '\0');
    auto ctx = newContext();
    int len = 0;
    int total = 0;
    // The tag must be set before the final call, which compares it.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(magic), kMagicSize) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(body), body.size()) == 1
        && (total = len, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1)
        && EVP_DecryptFinal_ex(ctx.get(), bytes(out) + total, &len) == 1;
    // The update has already written text that is not authenticated, so it is wiped and not handed
    // out. GCM cannot tell damage from a wrong key, hence the message names both.
    if (!ok) {
        out.fill('\0');
        error = QStringLiteral("the file is damaged or was enciphered with another key");
        return -1;
    }
    out.resize(total + len);
    plain = out;
    return 0;
}
