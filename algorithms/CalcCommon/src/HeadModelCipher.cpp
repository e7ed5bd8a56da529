#include <calccommon/HeadModelCipher.h>

#include "BlockCipher.h"

#include <commonconfig/AesCipher.h>
#include <commonconfig/StoredPassword.h>

#include <cstring>

QByteArray defaultHeadModelKey()
{
    static const quint32 words[8] = {0x4e1a7c93u, 0xb25f08d6u, 0x17c3e94au, 0x8d60f215u,
                                     0xc93b5e07u, 0x2af4d168u, 0x65e8039bu, 0xf0179ac4u};
    return assembleKey(words);
}

QByteArray headModelKey()
{
    return readKeySetting(QString::fromLatin1(kHeadModelKeySetting), defaultHeadModelKey());
}

QByteArray encipherHeadModel(const QByteArray& xml, const QByteArray& key)
{
    return vx::calc::encipherPadded(xml, key);
}

QByteArray decipherHeadModel(const QByteArray& data, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize)
        return QByteArray();
    QByteArray out(data.size(), '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    const int length = data.size();
    int offset = 0;
    for (; offset + AesCipher::kBlockSize < length; offset += AesCipher::kBlockSize)
        cipher.decrypt(reinterpret_cast<const std::uint8_t*>(data.constData()) + offset,
                       reinterpret_cast<std::uint8_t*>(out.data()) + offset);
    const int rest = length - offset;
    if (rest > 0) {
        std::uint8_t block[AesCipher::kBlockSize] = {};
        std::memcpy(block, data.constData() + offset, static_cast<size_t>(rest));
        cipher.decrypt(block, block);
        std::memcpy(out.data() + offset, block, static_cast<size_t>(rest));
    }
    const int last = out.lastIndexOf('>');
    out.truncate(last + 1); // no '>': empty
    return out;
}
