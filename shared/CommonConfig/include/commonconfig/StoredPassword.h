#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QSettings;

// Stored form of a secret text: its UTF-8 bytes padded with 1..16 zero bytes to a multiple of
// 16, each 16-byte block enciphered on its own with AES-256 (ECB), in Base64. 24 characters
// for 0..15 bytes of UTF-8, 44 for 16..31, and so on. Every program uses the same key: the
// built-in default, or the common configuration's kStoredPasswordKeySetting when that holds
// 64 hex digits.

inline constexpr const char kStoredPasswordKeySetting[] = "Security/StoredPasswordKey";

// Stored form of `plainText` with the configured key.
QString encryptStoredPassword(const QString& plainText);
// Plain text of `storedForm` with the configured key. Characters outside the Base64 alphabet
// (line breaks, spaces) are skipped; the result ends at the first zero byte; text that is not
// a stored form gives the empty text or meaningless text. Never fails.
QString decryptStoredPassword(const QString& storedForm);

// True when `text` is empty or a stored form with the configured key: Base64 of whole 16-byte
// blocks whose plain text ends in a zero byte. A plain user name or password never is, except
// by a chance of about 1 in 256 for a text of 24, 44, ... Base64 characters.
bool isStoredForm(const QString& text);
// The refusal of a setting `key` that must hold a stored form and does not, with the remedy.
QString storedFormRefusal(const QString& key);

// The same with an explicit 32-byte key (another length gives the empty text).
QString encryptStoredPassword(const QString& plainText, const QByteArray& key);
QString decryptStoredPassword(const QString& storedForm, const QByteArray& key);

// A 32-byte key from eight 32-bit words, most significant byte first; built at run time so
// that no key is stored whole as data.
QByteArray assembleKey(const quint32 (&words)[8]);
// The built-in default key (32 bytes), assembled at run time.
QByteArray defaultStoredPasswordKey();
// The key in use: readKeySetting(kStoredPasswordKeySetting, defaultStoredPasswordKey()).
QByteArray storedPasswordKey();

// A key from a setting of the common configuration: the value must be exactly
// 2 * defaultKey.size() hex digits. A missing or empty value gives defaultKey; an invalid one
// gives defaultKey with a warning that names the setting (never its value).
QByteArray readKeySetting(const QString& settingsKey, const QByteArray& defaultKey);
// The same from an open settings object.
QByteArray readKeySetting(QSettings& settings, const QString& settingsKey, const QByteArray& defaultKey);
