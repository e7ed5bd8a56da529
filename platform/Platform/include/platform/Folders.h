#pragma once

#include <QString>

namespace vx {

// The machine-wide data folder (where "/Velk/", "Log" and every cache live):
// $VIREONIX_DATA_DIR when set, otherwise the user's generic data location.
// Absolute, without a trailing "/".
QString machineDataFolder();

// The folder of the running program (its libraries, plug-ins and Resources/ lie beside it).
// Works before and without a QCoreApplication.
QString programFolder();

// Absolute path of a file in the program folder. Programs start other programs of the suite
// only through this, never through PATH or the working folder.
QString programFilePath(const QString& fileName);

} // namespace vx
