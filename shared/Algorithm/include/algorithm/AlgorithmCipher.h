#pragma once

#include <QByteArray>
#include <QString>

// Enciphered algorithm descriptions (".enc" files).
//
// Layout: the 8 bytes "VXALGENC", a 12-byte random nonce, the description enciphered with
// AES-256-GCM (the 8 leading bytes as additional authenticated data), the 16-byte GCM tag.
// A damaged or foreign file fails authentication as a whole.
//
// The key: the common configuration's "Security/AlgorithmDescriptionKey" (64 hex digits) when
// set, otherwise the built-in default.

inline constexpr const char kAlgorithmDescriptionKeySetting[] = "Security/AlgorithmDescriptionKey";

// The built-in default key (32 bytes), assembled at run time.
QByteArray defaultAlgorithmDescriptionKey();
// The key in use (setting or default).
QByteArray algorithmDescriptionKey();

// 0, or -1 with `error` set. `key` must have 32 bytes.
int encryptAlgorithmDescription(const QByteArray& plain, const QByteArray& key, QByteArray& cipher, QString& error);
int decryptAlgorithmDescription(const QByteArray& cipher, const QByteArray& key, QByteArray& plain, QString& error);
