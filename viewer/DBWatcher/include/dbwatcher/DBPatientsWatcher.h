#pragma once

// The patients watcher's in-memory copy of every patient's cached recording files. The
// watcher's own thread publishes a new file map as a whole; readers in any thread take
// copies under the file mutex.

#include <flowbasetypes/Rational.h>

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

// One cached recording file of a patient (a row of vireonix_fileassociations). The label
// and type texts are kept unsplit; readers split them.
struct s_fileInfo
{
    QString filepath;
    QString modality;
    QString channelLabels;
    QString referenceLabels;
    QString channelTypes;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    Rational::Rational<int> samplingRate{0, 1};
    int numberOfSamples = 0;
    int calculationState = 0;
    int calculationStateSleep = 0;

    bool operator==(const s_fileInfo& other) const;
    bool operator!=(const s_fileInfo& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(s_fileInfo)

class DBPatientsWatcher : public QObject
{
    Q_OBJECT

public:
    explicit DBPatientsWatcher(QObject* parent = nullptr);
    ~DBPatientsWatcher() override;

    // The patient's file list (copy); empty for an unknown patient. withoutDataErrors leaves
    // out files in calculationState 3; sortByStartTime sorts the copy by ascending start
    // time after the lock is released (unstable for equal start times).
    std::vector<s_fileInfo> getPatientFileList(int patientID, bool withoutDataErrors,
                                               bool sortByStartTime) const;
    // The patient's whole file list; empty for an unknown patient.
    std::vector<s_fileInfo> getPatientFiles(int patientID) const;

    // Replaces the published file map as a whole (the update cycle's last step).
    void publishPatientFiles(std::map<int, std::vector<s_fileInfo>> files);

private:
    mutable QMutex m_fileMutex;
    std::map<int, std::vector<s_fileInfo>> m_files;
};
