#pragma once

// Implant serial numbers as recordings and the implant table carry them.

#include <QString>
#include <QStringList>

namespace vx::implant {

// Serial numbers compare without regard to letter case ("sn100" is "SN100").
bool sameSerial(const QString& a, const QString& b);

// EDF+ writes "X" for a patient code that is not known: like an empty code it names no implant.
bool isNoSerial(const QString& code);

// The position in `serials` of the one that is `serial`: the exact spelling when it is there,
// else the first that is the same ignoring case; -1 when none is.
int indexOfSerial(const QStringList& serials, const QString& serial);

} // namespace vx::implant
