// The reading side of TimeSeriesDatabaseInterface.

#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <timeseriesdatabase/StoredTimeText.h>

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

enum class Element { UInt16, UInt8, Int8 };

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
    if (element == Element::UInt16)
        return static_cast<double>(static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8)));
    if (element == Element::UInt8)
        return static_cast<double>(static_cast<quint8>(p[0]));
    return static_cast<double>(static_cast<qint8>(p[0]));
}

int channelCount(const QString& labels)
{
    return labels.split(QLatin1Char(','), Qt::KeepEmptyParts).size();
}

pt::ptime readStartTime(QString text)
{
    text = text.trimmed();
    if (text.size() > 10)
        text[10] = QLatin1Char(' ');
    return vx::timetext::parseTimeText(text);
}

// A forward-only select: the rows are read once, in order.
bool selectForward(DatabaseConn* db, const QString& sql, const QList<QVariant>& values, QSqlQuery& query,
                   QString& error)
{
    if (!db) {
        error = QStringLiteral("Database instance is NULL.");
        return false;
    }
    return db->executePreparedSelectQuery(sql, values, query, error);
}

QString metaDataColumns()
{
    return QStringLiteral("SELECT sessionWorkUpID, lastRecordIndex, startTime, channelLabels, samplingRate, "
                          "scaling, timeSeriesOffset, defaultValue, samplesPerRecord, storageDataType, "
                          "rowMajor, timeIsHorizontal FROM ");
}

} // namespace

QByteArray TimeSeriesDatabaseInterface::createDefaultValueBlock(double defaultValue, QString storageDataType,
                                                                int channels, int samplesPerRecord)
{
    const qint64 v = static_cast<qint64>(std::trunc(defaultValue));
    const qint64 count = static_cast<qint64>(std::max(channels, 0)) * std::max(samplesPerRecord, 0);
    if (storageDataType == QLatin1String("unsigned short")) {
        QByteArray block;
        block.reserve(static_cast<int>(count * 2));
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
        return false;
    }
    for (int i = 0; i < 12; ++i)
        row.append(query.value(i));
    return true;
}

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
    if (startTime.is_not_a_date_time()) {
        error = QStringLiteral("TimeSeriesDatabaseInterface::getMetaData - exception caught while creating "
                               "boost::posix_time::ptime");
        qCritical().noquote() << error;
        return false;
    }
    // The next read of this series takes the row from here instead of selecting it again.
    handedOverMetaData = r;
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
    const MetaDataKey key{database, metaDataTableName(), currentSessionWorkedUpID, appSpecificInfo};
    if (!handedOverMetaData.isEmpty() && handedOverKey == key)
        m.swap(handedOverMetaData);
    handedOverMetaData.clear();
    if (!data) {
        error = QStringLiteral("No output array given.");
        return false;
    }
    QString dbError;
    if (m.isEmpty() && !readMetaDataRow(appSpecificInfo, m, error))
        return false;
    if (readStartTime(m.value(2).toString()).is_not_a_date_time()) {
        qCritical() << "TimeSeriesDatabaseInterface::getDataFromTimeRange - exception caught while creating "
                       "boost::posix_time::ptime";
        return false;
    }
    const double scaling = m.value(5).toDouble();
    const double offset = m.value(6).toDouble();
    const double defaultValue = m.value(7).toDouble();
    const qint64 spr = static_cast<qint64>(m.value(8).toDouble());
    const QString type = m.value(9).toString();
    const Element element = elementOf(type);
    const int channels = channelCount(m.value(3).toString());
    const int rowMajor = m.value(10).toInt();
    const int timeIsHorizontal = m.value(11).toInt();

    const QByteArray defaultBlock = createDefaultValueBlock(defaultValue, type, channels, static_cast<int>(spr));
    if (defaultBlock.isEmpty()) {
        error = QStringLiteral("Error while genereating the default value block for '") + appSpecificInfo
                + QStringLiteral("'.");
        return false;
    }
    const int width = elementWidth(element);
    const int recordBytes = defaultBlock.size();

    const qint64 b = std::max<qint64>(beginSampleIndex, 0);
    const qint64 e = std::max<qint64>(endSampleIndex, 0);
    const qint64 firstRecord = b / spr;
    const qint64 lastRecord = e / spr + 1;

    QSqlQuery rows(database ? database->database : QSqlDatabase());
    if (!selectForward(database,
                       QStringLiteral("SELECT timeIdx, result FROM ") + databaseTableName
                           + QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx BETWEEN ? AND ? ORDER BY timeIdx ASC"),
                       {currentSessionWorkedUpID, firstRecord + 1, lastRecord}, rows, dbError)) {
        error = QStringLiteral("Query failed. Error: ") + dbError;
        qCritical().noquote() << error;
        return false;
    }

    QByteArray sequence;
    qint64 expected = firstRecord + 1;
    qint64 lastTimeIdx = 0;
    int lastBlobSize = 0;
    // A record is fitted only when a later one follows it: it is held back one row.
    bool held = false;
    qint64 heldIdx = 0;
    QByteArray heldBlob;
    const auto append = [&](qint64 k, QByteArray blob, bool middle) {
        for (; expected < k; ++expected)
            sequence.append(defaultBlock);
        if (middle && blob.size() != recordBytes) {
            // A short or long middle record would shift every later sample: fitted to the record.
            qWarning().noquote() << QStringLiteral("TimeSeriesDatabaseInterface::getDataFromTimeRange - record %1 "
                                                   "of '%2' holds %3 bytes instead of %4; fitted with default values.")
                                        .arg(k)
                                        .arg(appSpecificInfo)
                                        .arg(blob.size())
                                        .arg(recordBytes);
            if (blob.size() > recordBytes)
                blob.truncate(recordBytes);
            else
                blob.append(defaultBlock.constData() + blob.size(), recordBytes - blob.size());
        }
        sequence.append(blob);
        expected = k + 1;
        lastTimeIdx = k;
        lastBlobSize = blob.size();
    };
    while (rows.next()) {
        const qint64 k = rows.value(0).toLongLong();
        QByteArray blob = rows.value(1).toByteArray();
        if (held)
            append(heldIdx, heldBlob, true);
        held = true;
        heldIdx = k;
        heldBlob = blob;
    }
    if (rows.lastError().isValid()) {
        error = QStringLiteral("Query failed. Error: ") + rows.lastError().text();
        qCritical().noquote() << error;
        return false;
    }
    if (!held)
        return true;
    append(heldIdx, heldBlob, false);

    const qint64 dropBytes = (b - firstRecord * spr) * channels * width;
    if (rowMajor != 0 || timeIsHorizontal != 1)
        return true;
    const qint64 dataEnd = (lastTimeIdx - 1) * spr + lastBlobSize / channels / width;
    const qint64 end = std::min(e, dataEnd);
    const qint64 timePoints = end - b;
    if (timePoints <= 0)
        return true;
    const qint64 available = (sequence.size() - dropBytes) / width;
    const qint64 elements = std::min<qint64>(timePoints * channels, available);
    const qint64 usedTimePoints = elements / channels;
    if (usedTimePoints <= 0)
        return true;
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
        const double value = rawValue(p, element) * scaling + offset;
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
