/*
 * Fits the shared block cipher to head-model XML, with a key from the settings or the built-in
 * default. Deciphered text is cut after its last '>', which drops the zero padding without a
 * stored length.
 */
#include <calccommon/HeadModelCipher.h>

#include "BlockCipher.h"

#include <commonconfig/StoredPassword.h>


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
    // A failed decipher gives an empty array, which stays empty below.
    QByteArray out = vx::calc::decipherBlocks(data, key, true);
    const int last = out.lastIndexOf('>');
    out.truncate(last + 1); // no '>': empty
    return out;
}
