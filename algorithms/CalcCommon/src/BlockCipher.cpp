#include "BlockCipher.h"

#include <commonconfig/AesCipher.h>

namespace vx::calc {

QByteArray encipherPadded(const QByteArray& data, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize)
        return QByteArray();
    QByteArray plain = data;
    const int rest = plain.size() % AesCipher::kBlockSize;
    if (rest != 0)
        plain.append(QByteArray(AesCipher::kBlockSize - rest, '\0'));
    QByteArray out(plain.size(), '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    for (int offset = 0; offset < plain.size(); offset += AesCipher::kBlockSize)
        cipher.encrypt(reinterpret_cast<const std::uint8_t*>(plain.constData()) + offset,
                       reinterpret_cast<std::uint8_t*>(out.data()) + offset);
    plain.fill('\0');
    return out;
}

} // namespace vx::calc
