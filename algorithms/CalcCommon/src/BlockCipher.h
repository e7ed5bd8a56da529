#pragma once

#include <QByteArray>

namespace vx::calc {

// `data` padded with zero bytes to whole cipher blocks and enciphered block by block with the
// 32-byte `key`; empty for a key of another length. The padded copy is wiped afterwards.
QByteArray encipherPadded(const QByteArray& data, const QByteArray& key);

} // namespace vx::calc
