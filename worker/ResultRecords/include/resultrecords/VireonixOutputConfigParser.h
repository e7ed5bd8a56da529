#pragma once

#include <resultrecords/VireonixRecords.h>

#include <QString>

// Reads the facts the seizure worker needs from a processor output configuration (XML).
class VireonixOutputConfigParser
{
public:
    // "SamplesPerSecond" and "EffectiveDelay" (attributes "num", "den") and the names of the
    // "Channel" elements whose "Pos" holds "_min". 0, or -1 on malformed XML (logged); fields
    // read before the error stay set.
    int parseOutputConfigAEEG(QString xml, s_OutputConfig& out);
    // Adds the number of "Channel" elements to count. 0, or -1 on malformed XML (logged).
    int parseOutputConfigFilter(QString xml, int& count);
};
