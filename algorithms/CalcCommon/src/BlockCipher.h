#pragma once

#include <QByteArray>

namespace vx::calc {

// `data` padded with zero bytes to whole cipher blocks and enciphered block by block with the
// 32-byte `key`; empty for a key of another length or when the cipher fails. The padded copy is
// wiped afterwards.
QByteArray encipherPadded(const QByteArray& data, const QByteArray& key);

// The whole cipher blocks of `data` deciphered with the 32-byte `key`; with `partialTail` also
// a trailing partial block, deciphered padded with zero bytes and cut to its length. Empty for
// a key of another length or when the cipher fails.
QByteArray decipherBlocks(const QByteArray& data, const QByteArray& key, bool partialTail);

// The whole cipher blocks of the `size` bytes at `data` deciphered where they are with the
// 32-byte `key` (a trailing partial block stays as it is); their length, or -1 for a key of
// another length or when the cipher fails.
qint64 decipherBlocksInPlace(char* data, qint64 size, const QByteArray& key);

} // namespace vx::calc
