#pragma once

// Converts one encrypted EDF recording into a plain EDF file. This stand-in writes a small
// header-only EDF file at the target; it fails when the source cannot be read or the target
// cannot be written. One instance may convert several files in turn.

#include <QString>

class EEG2EDFConverter
{
public:
    EEG2EDFConverter();
    ~EEG2EDFConverter();

    // False with a user-readable text in error.
    bool convertToEDF(QString& source, QString& target, QString& error);
};
