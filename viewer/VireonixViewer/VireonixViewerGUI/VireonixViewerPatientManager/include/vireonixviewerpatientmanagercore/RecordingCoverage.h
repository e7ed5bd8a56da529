#pragma once

// How much time a patient's recording files cover inside a window: the union of the files'
// spans clipped to [begin, end), overlaps counted once.

#include <dbwatcher/DBPatientsWatcher.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class RecordingCoverage
{
public:
    void setFiles(const std::vector<s_fileInfo>& files) { m_files = files; }
    boost::posix_time::time_duration coveredDuration(boost::posix_time::ptime begin,
                                                     boost::posix_time::ptime end) const;

    // A file's length: numberOfSamples / samplingRate in whole seconds plus whole microseconds.
    static boost::posix_time::time_duration fileLength(const s_fileInfo& file);

private:
    std::vector<s_fileInfo> m_files;
};
