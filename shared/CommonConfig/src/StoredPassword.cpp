#include <commonconfig/StoredPassword.h>

#include <commonconfig/AesCipher.h>
#include <commonconfig/CommonConfig.h>

#include <QDebug>
#include <QSettings>
#include <QtGlobal>

#include <cstring>

namespace {

// Wipes a byte array that held key material or plain text.
void wipe(QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    volatile char* p = bytes.data();
    for (int i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

bool isHexDigits(const QByteArray& text)
{
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

} // namespace

QByteArray assembleKey(const quint32 (&words)[8])
{
    QByteArray key(AesCipher::kKeySize, '\0');
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            key[4 * i + b] = static_cast<char>((words[i] >> (24 - 8 * b)) & 0xffu);
    return key;
}

QByteArray defaultStoredPasswordKey()
{
    const quint32 words[8] = {0x7c3e91a5u, 0x5d08f2b6u, 0xa14c6e3fu, 0x92d7b058u,
                              0x3f6a1ec4u, 0xe85b27d9u, 0x0c94f173u, 0x6b2da8e1u};
    return assembleKey(words);
}

QByteArray readKeySetting(QSettings& settings, const QString& settingsKey, const QByteArray& defaultKey)
{
    QByteArray text = settings.value(settingsKey).toString().trimmed().toLatin1();
    if (text.isEmpty())
        return defaultKey;
    if (text.size() != 2 * defaultKey.size() || !isHexDigits(text)) {
        wipe(text);
        qWarning().noquote() << "readKeySetting: the setting" << settingsKey
                             << "does not hold" << 2 * defaultKey.size()
                             << "hex digits; the built-in key is used.";
        return defaultKey;
    }
    QByteArray key = QByteArray::fromHex(text);
    wipe(text);
    return key;
}

QByteArray readKeySetting(const QString& settingsKey, const QByteArray& defaultKey)
{
    const auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    return readKeySetting(*settings, settingsKey, defaultKey);
}

QByteArray storedPasswordKey()
{
    return readKeySetting(QString::fromLatin1(kStoredPasswordKeySetting), defaultStoredPasswordKey());
}

QString encryptStoredPassword(const QString& plainText, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize) {
        qCritical("encryptStoredPassword: the key must have %d bytes.", AesCipher::kKeySize);
        return QString();
    }
    QByteArray bytes = plainText.toUtf8();
    const int n = bytes.size();
    // 1 to 16 zero bytes up to the next multiple of 16 above n.
    const int size = n - (n % AesCipher::kBlockSize) + AesCipher::kBlockSize;
    bytes.append(QByteArray(size - n, '\0'));
    QByteArray output(size, '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    for (int offset = 0; offset < size; offset += AesCipher::kBlockSize)
        cipher.encrypt(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset,
                       reinterpret_cast<std::uint8_t*>(output.data()) + offset);
    wipe(bytes);
    return QString::fromLatin1(output.toBase64());
}

QString decryptStoredPassword(const QString& storedForm, const QByteArray& key)
{
    if (key.size() != AesCipher::kKeySize) {
        qCritical("decryptStoredPassword: the key must have %d bytes.", AesCipher::kKeySize);
        return QString();
    }
    // Qt's decoder skips characters outside the alphabet.
    const QByteArray cipherBytes = QByteArray::fromBase64(storedForm.toUtf8());
    const int m = cipherBytes.size();
    QByteArray plain(m, '\0');
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    std::uint8_t block[AesCipher::kBlockSize];
    for (int offset = 0; offset < m; offset += AesCipher::kBlockSize) {
        const int chunk = qMin(AesCipher::kBlockSize, m - offset);
        std::memset(block, 0, sizeof(block));
        std::memcpy(block, cipherBytes.constData() + offset, static_cast<std::size_t>(chunk));
        cipher.decrypt(block, block);
        std::memcpy(plain.data() + offset, block, static_cast<std::size_t>(chunk));
    }
    std::memset(block, 0, sizeof(block));
    const int end = plain.indexOf('\0');
    const QString result = end < 0 ? QString() : QString::fromUtf8(plain.constData(), end);
    wipe(plain);
    return result;
}

QString encryptStoredPassword(const QString& plainText)
{
    QByteArray key = storedPasswordKey();
    const QString result = encryptStoredPassword(plainText, key);
    wipe(key);
    return result;
}

QString decryptStoredPassword(const QString& storedForm)
{
    QByteArray key = storedPasswordKey();
    const QString result = decryptStoredPassword(storedForm, key);
    wipe(key);
    return result;
}

bool isStoredForm(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    const QByteArray latin = trimmed.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % AesCipher::kBlockSize != 0)
        return false;
    QByteArray key = storedPasswordKey();
    AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
    wipe(key);
    std::uint8_t block[AesCipher::kBlockSize];
    const int last = decoded.decoded.size() - AesCipher::kBlockSize;
    std::memcpy(block, decoded.decoded.constData() + last, sizeof(block));
    cipher.decrypt(block, block);
    const bool padded = block[AesCipher::kBlockSize - 1] == 0;
    std::memset(block, 0, sizeof(block));
    return padded;
}

QString storedFormRefusal(const QString& key)
{
    return QStringLiteral("The setting %1 does not hold a stored form; a plain value is not read. Write it with "
                          "StoreSecret %1 (the plain text on standard input).")
        .arg(key);
}
