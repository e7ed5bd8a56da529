/*
 * Builds the record of one patient's channel set-up and compares two such records field by field,
 * with their files compared regardless of order.
 */
#include <taskwarden/CalculationPatientInfo.h>

#include <algorithm>

CalculationPatientInfo::CalculationPatientInfo(QString id, QString rate, QString labels, QString types,
                                               QString references)
    : patientID(std::move(id))
    , samplingRate(std::move(rate))
    , channelLabels(std::move(labels))
    , channelTypes(std::move(types))
    , referenceLabels(std::move(references))
{
}

bool CalculationPatientInfo::operator==(const CalculationPatientInfo& other) const
{
    if (patientID != other.patientID || samplingRate != other.samplingRate || channelLabels != other.channelLabels
        || channelTypes != other.channelTypes || referenceLabels != other.referenceLabels
        || files.size() != other.files.size())
        return false;
    // The size check above makes this one-way search enough when the files are distinct; their
    // order plays no part.
    for (const CalculationFileInfo& file : files)
        if (std::find(other.files.begin(), other.files.end(), file) == other.files.end())
            return false;
    return true;
}
