/*
 * Applies a block cipher to Qt byte arrays: padded encryption into a new array, decryption into a
 * new array, and decryption over the caller's own buffer. All three check the key length first,
 * because the cipher gets a bare pointer. The padding's length is not recorded, so whoever
 * deciphers must know where the real content ends.
 */
#include "BlockCipher.h"

#include <commonconfig/AesCipher.h>

#include <cstring>

namespace vx::calc {

QByteArray encipherPadded(const QByteArray& data, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize)
        return QByteArray();
    QByteArray plain = data;
    // With 16-byte blocks, 17 bytes leave rest 1 and get 15 zeros; 16 bytes leave rest 0 and get
    // no extra block.
    const int rest = plain.size() % AesCipher::kBlockSize;
    if (rest != 0)
        plain.append(QByteArray(AesCipher::kBlockSize - rest, '\0'));
    QByteArray out(plain.size(), '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    const bool done = cipher.encryptBlocks(reinterpret_cast<const std::uint8_t*>(plain.constData()),
                                           reinterpret_cast<std::uint8_t*>(out.data()),
                                           static_cast<std::size_t>(plain.size() / AesCipher::kBlockSize));
    // When no padding was appended, plain still shares its bytes with data; fill() detaches first,
    // so the caller's array keeps its contents.
    plain.fill('\0');
    if (!done) {
        out.fill('\0');
        return QByteArray();
    }
    return out;
}

QByteArray decipherBlocks(const QByteArray& data, const QByteArray& key, bool partialTail)
{
    if (key.size() != AesCipher::kKeySize)
        return QByteArray();
    const int whole = data.size() - data.size() % AesCipher::kBlockSize;
    const int rest = partialTail ? data.size() - whole : 0;
    QByteArray out(whole + rest, '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    if (!cipher.decryptBlocks(reinterpret_cast<const std::uint8_t*>(data.constData()),
                              reinterpret_cast<std::uint8_t*>(out.data()),
                              static_cast<std::size_t>(whole / AesCipher::kBlockSize))) {
        out.fill('\0');
        return QByteArray();
    }
    // The cipher takes full blocks only, so the tail goes through a zero-filled one, and just rest
    // bytes are copied back to stay within out.
    if (rest > 0) {
        std::uint8_t block[AesCipher::kBlockSize] = {};
        std::memcpy(block, data.constData() + whole, static_cast<size_t>(rest));
        cipher.decrypt(block, block);
        std::memcpy(out.data() + whole, block, static_cast<size_t>(rest));
    }
    return out;
}

qint64 decipherBlocksInPlace(char* data, qint64 size, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize || size < 0 || (!data && size > 0))
        return -1;
    const qint64 whole = size - size % AesCipher::kBlockSize;
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    auto* bytes = reinterpret_cast<std::uint8_t*>(data);
    if (!cipher.decryptBlocks(bytes, bytes, static_cast<std::size_t>(whole / AesCipher::kBlockSize)))
        return -1;
    return whole;
}

} // namespace vx::calc
