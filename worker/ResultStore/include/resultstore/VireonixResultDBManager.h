#pragma once

#include <resultrecords/VireonixRecords.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <flowbasetypes/Rational.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <map>

class QSqlQueryModel;

// A marker of the session that gap filling weighs against the markers it detects anew.
struct s_oldMarker
{
    int markerID = -1;
    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;
    QString comment;
    int rating = 0;
    bool notDetectedAgain = true;
    QString typeName; // read by a resumed run, which weighs markers of the same type only
    bool touched = false; // rated, commented or deleted by a clinician (resumed run)
};

// The seizure worker's result store. It owns the worker's own database connection and writes
// every result of one analysis session: the session row of vireonix_SessionsWorkedUp (processed
// period, liveness, parameter block), the aEEG and background-frequency series as fixed-length
// blocks with their metadata rows, seizure and pattern markers, the calculation states of the
// recordings, and the gap filling of a recording that arrives for an analysed period.
//
// Created without a parent on the worker's main thread and never moved: the worker's signals
// reach it as direct calls, the calculation thread's results through queued connections. It
// takes no locks. Every reported failure is logged at critical level and emitted with
// sig_sendError, its text beginning with "databaseError: ", "undefinedError: ", "sslError: " or
// "calculationError: ". Each write runs in its own transaction where the driver has them.
//
// Texts that select rows (patient id text, product name, recording path, marker type name,
// series kind) are compared with "=" on bound values.
//
// The sleep-marker detector is started after each stored seizure marker as
// "<program folder>/Noctiscan <patient id text> <begin> <end> seizure", working folder the
// program folder; its output is discarded (the worker's own standard output is its protocol).
class VireonixResultDBManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int AEEGBlockBytes = 6000;
    static constexpr int BGBlockBytes = 4000;
    static constexpr int BGRecordBytes = 20;
    static constexpr int MaxIdsPerDelete = 256;
    static constexpr int BlockSizeInSeconds = 3000;
    static constexpr int DeadWorkerSeconds = 90;
    static constexpr int DetectorStartTimeoutMs = 10000;

    VireonixResultDBManager();
    ~VireonixResultDBManager() override;

    // File name (in the program folder) of the sleep-marker detector; "Noctiscan" unless a
    // test points it at a stand-in. A plain file name only.
    static void setNoctiscanProgramName(const QString& fileName);
    static QString noctiscanProgramName();

    // aEEG code of an amplitude: 10*log10(a) above 10, limited to 0..30, scaled to 0..65535.
    static quint16 aeegCode(double amplitude);
    // The 20-byte stacked-bar record of one background-frequency epoch.
    static QByteArray backgroundRecord(const s_BGEEGMarker& epoch);

    // Set-up (also called by slot_initDatabaseAndPatient).
    int connectToDB(QString patientID, const DBConnectionArgs& args);
    void init();
    bool updatePatientID();
    int getPrimKeyForMarkerTypeString(QString markerTypeName);
    int insertNewMarkerType(QString markerTypeName, QString color, QString isDefaultUndefined);

    // Trend series.
    bool writeOneAEEGBlockIntoDB(const QByteArray& block, qint64 timeIdx);
    bool writeOneBGBlockIntoDB(const QByteArray& block, qint64 timeIdx);
    bool updateOneAEEGBlockIntoDB(const QByteArray& block, qint64 timeIdx);
    bool updateOneBGBlockIntoDB(const QByteArray& block, qint64 timeIdx);
    bool updateLastRecordIndex(qint64 index, QString kind);
    bool fetchLastRecordIndex();
    void flushMarkersAfterBlockPair();

    // Markers.
    void writePatternMarkerBuffer();
    void writeSeizureMarkerBuffer();

    // Processed period and finishing.
    void updateActProcEnd(double seconds);
    bool updateProcessedEnd(QString endText);
    void updateLastResultTimeStamp(boost::posix_time::ptime time);
    bool updateDataInDB(QString kind, bool insertNew, QByteArray& pending, qint64& blockCounter);
    void runNoctiscan(QString beginText, QString endText);

    // Recordings.
    bool fetchFilesForPatient(QList<QPair<QString, QString>>& files, bool ordered);
    bool fetchFileCntForPatient(int& count);
    bool determineTimesOfFile(const QString& filePath, boost::posix_time::ptime& begin,
                              boost::posix_time::ptime& end);

    // Gap filling.
    bool checkIfAnyFileLiesBeforeEndOfRecording(const QList<QPair<QString, QString>>& files);
    bool compareFilesStartTimeWithEndOfRecording(const QList<QPair<QString, QString>>& files,
                                                 QString processedEndText);
    bool handleMarkersGapFillingMode();
    bool computeMarkersRangeGapFillingMode();
    bool gatherMarkersGapFillingMode();
    bool handleOneMarkerGapFillingMode(const boost::posix_time::ptime& begin, const boost::posix_time::ptime& end,
                                       int markerID);
    bool handleOldMarkersGapFillingMode();
    void checkExitConditionGapFillingMode(qint64 blockIndex);
    bool setActualFileToInprogressGapFilling(const QString& filePath);
    bool setActualFileToFinishedGapFilling(const QString& filePath);
    bool fetchLastAEEGTimeIdxGapFillingMode(qint64& timeIdx);
    bool fetchLastBGTimeIdxGapFillingMode(qint64& timeIdx);

public slots:
    void slot_initDatabaseAndPatient(QString productName, QString patientIDCaller,
                                     const DBConnectionArgs& _connectionArgs, boost::posix_time::ptime beginTime,
                                     boost::posix_time::ptime processedEndTime, int sourceID, int targetID,
                                     double _spc_Vireonix);
    void slot_storeParameterBlock(QString parameterBlock);
    void slot_retrieveAEEGConfig(s_OutputConfig _outConfAEEG);
    void slot_sendACNSMarkerToInsert(const vigilarMarkerMap& acnsMarker);
    void slot_sendBGEEGMarkerToInsert(const vigilarBGEEGMap& bgEEGMarkers);
    void slot_sendAEEGMarkerToInsert(const vigilarAEEGMap& aEEGMarkers);
    void slot_sendSeizureMarkerToInsert(const vigilarSeizureMap& seizureMarkers);
    void slot_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp,
                                             uint sourceID, uint targetID);
    void slot_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    void slot_deleteResults();
    void slot_exit();
    void slot_updateTimeSeriesBlockIndices(double seconds);
    void slot_isFinishedArrived(double calculatedSeconds);
    void slot_requestFileListForPatient();
    void slot_setFilesToRange(QStringList entered, QStringList left);
    void slot_checkGapFillingMode();
    void slot_adaptBeginTimeToFillGap();

signals:
    void sig_sendError(QString error);
    void sig_sendResultInfo(QString resultInfo);
    void sig_databaseAndPatientInitialized();
    void sig_sendFileListInformation(QStringList fileList, int resultValue, QString errorMsg);
    void sig_goBackToBeginOfLastBlock(double seconds, boost::posix_time::ptime newStartTime,
                                      boost::posix_time::ptime newEndTime);
    void sig_answerGapFillingMode(QString fileNumber);
    void sig_doImmediateExitAfterGapFilling();

public:
    DatabaseConn database;
    DBConnectionArgs connectionArgs;
    TimeSeriesDatabaseInterface aeegSeries;
    TimeSeriesDatabaseInterface bgSeries;
    QString patientIDText;
    int patientDatabaseID = -1;
    QString productName;
    boost::posix_time::ptime beginTime;    // absolute processing begin
    boost::posix_time::ptime processedEnd;
    int sessionWorkUpID = 0;
    bool errorFlag = false;
    int sourceID = 0;
    int targetID = 0;
    bool isCalculating = false;       // the value last written to isCalculating
    bool isMarkedCalculating = false; // the session row's isCalculating was 1 at init
    bool startsFresh = false;         // parameter blocks pending
    s_OutputConfig outConfAEEG;
    QByteArray aeegPendingBytes;
    QVarLengthArray<double, 4> lowerValues; // at most 4 values wait: kept without the heap
    QVarLengthArray<double, 4> upperValues;
    bool aeegBlockDone = false;
    QByteArray bgPendingBytes;
    bool bgBlockDone = false;
    qint64 aeegBlockIndex = 0;
    qint64 bgBlockIndex = 0;
    double aeegSamplingRate = 0;
    double bgSamplingRate = 0;
    Rational::Rational<int> samplingRate;
    std::map<int, s_VigilarMarker> pendingPatternMarkers;
    std::map<int, s_SeizureMarker> pendingSeizureMarkers;
    double secondsPerCycle = 0;
    bool skipNextBlock = false;
    bool gapFillingMode = false;
    QString gapFillingFile;
    boost::posix_time::ptime gapFileBegin;
    boost::posix_time::ptime gapFileEnd;
    QString storedProcessedEnd;
    qint64 gapEndBlockIndex = -1;
    qint64 gapLastRecordIndex = -1;
    boost::posix_time::ptime oldMarkersBegin;
    boost::posix_time::ptime oldMarkersEnd;
    QList<s_oldMarker> oldMarkers;
    // A resumed run: the stored markers from the resume window on are weighed against the new
    // run's markers instead of being deleted (resumeMarkerIsNew, resolveResumedMarkers).
    bool resumeMode = false;
    boost::posix_time::ptime resumeWindowBegin;
    QList<s_oldMarker> resumedMarkers;

    bool gatherResumedMarkers(const boost::posix_time::ptime& from);
    bool blocksBeforeRecordedEnd(const boost::posix_time::ptime& cut, double blockSeconds, qint64& blocks);
    bool resumeMarkerIsNew(const QString& typeName, const boost::posix_time::ptime& begin,
                           const boost::posix_time::ptime& end, int markerID);
    void resolveResumedMarkers(const boost::posix_time::ptime& horizon);

private:
    bool transactionsUsable() const;
    int lookUpMarkerType(QString& markerTypeName, bool& create, QString& error);
    int markerTypeKeyInTransaction(QString markerTypeName);
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    void report(const QString& text);
    bool selectAll(const QString& statement, const QList<QVariant>& values, QSqlQueryModel& model, QString& error);
    bool cutAndStoreBlock(const QString& kind, QByteArray& pending, qint64& counter, bool& doneFlag);
    bool storeBlock(const QString& kind, bool replace, const QByteArray& block, qint64 timeIdx);
    bool deleteByIds(const QString& table, const QString& idColumn, const QList<qint64>& ids, QString& error);
    bool selectIds(const QString& statement, QList<qint64>& ids, QString& error);
    bool matchOldMarkers(const boost::posix_time::ptime& begin, const boost::posix_time::ptime& end);
    bool blockDurations(double& aeegDuration, double& bgDuration) const;
    QString sessionCondition() const;

    bool m_calculatingCleared = false; // the store wrote isCalculating 0: later ticks write nothing
};
