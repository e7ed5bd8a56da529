#pragma once

// The viewer's copy of the patient table (with implant and treating physician) and of every
// patient's cached recording files. Every 1000 ms a probe over patient ids and update stamps
// decides whether to reload; file lists are reloaded only for patients that are new or whose
// update stamp changed. Edits of a patient's personal data are written on request
// (sig_setPatientMetaInfo). Getters run in any thread and return copies.

#include <dbwatcher/DBWatcher.h>
#include <dbwatcher/PatientRecords.h>

#include <flowbasetypes/Rational.h>

#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class QTimer;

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

class DBPatientsWatcher : public DBWatcher
{
    Q_OBJECT

public:
    explicit DBPatientsWatcher(QObject* parent = nullptr);
    ~DBPatientsWatcher() override;

    bool init();

    // The patient's file list (copy); empty for an unknown patient. withoutDataErrors leaves
    // out files in calculationState 3; sortByStartTime sorts the copy by ascending start
    // time after the lock is released (unstable for equal start times).
    std::vector<s_fileInfo> getPatientFileList(int patientID, bool withoutDataErrors, bool sortByStartTime) const;
    // The patient's whole file list; empty for an unknown patient.
    std::vector<s_fileInfo> getPatientFiles(int patientID) const;
    // Files in calculation error (4): of the seizure analysis, or with sleep of the sleep analysis.
    std::vector<s_fileInfo> getPatientFilesInState(int patientID, bool sleep) const;
    QStringList getPatientFilePaths(int patientID) const;
    bool hasPatientFiles(int patientID) const;
    int getConnectionState(int patientID) const;
    QString getPatientGUID(int patientID) const;
    s_patientGUIData getPatient(int patientID) const;
    std::vector<s_patientGUIData> getPatients() const;

    // Physician look-up (by equal name) and creation, in the watcher's thread.
    bool selectTreatingPhysicianIDByName(const QString name, int& treatingPhysicianID);
    bool insertTreatingPhysician(const QString name, int& treatingPhysicianID);

signals:
    void sig_patientTableChanged(QSet<int> added, QSet<int> updated, QSet<int> removed) const;
    void sig_patientFilesChanged(QSet<int> added, QSet<int> updated) const;
    void sig_setPatientMetaInfo(s_patientGUIData patient);

private slots:
    void slot_resetValues();
    void slot_setPatientMetaInfo(s_patientGUIData patient);
    void slot_updateValues();

private:
    bool patientGotUpdated();
    bool loadPatientFiles(int patientID, std::vector<s_fileInfo>& files);
    void abortMetaInfo(bool transaction);

    QTimer* m_timer = nullptr;
    std::map<int, s_patientGUIData> m_patients;
    mutable QMutex m_patientMutex;
    std::map<int, std::vector<s_fileInfo>> m_files;
    mutable QMutex m_fileMutex;
    bool m_reset = false;
};
