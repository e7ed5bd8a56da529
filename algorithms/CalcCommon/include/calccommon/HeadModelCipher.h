#pragma once

#include <QByteArray>
#include <QString>

// Enciphered head models (".dat"): the XML text enciphered with AES-256, each 16-byte block on
// its own (ECB), the last block zero-filled. The reader deciphers and drops everything behind
// the text's last '>'.
//
// The key: the common configuration's "Security/HeadModelKey" (64 hex digits) when set,
// otherwise the built-in default.

inline constexpr const char kHeadModelKeySetting[] = "Security/HeadModelKey";

// The built-in default key (32 bytes), assembled at run time.
QByteArray defaultHeadModelKey();
// The key in use (setting or default).
QByteArray headModelKey();

// Enciphers xml padded with zero bytes to a multiple of 16. Empty for a key of another size
// than 32 bytes.
QByteArray encipherHeadModel(const QByteArray& xml, const QByteArray& key);
// Deciphers data (any length; a last partial block is zero-filled before deciphering, and as
// many bytes as it had are kept) and cuts the text after its last '>'. Empty for a key of
// another size than 32 bytes.
QByteArray decipherHeadModel(const QByteArray& data, const QByteArray& key);
