/*
 * Reads one stored time series back from the database and turns its packed bytes into scaled
 * values, so tests can compare what was written. The metadata row comes first, because its record
 * size, storage type, scaling and channel labels decide which blocks to select and how to cut
 * them. Any failure sets the error text and returns early, with no samples decoded.
 */
#include "SeriesDecoder.h"

#include <QSqlError>
#include <QSqlQuery>

#include <map>

namespace vx::test {

DecodedSeries decodeSeries(DatabaseConn& connection, const QString& resultTable, int session, const QString& kind,
                           qint64 firstSample, qint64 lastSample)
{
    DecodedSeries out;
    QSqlQuery meta(connection.database);
    meta.prepare(QStringLiteral("SELECT channelLabels, startTime, samplingRate, scaling, timeSeriesOffset, "
                                "defaultValue, samplesPerRecord, storageDataType, rowMajor, lastRecordIndex FROM "
                                "vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ? AND appSpecificInfo = ?"));
    meta.addBindValue(session);
    meta.addBindValue(kind);
    // A failed query and an empty result end here alike; the prefix keeps the error text non-empty
    // even when the database reports nothing.
    if (!meta.exec() || !meta.next()) {
        out.error = QStringLiteral("no metadata row: ") + meta.lastError().text();
        return out;
    }
    out.channelLabels = meta.value(0).toString().split(QLatin1Char(','));
    out.startTime = meta.value(1).toString();
    out.samplingRate = meta.value(2).toDouble();
    out.scaling = meta.value(3).toDouble();
    out.offset = meta.value(4).toDouble();
    out.defaultValue = meta.value(5).toDouble();
    out.samplesPerRecord = meta.value(6).toInt();
    out.storageDataType = meta.value(7).toString();
    out.lastRecordIndex = meta.value(9).toLongLong();
    if (meta.value(8).toInt() != 0) {
        out.error = QStringLiteral("rowMajor is not 0");
        return out;
    }
    int width = 0;
    if (out.storageDataType == QLatin1String("unsigned short"))
        width = 2;
    else if (out.storageDataType == QLatin1String("uint8") || out.storageDataType == QLatin1String("int8"))
        width = 1;
    // The record size is a divisor below, so zero or less has to stop here.
    if (width == 0 || out.samplesPerRecord <= 0) {
        out.error = QStringLiteral("unknown storage type ") + out.storageDataType;
        return out;
    }
    const qint64 spr = out.samplesPerRecord;
    // Block numbers start at 1. With 100 samples per record, samples 250 to 399 need blocks
    // 250/100+1 = 3 to (399+100)/100 = 4.
    const qint64 firstBlock = firstSample / spr + 1;
    const qint64 lastBlock = (lastSample + spr) / spr;
    QSqlQuery blocks(connection.database);
    blocks.prepare(QStringLiteral("SELECT timeIdx, result FROM ") + resultTable
                   + QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx >= ? AND timeIdx <= ? ORDER BY timeIdx"));
    blocks.addBindValue(session);
    blocks.addBindValue(firstBlock);
    blocks.addBindValue(lastBlock);
    if (!blocks.exec()) {
        out.error = blocks.lastError().text();
        return out;
    }
    std::map<qint64, QByteArray> stored;
    while (blocks.next())
        stored[blocks.value(0).toLongLong()] = blocks.value(1).toByteArray();
    const int channels = out.channelLabels.size();
    // The default is a raw code, so it is scaled like stored data.
    const double fill = out.defaultValue * out.scaling + out.offset;
    for (qint64 sample = firstSample; sample <= lastSample; ++sample) {
        const qint64 block = sample / spr + 1;
        const qint64 within = sample % spr;
        std::vector<double> values(channels, fill);
        const auto it = stored.find(block);
        if (it != stored.end()) {
            const QByteArray& bytes = it->second;
            for (int c = 0; c < channels; ++c) {
                // Values are interleaved by sample: with 3 channels of 2 bytes, sample 4 of the
                // block, channel 1 starts at (4*3+1)*2 = 26.
                const qint64 at = (within * channels + c) * width;
                if (at + width > bytes.size())
                    break; // a shorter last block: the rest reads as the default code
                double raw = 0;
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
                // The low byte comes first: 0x34 0x12 reads as 0x1234 = 4660. The unsigned view
                // keeps a byte above 127 from turning negative; int8 restores the sign on purpose,
                // so 0xFE gives -2 there and 254 for uint8.
                if (width == 2)
                    raw = static_cast<double>(b[0] | (b[1] << 8));
                else if (out.storageDataType == QLatin1String("int8"))
                    raw = static_cast<double>(static_cast<signed char>(b[0]));
                else
                    raw = static_cast<double>(b[0]);
                values[c] = raw * out.scaling + out.offset;
            }
        }
        out.samples.push_back(values);
    }
    return out;
}

} // namespace vx::test
