#pragma once

#include <databaseconnector/DatabaseConn.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace vx::test {

// A stored series read back the way every reader of the format reads it.
struct DecodedSeries
{
    QString error; // empty on success
    QStringList channelLabels;
    QString startTime;
    double samplingRate = 0;
    double scaling = 0;
    double offset = 0;
    double defaultValue = 0;
    int samplesPerRecord = 0;
    QString storageDataType;
    qint64 lastRecordIndex = 0;
    // Samples firstSample .. lastSample, each with one value per channel label, in label order.
    std::vector<std::vector<double>> samples;
};

// Selects the metadata row by session and kind, requires rowMajor 0, reads the blocks of
// `resultTable` whose timeIdx lies between first/spr + 1 and (last + spr)/spr, decodes
// raw * scaling + offset for "unsigned short", "uint8" and "int8", and fills samples of missing
// blocks with the raw code defaultValue.
DecodedSeries decodeSeries(DatabaseConn& connection, const QString& resultTable, int sessionWorkUpID,
                           const QString& kind, qint64 firstSample, qint64 lastSample);

} // namespace vx::test
