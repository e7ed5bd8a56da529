// The reading side of TimeSeriesDatabaseInterface.

#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <timeseriesdatabase/StoredTimeText.h>

#include <databaseconnector/FirebirdStatements.h>

#include <databaseconnector/DatabaseConn.h>

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Turns stored sample records back into scaled doubles for a window of sample indices. A metadata
// row, found by table, session and kind, tells how the bytes decode: it yields a Layout, the
// layout yields a timeIdx range, and the records of that range are joined into one byte sequence
// and scaled. readWindow first tries one combined select if it remembers a row for the series;
// otherwise it runs getMetaData and then getDataFromTimeRange, which share the row through
// handedOverMetaData. A row from knownRows only serves to guess the range and is checked against
// the row that comes back with the records.
enum class Element { UInt16, UInt8, Int8 };

// Unknown names also end as Int8. layoutOf still refuses them, because createDefaultValueBlock has
// no block for such a type.
Element elementOf(const QString& storageDataType)
{
    if (storageDataType == QLatin1String("unsigned short"))
        return Element::UInt16;
    return storageDataType == QLatin1String("uint8") ? Element::UInt8 : Element::Int8;
}

int elementWidth(Element element)
{
    return element == Element::UInt16 ? 2 : 1;
}

double rawValue(const char* p, Element element)
{
    // Low byte first, whatever the byte order of the host: the bytes 0x34 0x12 give 0x1234, which
    // is 4660. Without the quint8 casts, a low byte from 0x80 up could be sign-extended and
    // overwrite the high byte with ones.
    if (element == Element::UInt16)
        return static_cast<double>(static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8)));
    if (element == Element::UInt8)
        return static_cast<double>(static_cast<quint8>(p[0]));
    return static_cast<double>(static_cast<qint8>(p[0]));
}

int channelCount(const QString& labels)
{
    // Empty labels count too: "a,,b" is 3 channels and an empty text is 1. The result is therefore
    // never 0, and decodeRecords can divide by it.
    return labels.split(QLatin1Char(','), Qt::KeepEmptyParts).size();
}

pt::ptime readStartTime(QString text)
{
    text = text.trimmed();
    // The character between date and time is overwritten with a blank, so "2024-03-01T10:00:00" is
    // read as well; parseTimeText alone refuses the T.
    if (text.size() > 10)
        text[10] = QLatin1Char(' ');
    return vx::timetext::parseTimeText(text);
}

// A forward-only select: the rows are read once, in order.
bool selectForward(DatabaseConn* db, const QString& sql, const QList<QVariant>& values, QSqlQuery& query,
                   QString& error)
{
    // Callers build their query from a default QSqlDatabase when there is no connection, so a null
    // pointer gets this far and becomes an ordinary error text here.
    if (!db) {
        error = QStringLiteral("Database instance is NULL.");
        return false;
    }
    return db->executePreparedSelectQuery(sql, values, query, error);
}

// A stored record: its timeIdx and its bytes.
struct Record
{
    // Counted from 1: record k starts at sample (k - 1) * samplesPerRecord.
    qint64 timeIdx;
    QByteArray blob;
};

// How the records of a metadata row decode.
struct Layout
{
    double scaling = 1;
    double offset = 0;
    // Samples per channel in one record; a full record has spr * channels * element width bytes.
    qint64 spr = 0;
    Element element = Element::UInt8;
    int channels = 1;
    int rowMajor = 0;
    int timeIsHorizontal = 1;
    // One full record of default values. It fills gaps, and its size is the byte count expected of
    // a stored record.
    QByteArray defaultBlock;
};

// False for a storage type without a default block (and so for a record length not above 0).
bool layoutOf(const QVector<QVariant>& m, Layout& layout)
{
    // The indexes follow the column order of metaDataColumns. value() gives an invalid QVariant
    // beyond the end, so a row that is too short reads as zeros and empty texts.
    layout.scaling = m.value(5).toDouble();
    layout.offset = m.value(6).toDouble();
    layout.spr = static_cast<qint64>(m.value(8).toDouble());
    const QString type = m.value(9).toString();
    layout.element = elementOf(type);
    layout.channels = channelCount(m.value(3).toString());
    layout.rowMajor = m.value(10).toInt();
    layout.timeIsHorizontal = m.value(11).toInt();
    layout.defaultBlock = TimeSeriesDatabaseInterface::createDefaultValueBlock(m.value(7).toDouble(), type,
                                                                               layout.channels,
                                                                               static_cast<int>(layout.spr));
    // A record length of 0 gives an empty block, so success here is what allows recordRange and
    // decodeRecords to divide by spr.
    return !layout.defaultBlock.isEmpty();
}

// The timeIdx range (from 1) of the records that hold samples [b, e), both clipped at 0.
std::pair<qint64, qint64> recordRange(qint64 b, qint64 e, qint64 spr)
{
    // With 3000 samples per record, [2500, 6000) gives records 1 to 3. An end on a record boundary
    // reaches one record further than the window, and decodeRecords cuts the surplus off again by
    // sample index.
    return {std::max<qint64>(b, 0) / spr + 1, std::max<qint64>(e, 0) / spr + 1};
}

// Samples [b, e) out of the records (ascending timeIdx) of a series of that layout; missing
// records read as the default value, middle records of the wrong size are fitted.
bool decodeRecords(const Layout& layout, const QString& kind, qint64 beginSampleIndex, qint64 endSampleIndex,
                   const std::vector<Record>& records, bool transpose, double** data, int& firstCount,
                   int& secondCount, QString& error)
{
    // Success without data: *data and the counts keep the null and zeros set by the caller.
    // Whoever reads the result has to test the pointer, not just the return value.
    if (records.empty())
        return true;
    const qint64 spr = layout.spr;
    const int channels = layout.channels;
    const int width = elementWidth(layout.element);
    const QByteArray& defaultBlock = layout.defaultBlock;
    const int recordBytes = defaultBlock.size();
    const qint64 b = std::max<qint64>(beginSampleIndex, 0);
    const qint64 e = std::max<qint64>(endSampleIndex, 0);
    const qint64 firstRecord = b / spr;

    QByteArray sequence;
    // Counting starts at the window's first record, not at the first one found, so missing leading
    // records are filled too. With b = 6500 and spr = 3000, expected is 3; if the first stored
    // record is 5, two default blocks go in front of it.
    qint64 expected = firstRecord + 1;
    for (size_t i = 0; i < records.size(); ++i) {
        const qint64 k = records[i].timeIdx;
        QByteArray blob = records[i].blob;
        for (; expected < k; ++expected)
            sequence.append(defaultBlock);
        // The last record is left as it is, because its size determines below where the data end.
        if (i + 1 < records.size() && blob.size() != recordBytes) {
            // A short or long middle record would shift every later sample: fitted to the record.
            qWarning().noquote() << QStringLiteral("TimeSeriesDatabaseInterface::getDataFromTimeRange - record %1 "
                                                   "of '%2' holds %3 bytes instead of %4; fitted with default values.")
                                        .arg(k)
                                        .arg(kind)
                                        .arg(blob.size())
                                        .arg(recordBytes);
            // The padding is taken from the same offset in the default block at which the blob
            // stops. Low and high bytes thus stay in step even if a two-byte record breaks off in
            // the middle of an element.
            if (blob.size() > recordBytes)
                blob.truncate(recordBytes);
            else
                blob.append(defaultBlock.constData() + blob.size(), recordBytes - blob.size());
        }
        sequence.append(blob);
        expected = k + 1;
    }
    const qint64 lastTimeIdx = records.back().timeIdx;
    const int lastBlobSize = records.back().blob.size();

    // Bytes between the start of the first record and sample b. For b = 6500, spr = 3000, 2
    // channels and 2 bytes each: (6500 - 6000) * 2 * 2 = 2000.
    const qint64 dropBytes = (b - firstRecord * spr) * channels * width;
    // Other arrangements are not decoded: the call succeeds with no data, just as for a window
    // without samples.
    if (layout.rowMajor != 0 || layout.timeIsHorizontal != 1)
        return true;
    // The end of the data comes from the last stored record, so records missing after it are not
    // filled with defaults. If record 3 has 1000 bytes of one two-byte channel and spr is 3000,
    // dataEnd is 6000 + 500 = 6500, and a window up to 8000 ends there.
    const qint64 dataEnd = (lastTimeIdx - 1) * spr + lastBlobSize / channels / width;
    const qint64 end = std::min(e, dataEnd);
    const qint64 timePoints = end - b;
    if (timePoints <= 0)
        return true;
    // The bytes present limit the count, so that p cannot run past the sequence. The division by
    // channels then drops an incomplete time point: 7 elements of 2 channels give 3 time points.
    const qint64 available = (sequence.size() - dropBytes) / width;
    const qint64 elements = std::min<qint64>(timePoints * channels, available);
    const qint64 usedTimePoints = elements / channels;
    if (usedTimePoints <= 0)
        return true;
    // The array passes to the caller, who has to release it with delete[]. The nothrow form
    // returns null when memory is short, so that case is reported through error instead of an
    // exception.
    double* out = new (std::nothrow) double[static_cast<size_t>(usedTimePoints * channels)];
    if (!out) {
        error = QStringLiteral("Unable to allocate the output array.");
        qCritical().noquote() << "TimeSeriesDatabaseInterface::getDataFromTimeRange -" << error;
        return false;
    }
    const char* p = sequence.constData() + dropBytes;
    for (qint64 n = 0; n < usedTimePoints * channels; ++n, p += width) {
        const qint64 t = n / channels;
        const qint64 c = n % channels;
        const double value = rawValue(p, layout.element) * layout.scaling + layout.offset;
        // Stored samples are interleaved by channel. With 2 channels and 10 time points, n = 5 is
        // time point 2 of channel 1: it goes to index 12 if transposed (one run per channel) and
        // to index 5 if not.
        out[transpose ? c * usedTimePoints + t : t * channels + c] = value;
    }
    *data = out;
    if (transpose) {
        firstCount = channels;
        secondCount = static_cast<int>(usedTimePoints);
    } else {
        firstCount = static_cast<int>(usedTimePoints);
        secondCount = channels;
    }
    return true;
}

// The rows (timeIdx, result) of a records select, in order; false on a fetch error.
bool collectRecords(QSqlQuery& rows, std::vector<Record>& records, QString& error)
{
    while (rows.next())
        records.push_back({rows.value(0).toLongLong(), rows.value(1).toByteArray()});
    // next() returns false at the end and on a failure alike; only lastError() tells a complete
    // set from a broken-off one.
    if (rows.lastError().isValid()) {
        error = QStringLiteral("Query failed. Error: ") + rows.lastError().text();
        return false;
    }
    return true;
}

// The order of these 12 columns is a contract: layoutOf, getMetaData and metaDataOf read them by
// position, and the select in readWindowJoined repeats them one place further on. A change has to
// be made in all of them. The table name is appended by the caller.
QString metaDataColumns()
{
    return QStringLiteral("SELECT sessionWorkUpID, lastRecordIndex, startTime, channelLabels, samplingRate, "
                          "scaling, timeSeriesOffset, defaultValue, samplesPerRecord, storageDataType, "
                          "rowMajor, timeIsHorizontal FROM ");
}

} // namespace

// The default is cut towards zero and only its low bits are kept: 2.9 is stored as 2, and -1 as an
// unsigned short becomes FF FF, which reads back as 65535. Negative counts are treated as 0, and
// an unknown type or a count of 0 gives an empty block.
QByteArray TimeSeriesDatabaseInterface::createDefaultValueBlock(double defaultValue, QString storageDataType,
                                                                int channels, int samplesPerRecord)
{
    const qint64 v = static_cast<qint64>(std::trunc(defaultValue));
    const qint64 count = static_cast<qint64>(std::max(channels, 0)) * std::max(samplesPerRecord, 0);
    if (storageDataType == QLatin1String("unsigned short")) {
        QByteArray block;
        block.reserve(static_cast<int>(count * 2));
        // Low byte first, as rawValue reads it: 300 is 0x012C and is stored as 2C 01.
        const char low = static_cast<char>(v & 0xFF);
        const char high = static_cast<char>((v >> 8) & 0xFF);
        for (qint64 i = 0; i < count; ++i) {
            block.append(low);
            block.append(high);
        }
        return block;
    }
    if (storageDataType == QLatin1String("uint8") || storageDataType == QLatin1String("int8"))
        return QByteArray(static_cast<int>(count), static_cast<char>(v & 0xFF));
    return QByteArray();
}

bool TimeSeriesDatabaseInterface::readMetaDataRow(const QString& kind, QVector<QVariant>& row, QString& error)
{
    row.clear();
    // Reset before the select, so that a failed query is not taken for a missing series.
    // readWindow uses the flag to choose between NoSeries and MetaData.
    metaDataRowMissing = false;
    QSqlQuery query(database ? database->database : QSqlDatabase());
    QString dbError;
    if (!selectForward(database,
                       metaDataColumns() + metaDataTableName()
                           + QStringLiteral(" WHERE sessionWorkUpID = ? AND appSpecificInfo = ?"),
                       {currentSessionWorkedUpID, kind}, query, dbError)) {
        error = QStringLiteral("Query failed. Error: ") + dbError;
        qCritical().noquote() << error;
        return false;
    }
    if (!query.next()) {
        error = QStringLiteral("No such entry in the database.");
        metaDataRowMissing = true;
        return false;
    }
    // Copies the first matching row by position; further rows for the same session and kind are
    // not looked at.
    for (int i = 0; i < 12; ++i)
        row.append(query.value(i));
    return true;
}

// Fills the outputs from one metadata row and keeps that row for a following getDataFromTimeRange.
// If no row can be read, most numbers are -1 and the texts are empty, but lastRecordIndex,
// rowMajor and timeIsHorizontal keep what the caller had in them.
bool TimeSeriesDatabaseInterface::getMetaData(int& lastRecordIndex, pt::ptime& startTime, QString& channelLabels,
                                              double& samplingRate, double& scaling, double& timeSeriesOffset,
                                              double& defaultValue, int& samplesPerRecord, QString& storageDataType,
                                              int& rowMajor, int& timeIsHorizontal, QString kind, QString& error)
{
    startTime = pt::ptime(pt::not_a_date_time);
    channelLabels.clear();
    storageDataType.clear();
    samplingRate = scaling = timeSeriesOffset = defaultValue = -1;
    samplesPerRecord = -1;
    error.clear();
    // Dropped before anything can fail, so that a failed call does not leave an older row for the
    // next read.
    handedOverMetaData.clear();
    QVector<QVariant> r;
    if (!readMetaDataRow(kind, r, error))
        return false;
    lastRecordIndex = r.value(1).toInt();
    channelLabels = r.value(3).toString();
    samplingRate = r.value(4).toDouble();
    scaling = r.value(5).toDouble();
    timeSeriesOffset = r.value(6).toDouble();
    defaultValue = r.value(7).toDouble();
    samplesPerRecord = r.value(8).toInt();
    storageDataType = r.value(9).toString();
    rowMajor = r.value(10).toInt();
    timeIsHorizontal = r.value(11).toInt();
    startTime = readStartTime(r.value(2).toString());
    // The other outputs are already filled at this point, but a row without a valid start time is
    // not handed over.
    if (startTime.is_not_a_date_time()) {
        error = QStringLiteral("TimeSeriesDatabaseInterface::getMetaData - exception caught while creating "
                               "boost::posix_time::ptime");
        qCritical().noquote() << error;
        return false;
    }
    // The next read of this series takes the row from here instead of selecting it again.
    handedOverMetaData = r;
    // The key holds the kind passed in, while getDataFromTimeRange compares with appSpecificInfo.
    // The row is used only if both agree and connection, table and session have not changed in
    // between.
    handedOverKey = {database, metaDataTableName(), currentSessionWorkedUpID, kind};
    return true;
}

bool TimeSeriesDatabaseInterface::getDataFromTimeRange(qint64 beginSampleIndex, qint64 endSampleIndex,
                                                       bool transpose, double** data, int& firstCount,
                                                       int& secondCount, QString& error)
{
    if (data)
        *data = nullptr;
    firstCount = secondCount = 0;
    error.clear();
    // The row of a getMetaData just before, for this series only and for one read only.
    QVector<QVariant> m;
    // The swap takes the row out of the member, and the clear below discards one that belongs to
    // another series. A second read therefore selects the metadata again and sees changes made
    // since.
    if (!handedOverMetaData.isEmpty() && handedOverKey == currentKey())
        m.swap(handedOverMetaData);
    handedOverMetaData.clear();
    if (!data) {
        error = QStringLiteral("No output array given.");
        return false;
    }
    if (m.isEmpty() && !readMetaDataRow(appSpecificInfo, m, error))
        return false;
    return readRecords(m, beginSampleIndex, endSampleIndex, transpose, data, firstCount, secondCount, error);
}

bool TimeSeriesDatabaseInterface::readRecords(const QVector<QVariant>& m, qint64 beginSampleIndex,
                                              qint64 endSampleIndex, bool transpose, double** data, int& firstCount,
                                              int& secondCount, QString& error)
{
    // The time is not needed for decoding; it only decides whether the row is accepted, by the
    // same rule as in getMetaData.
    if (readStartTime(m.value(2).toString()).is_not_a_date_time()) {
        qCritical() << "TimeSeriesDatabaseInterface::getDataFromTimeRange - exception caught while creating "
                       "boost::posix_time::ptime";
        return false;
    }
    Layout layout;
    // Has to succeed before recordRange, which divides by layout.spr.
    if (!layoutOf(m, layout)) {
        error = QStringLiteral("Error while genereating the default value block for '") + appSpecificInfo
                + QStringLiteral("'.");
        return false;
    }
    const auto range = recordRange(beginSampleIndex, endSampleIndex, layout.spr);
    QSqlQuery rows(database ? database->database : QSqlDatabase());
    QString dbError;
    // decodeRecords relies on the ascending order: it fills gaps by counting timeIdx upwards.
    if (!selectForward(database,
                       QStringLiteral("SELECT timeIdx, result FROM ") + databaseTableName
                           + QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx BETWEEN ? AND ? ORDER BY timeIdx ASC"),
                       {currentSessionWorkedUpID, range.first, range.second}, rows, dbError)) {
        error = QStringLiteral("Query failed. Error: ") + dbError;
        qCritical().noquote() << error;
        return false;
    }
    std::vector<Record> records;
    if (!collectRecords(rows, records, error)) {
        qCritical().noquote() << error;
        return false;
    }
    return decodeRecords(layout, appSpecificInfo, beginSampleIndex, endSampleIndex, records, transpose, data,
                         firstCount, secondCount, error);
}

TimeSeriesDatabaseInterface::MetaDataKey TimeSeriesDatabaseInterface::currentKey() const
{
    // The same four parts in the same order as the key built in getMetaData; the two have to
    // change together.
    return {database, metaDataTableName(), currentSessionWorkedUpID, appSpecificInfo};
}

void TimeSeriesDatabaseInterface::rememberRow(const MetaDataKey& key, const QVector<QVariant>& row)
{
    // An existing entry is replaced in place, so a key occurs only once and keeps its position in
    // the list.
    for (auto& known : knownRows)
        if (known.first == key) {
            known.second = row;
            return;
        }
    // At most 8 series are remembered. A ninth pushes out the one that was added first, even if
    // that one was refreshed recently.
    if (knownRows.size() >= 8)
        knownRows.erase(knownRows.begin());
    knownRows.emplace_back(key, row);
}

void TimeSeriesDatabaseInterface::forgetRow(const MetaDataKey& key)
{
    knownRows.erase(std::remove_if(knownRows.begin(), knownRows.end(),
                                   [&](const auto& known) { return known.first == key; }),
                    knownRows.end());
}

namespace {

// The metadata fields of a row in readMetaDataRow's order; false without a valid start time.
bool metaDataOf(const QVector<QVariant>& r, TimeSeriesDatabaseInterface::SeriesMetaData& meta)
{
    // Field 0, the session, is left out. All fields are filled even if the result is false.
    meta.lastRecordIndex = r.value(1).toInt();
    meta.startTime = readStartTime(r.value(2).toString());
    meta.channelLabels = r.value(3).toString();
    meta.samplingRate = r.value(4).toDouble();
    meta.scaling = r.value(5).toDouble();
    meta.timeSeriesOffset = r.value(6).toDouble();
    meta.defaultValue = r.value(7).toDouble();
    meta.samplesPerRecord = r.value(8).toInt();
    meta.storageDataType = r.value(9).toString();
    meta.rowMajor = r.value(10).toInt();
    meta.timeIsHorizontal = r.value(11).toInt();
    return !meta.startTime.is_not_a_date_time();
}

} // namespace

// Reads the metadata and then the samples that window picks from them. window may be called up to
// three times in one read (remembered row, fresh row, plain read), so it has to give the same
// answer for the same metadata. On failure, failed names the step.
bool TimeSeriesDatabaseInterface::readWindow(const SampleWindow& window, bool transpose, SeriesMetaData& meta,
                                             double** data, int& firstCount, int& secondCount, ReadStep& failed,
                                             QString& error)
{
    if (data)
        *data = nullptr;
    firstCount = secondCount = 0;
    failed = ReadStep::None;
    error.clear();
    meta = SeriesMetaData();
    const MetaDataKey key = currentKey();
    for (const auto& known : knownRows)
        if (known.first == key) {
            // A copy, because readWindowJoined may overwrite this very entry of knownRows with a
            // newer row while it still works with the old one.
            const QVector<QVariant> row = known.second;
            // True means the read is settled, possibly with a decoding failure in failed. False
            // means the combined select could not be used, and the plain reads below start afresh.
            if (data && readWindowJoined(row, window, transpose, meta, data, firstCount, secondCount, failed, error))
                return failed == ReadStep::None;
            break;
        }

    meta = SeriesMetaData();
    if (!getMetaData(meta.lastRecordIndex, meta.startTime, meta.channelLabels, meta.samplingRate, meta.scaling,
                     meta.timeSeriesOffset, meta.defaultValue, meta.samplesPerRecord, meta.storageDataType,
                     meta.rowMajor, meta.timeIsHorizontal, appSpecificInfo, error)) {
        // Otherwise the next call would again try the combined select with a row that can no
        // longer be read.
        forgetRow(key);
        failed = metaDataRowMissing ? ReadStep::NoSeries : ReadStep::MetaData;
        return false;
    }
    // Has to come before getDataFromTimeRange, which empties handedOverMetaData.
    rememberRow(key, handedOverMetaData);
    qint64 b = 0, e = 0;
    // No samples wanted: this counts as success, with meta filled and no data. The handed-over row
    // is dropped so that no later read picks it up.
    if (!window(meta, b, e)) {
        handedOverMetaData.clear();
        return true;
    }
    if (!getDataFromTimeRange(b, e, transpose, data, firstCount, secondCount, error)) {
        failed = ReadStep::Data;
        return false;
    }
    return true;
}

bool TimeSeriesDatabaseInterface::readWindowJoined(const QVector<QVariant>& known, const SampleWindow& window,
                                                   bool transpose, SeriesMetaData& meta, double** data,
                                                   int& firstCount, int& secondCount, ReadStep& failed,
                                                   QString& error)
{
    SeriesMetaData guess;
    Layout guessLayout;
    qint64 b = 0, e = 0;
    // The remembered row may be out of date. It is only used to work out which records to ask for,
    // and whatever it cannot answer goes to the plain reads.
    if (!metaDataOf(known, guess) || !layoutOf(known, guessLayout) || !window(guess, b, e))
        return false;
    const auto range = recordRange(b, e, guessLayout.spr);
    // The row and the window's records in one select: the metadata row first (part 0), then the
    // records (part 1). A series with two metadata rows is left to the plain reads.
    std::vector<QVector<QVariant>> rows;
    // Each row has 15 columns: the part, the 12 metadata fields, timeIdx and result. ORDER BY 1,
    // 14 sorts by part and then by timeIdx, so the metadata row is at the front; if it is missing
    // or there is a second one, the result is refused.
    if (!selectRows(QStringLiteral("SELECT 0, m.sessionWorkUpID, m.lastRecordIndex, m.startTime, m.channelLabels, "
                                   "m.samplingRate, m.scaling, m.timeSeriesOffset, m.defaultValue, "
                                   "m.samplesPerRecord, m.storageDataType, m.rowMajor, m.timeIsHorizontal, NULL, NULL "
                                   "FROM ")
                        + metaDataTableName()
                        + QStringLiteral(" m WHERE m.sessionWorkUpID = ? AND m.appSpecificInfo = ? UNION ALL "
                                         "SELECT 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                                         "NULL, r.timeIdx, r.result FROM ")
                        + databaseTableName
                        + QStringLiteral(" r WHERE r.sessionWorkUpID = ? AND r.timeIdx BETWEEN ? AND ? ORDER BY 1, 14"),
                    {currentSessionWorkedUpID, appSpecificInfo, currentSessionWorkedUpID, range.first, range.second},
                    15, rows)
        || rows.empty() || rows.front().at(0).toInt() != 0 || (rows.size() > 1 && rows[1].at(0).toInt() == 0))
        return false;
    // Without the leading part number the row has the order of readMetaDataRow, so it can be
    // decoded and remembered like any other.
    const QVector<QVariant> row = rows.front().mid(1, 12);
    SeriesMetaData now;
    Layout layout;
    qint64 nb = 0, ne = 0;
    // The fresh row has to lead to the same records as the guess. If spr went from 3000 to 1000,
    // the window [2500, 5000) needs records 3 to 6 instead of the 1 to 2 fetched, and the plain
    // reads take over. A moved window within the same records is fine, since decoding uses nb and
    // ne.
    if (!metaDataOf(row, now) || !layoutOf(row, layout) || !window(now, nb, ne)
        || recordRange(nb, ne, layout.spr) != range)
        return false;
    std::vector<Record> records;
    records.reserve(rows.size());
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].at(0).toInt() != 1 || rows[i].at(13).isNull())
            return false;
        records.push_back({rows[i].at(13).toLongLong(), rows[i].at(14).toByteArray()});
    }
    // A repeated timeIdx would be appended twice by decodeRecords and shift every later sample by
    // a record.
    for (size_t i = 1; i < records.size(); ++i)
        if (records[i].timeIdx <= records[i - 1].timeIdx)
            return false;

    rememberRow(currentKey(), row);
    meta = now;
    // A decoding failure is reported through failed with a true result, so that readWindow does
    // not read the same data again.
    if (!decodeRecords(layout, appSpecificInfo, nb, ne, records, transpose, data, firstCount, secondCount, error))
        failed = ReadStep::Data;
    return true;
}

TimeSeriesDatabaseInterface::~TimeSeriesDatabaseInterface() = default;

// Defined where FirebirdKeptSelect is a complete type; deleting through an incomplete type would
// not run its destructor properly.
void TimeSeriesDatabaseInterface::KeptSelectDeleter::operator()(FirebirdKeptSelect* kept) const
{
    delete kept;
}

// Reads all rows into memory, each with exactly the given number of columns, which
// readWindowJoined needs for its at() calls. After a false result rows may hold part of the set.
bool TimeSeriesDatabaseInterface::selectRows(const QString& statement, const QList<QVariant>& values, int columns,
                                             std::vector<QVector<QVariant>>& rows)
{
    rows.clear();
    if (!database)
        return false;
    if (database->isFirebird && ownReadTransaction) {
        // Looked up by the statement text alone, so different windows of one series share a kept
        // select and differ only in values.
        auto kept = std::find_if(keptSelects.begin(), keptSelects.end(),
                                 [&](const auto& k) { return k.first == statement; });
        if (kept == keptSelects.end()) {
            // At most four are kept, and the oldest goes first. Making room before the insertion
            // also keeps the new one from being removed.
            if (keptSelects.size() >= 4)
                keptSelects.erase(keptSelects.begin());
            keptSelects.emplace_back(statement, std::unique_ptr<FirebirdKeptSelect, KeptSelectDeleter>(new FirebirdKeptSelect));
            // Taken anew, because both the erase and the insertion can invalidate the iterator.
            kept = keptSelects.end() - 1;
        }
        QString error;
        if (kept->second->run(database->database, statement, values, rows, error)
            && std::all_of(rows.begin(), rows.end(), [&](const QVector<QVariant>& r) { return r.size() == columns; }))
            return true;
        // A failed run or a wrong column count is not final: the rows are thrown away so that none
        // appear twice, and the ordinary select below tries again.
        rows.clear();
    }
    QSqlQuery query(database->database);
    QString error;
    if (!selectForward(database, statement, values, query, error))
        return false;
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int i = 0; i < columns; ++i)
            row[i] = query.value(i);
        rows.push_back(std::move(row));
    }
    return !query.lastError().isValid();
}
