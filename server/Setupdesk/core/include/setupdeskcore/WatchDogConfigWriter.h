#pragma once

#include <QString>

// Writes the outside watchdog's "watchdog.ini" in <machine data folder>/Velk/: the file
// manager and the calculation manager in the given program folder, and the check period.
// An existing file is replaced whole; the last line has no line end.
class WatchDogConfigWriter
{
public:
    // The programs in the folder of the running program.
    bool writeWatchdogConfig();
    bool writeWatchdogConfig(const QString& programFolder);
};
