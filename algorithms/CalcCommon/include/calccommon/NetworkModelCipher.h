#pragma once

#include <QByteArray>

// Enciphered network graphs (".dat"): the graph file enciphered with AES-256, each 16-byte block
// on its own, the last block zero-filled; the reader keeps the first ModelByteSize bytes.
//
// The key: the common configuration's "Security/NetworkModelKey" (64 hex digits) when set,
// otherwise the built-in default.

inline constexpr const char kNetworkModelKeySetting[] = "Security/NetworkModelKey";

// The built-in default key (32 bytes), assembled at run time.
QByteArray defaultNetworkModelKey();
// The key in use (setting or default).
QByteArray networkModelKey();

// Enciphers data padded with zero bytes to a multiple of 16; empty for a key of another size.
QByteArray encipherNetworkModel(const QByteArray& data, const QByteArray& key);
// Deciphers whole blocks (a trailing partial block is ignored); empty for a key of another size.
QByteArray decipherNetworkModel(const QByteArray& data, const QByteArray& key);
// The same where the bytes are: the deciphered length (whole blocks), -1 for a key of another
// size or when the cipher fails.
qint64 decipherNetworkModelInPlace(char* data, qint64 size, const QByteArray& key);
