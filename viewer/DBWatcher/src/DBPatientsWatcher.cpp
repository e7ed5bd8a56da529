/*
 * Holds each patient's recordings in a map from patient id to file list and hands them out as
 * copies. publishPatientFiles replaces the whole map at once, and both getters look up one id in
 * it. All three hold m_fileMutex while they touch the map, so a reader sees either the old set or
 * the new one.
 */
#include <dbwatcher/DBPatientsWatcher.h>

#include <QMutexLocker>

#include <algorithm>

bool s_fileInfo::operator==(const s_fileInfo& o) const
{
    return filepath == o.filepath && modality == o.modality && channelLabels == o.channelLabels
        && referenceLabels == o.referenceLabels && channelTypes == o.channelTypes
        && startTime == o.startTime && samplingRate.numerator() == o.samplingRate.numerator()
        && samplingRate.denominator() == o.samplingRate.denominator()
        && numberOfSamples == o.numberOfSamples && calculationState == o.calculationState
        && calculationStateSleep == o.calculationStateSleep;
}

DBPatientsWatcher::DBPatientsWatcher(QObject* parent) : QObject(parent) {}

DBPatientsWatcher::~DBPatientsWatcher() = default;

std::vector<s_fileInfo> DBPatientsWatcher::getPatientFileList(int patientID, bool withoutDataErrors,
                                                              bool sortByStartTime) const
{
    std::vector<s_fileInfo> list;
    {
        QMutexLocker lock(&m_fileMutex);
        const auto it = m_files.find(patientID);
        if (it == m_files.end())
            return list;
        for (const s_fileInfo& f : it->second) {
            // Only calculationState is tested; an entry is kept whatever its calculationStateSleep
            // says.
            if (withoutDataErrors && f.calculationState == 3)
                continue;
            list.push_back(f);
        }
    }
    // Sorting works on the local copy after the lock is released. Files with equal start times may
    // come out in either order.
    if (sortByStartTime)
        std::sort(list.begin(), list.end(),
                  [](const s_fileInfo& a, const s_fileInfo& b) { return a.startTime < b.startTime; });
    return list;
}

std::vector<s_fileInfo> DBPatientsWatcher::getPatientFiles(int patientID) const
{
    QMutexLocker lock(&m_fileMutex);
    const auto it = m_files.find(patientID);
    return it == m_files.end() ? std::vector<s_fileInfo>() : it->second;
}

void DBPatientsWatcher::publishPatientFiles(std::map<int, std::vector<s_fileInfo>> files)
{
    QMutexLocker lock(&m_fileMutex);
    // The old lists move into the parameter and are freed after the lock is gone.
    m_files.swap(files);
}
