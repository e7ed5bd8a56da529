#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

class DatabaseConn;
class FirebirdKeptSelect;

// A stored time series: one metadata row (in "vireonix_timeSeriesMetaData", or
// "timeSeriesMetaData" without prefixed names) and numbered byte blocks in a result table.
// Block timeIdx k (from 1) holds samples (k-1)*samplesPerRecord .. k*samplesPerRecord-1, sample 0
// at startTime, 1/samplingRate apart; within a block the values of one sample follow each other
// in channel-label order, one little-endian raw element of storageDataType each ("unsigned
// short", "uint8", "int8"); value = raw * scaling + timeSeriesOffset; a missing block reads as
// the raw code defaultValue. lastRecordIndex is the timeIdx of the last block written (-1 before).
//
// The writer side inserts the metadata row; the reading side returns the metadata and the values
// between two sample indices (missing records before the last stored one read as defaultValue).
class TimeSeriesDatabaseInterface : public QObject
{
    Q_OBJECT

public:
    explicit TimeSeriesDatabaseInterface(QObject* parent = nullptr);
    ~TimeSeriesDatabaseInterface() override;

    // Keeps the five values; the connection is not owned.
    void configure(DatabaseConn* connection, QString tableName, int sessionWorkUpID, QString appSpecificInfo,
                   bool prefixedNames);
    // False with the first of "Database instance is NULL.", "currentSessionWorkedUpID is smaller
    // than 0.", "databaseTableName is empty.", "Database instance is configured but the database
    // is not opened.".
    bool checkConfiguration(QString& error) const;
    // Inserts the session's metadata row of kind appSpecificInfo unless the session has one
    // already (then it is left as it is). False with the reason in error.
    bool addMetaData(boost::posix_time::ptime startTime, QString channelLabels, double samplingRate, double scaling,
                     double timeSeriesOffset, double defaultValue, int samplesPerRecord, QString storageDataType,
                     int rowMajor, int timeIsHorizontal, QString appSpecificInfo, QString& error);

    QString metaDataTableName() const;

    // The reading side's name of configure.
    void setDatabaseInfo(DatabaseConn* connection, QString tableName, int sessionWorkUpID, QString kind,
                         bool withTablePrefix)
    {
        configure(connection, tableName, sessionWorkUpID, kind, withTablePrefix);
    }

    // The metadata row of the configured session and kind appSpecificInfo (the argument).
    bool getMetaData(int& lastRecordIndex, boost::posix_time::ptime& startTime, QString& channelLabels,
                     double& samplingRate, double& scaling, double& timeSeriesOffset, double& defaultValue,
                     int& samplesPerRecord, QString& storageDataType, int& rowMajor, int& timeIsHorizontal,
                     QString appSpecificInfo, QString& error);
    // Values of samples [beginSampleIndex, endSampleIndex) of the configured series into a new
    // array owned by the caller (delete[]): time-major (counts: time points, channels) or with
    // transpose channel-major (counts: channels, time points). True with no data when nothing is
    // stored there or the layout is not column-major with time along the columns.
    bool getDataFromTimeRange(qint64 beginSampleIndex, qint64 endSampleIndex, bool transpose, double** data,
                              int& firstCount, int& secondCount, QString& error);

    // The metadata row of a series as getMetaData gives it.
    struct SeriesMetaData
    {
        int lastRecordIndex = -1;
        boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
        QString channelLabels;
        double samplingRate = -1;
        double scaling = -1;
        double timeSeriesOffset = -1;
        double defaultValue = -1;
        int samplesPerRecord = -1;
        QString storageDataType;
        int rowMajor = 0;
        int timeIsHorizontal = 1;
    };
    // The samples [begin, end) to read for a series of that metadata; false: read no values.
    // Called once or twice per read, so it only computes.
    using SampleWindow = std::function<bool(const SeriesMetaData&, qint64& begin, qint64& end)>;
    // NoSeries: getMetaData found no row of the series (nothing stored yet, or deleted); MetaData:
    // any other getMetaData failure.
    enum class ReadStep { None, MetaData, Data, NoSeries };
    // getMetaData of the configured series, then getDataFromTimeRange of the window that `window`
    // gives for that metadata, with their results, errors and logs; `failed` names the step that
    // failed. Once a read of the series has found its metadata row, the next read selects the row
    // and the window's records in one statement, the window taken from the row found before; the
    // values are decoded with the row read now, and are taken only when that row gives the same
    // records to read (else both are read again as above). So a series stored, extended, changed
    // or deleted since is read as getMetaData and getDataFromTimeRange read it. On Firebird that
    // statement is prepared once per attachment, and each read runs it in a read-only
    // read-committed transaction of its own (it holds the two tables in use while prepared),
    // unless ownReadTransaction is false: then it runs through the connector, in the transaction
    // the connection has open (or in one of its own when none is).
    bool readWindow(const SampleWindow& window, bool transpose, SeriesMetaData& meta, double** data, int& firstCount,
                    int& secondCount, ReadStep& failed, QString& error);
    // The blob of one missing record; empty for an unknown storage type.
    static QByteArray createDefaultValueBlock(double defaultValue, QString storageDataType, int channels,
                                              int samplesPerRecord);

    DatabaseConn* database = nullptr;
    QString databaseTableName;
    int currentSessionWorkedUpID = -1;
    QString appSpecificInfo;
    bool prefixedNames = true;
    // False for an owner that reads in one transaction of its own connection (one snapshot, no
    // transaction started and committed per read): readWindow's one statement joins it.
    bool ownReadTransaction = true;

private:
    // The twelve columns of the metadata row of kind `kind` in getMetaData's order, one select.
    bool readMetaDataRow(const QString& kind, QVector<QVariant>& row, QString& error);
    // Whether the last readMetaDataRow failed because the select found no row.
    bool metaDataRowMissing = false;

    // The row a successful getMetaData read, kept for the one getDataFromTimeRange of the same
    // connection, table, session and kind that follows it (a load reads the row once).
    struct MetaDataKey
    {
        DatabaseConn* connection = nullptr;
        QString table;
        int session = -1;
        QString kind;
        bool operator==(const MetaDataKey& o) const
        {
            return std::tie(connection, table, session, kind) == std::tie(o.connection, o.table, o.session, o.kind);
        }
    };
    QVector<QVariant> handedOverMetaData;
    MetaDataKey handedOverKey;

    // The data read of getDataFromTimeRange on metadata row m.
    bool readRecords(const QVector<QVariant>& m, qint64 beginSampleIndex, qint64 endSampleIndex, bool transpose,
                     double** data, int& firstCount, int& secondCount, QString& error);
    // readWindow's one statement on the row `known` found before; false when it does not apply
    // (then nothing is written); true with `failed` set when the values could not be decoded.
    bool readWindowJoined(const QVector<QVariant>& known, const SampleWindow& window, bool transpose,
                          SeriesMetaData& meta, double** data, int& firstCount, int& secondCount, ReadStep& failed,
                          QString& error);
    MetaDataKey currentKey() const;
    // The metadata rows the last reads found, a few series at most (only a guess of the row:
    // every read checks it against the row it selects).
    std::vector<std::pair<MetaDataKey, QVector<QVariant>>> knownRows;
    void rememberRow(const MetaDataKey& key, const QVector<QVariant>& row);
    void forgetRow(const MetaDataKey& key);
    // readWindow's statement on Firebird, prepared once per text (a table pair) and attachment.
    struct KeptSelectDeleter
    {
        void operator()(FirebirdKeptSelect* kept) const;
    };
    std::vector<std::pair<QString, std::unique_ptr<FirebirdKeptSelect, KeptSelectDeleter>>> keptSelects;
    // The rows of `statement`: through its kept select on Firebird when ownReadTransaction,
    // else (or when that fails) through the connector.
    bool selectRows(const QString& statement, const QList<QVariant>& values, int columns,
                    std::vector<QVector<QVariant>>& rows);
};
