#include <calccommon/NetworkModelCipher.h>

#include "BlockCipher.h"

#include <commonconfig/StoredPassword.h>

QByteArray defaultNetworkModelKey()
{
    static const quint32 words[8] = {0x93d2a61fu, 0x0c7be458u, 0x5a19f3c2u, 0xe6840b7du,
                                     0x2fb5c918u, 0x7134de6au, 0xc8a0572eu, 0x46ef19b3u};
    return assembleKey(words);
}

QByteArray networkModelKey()
{
    return readKeySetting(QString::fromLatin1(kNetworkModelKeySetting), defaultNetworkModelKey());
}

QByteArray encipherNetworkModel(const QByteArray& data, const QByteArray& key)
{
    return vx::calc::encipherPadded(data, key);
}

QByteArray decipherNetworkModel(const QByteArray& data, const QByteArray& key)
{
    return vx::calc::decipherBlocks(data, key, false);
}

qint64 decipherNetworkModelInPlace(char* data, qint64 size, const QByteArray& key)
{
    return vx::calc::decipherBlocksInPlace(data, size, key);
}
