#pragma once

#include <QString>

namespace vx {

// True when `text` is a literal IPv4 or IPv6 address: a dotted address of one to four numbers
// (decimal, octal with a leading 0 or hexadecimal with "0x", as the classic address parsers read
// them), or an IPv6 address, optionally with an embedded IPv4 address and a "%" scope. White
// space around the text is ignored. Takes and refuses exactly the texts QHostAddress::setAddress
// does, without loading the network library.
bool isLiteralIpAddress(const QString& text);

} // namespace vx
