/*
 * Plain value types that carry a patient's channel set-up and its list of files between the
 * manager's database, control and interface classes.
 */
#pragma once

#include <QMetaType>
#include <QString>

#include <vector>

// One cached file of a pending patient.
struct CalculationFileInfo
{
    int fileassocid = 0;
    QString startTime;
    QString calculationState;

    bool operator==(const CalculationFileInfo& other) const
    {
        // Times are compared as text, so the same instant written in two formats counts as a
        // difference.
        return fileassocid == other.fileassocid && startTime == other.startTime
            && calculationState == other.calculationState;
    }
};

// One pending patient's calculation input.
class CalculationPatientInfo
{
public:
    CalculationPatientInfo() = default;
    CalculationPatientInfo(QString patientID, QString samplingRate, QString channelLabels, QString channelTypes,
                           QString referenceLabels);

    QString getPatientID() const { return patientID; }
    QString getSamplingRate() const { return samplingRate; }
    QString getChannelLabels() const { return channelLabels; }
    QString getChannelTypes() const { return channelTypes; }
    QString getReferenceLabels() const { return referenceLabels; }
    void addFile(const CalculationFileInfo& file) { files.push_back(file); }
    // Returns the start time of the file added first, which is the earliest only if files were
    // added in time order; without files the string is null.
    QString getFirstFileStartTime() const { return files.empty() ? QString() : files.front().startTime; }

    bool operator==(const CalculationPatientInfo& other) const;
    bool operator!=(const CalculationPatientInfo& other) const { return !(*this == other); }

    QString patientID;
    QString samplingRate;
    QString channelLabels;
    QString channelTypes;
    QString referenceLabels;
    std::vector<CalculationFileInfo> files;
};

// Lets Qt hold the class in a QVariant and, once registered, pass it through queued signals
// between threads.
Q_DECLARE_METATYPE(CalculationPatientInfo)
