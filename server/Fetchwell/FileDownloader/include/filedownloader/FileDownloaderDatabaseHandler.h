#pragma once

#include <filedownloader/DownloadRecords.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <databaseconnector/FirebirdStatements.h>

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <vector>

class QSqlQuery;

// The database side of the download pipeline: finds announced recordings and system reports,
// records download and reading errors and finished system reports, and registers downloaded
// recordings (metadata, implant, button-press markers, session times, pairing state). Lives in
// the thread that created it; its own thread only idles. Opens its connection "FileDownloader"
// at the start of each operation.
//
// Transactions (each one of the embedded database costs forced writes): a registration's
// lookups and writes up to the patient's time stamp share one transaction, committed before the
// pause, and the steps after the pause a second one, which the next waiting registration joins up
// to its own pause; a registration that stops commits the steps before the failing one (a failed
// marker insert takes back the recording's markers through a savepoint). A poll's lookups share
// one transaction; other operations commit each write.
//
// The pause does not hold the thread: polls, checks and downloads go on meanwhile (between the
// pause's two transactions nothing is open), and file information that arrives waits for its turn.
class FileDownloaderDatabaseHandler : public QThread
{
    Q_OBJECT

public:
    FileDownloaderDatabaseHandler(const DBConnectionArgs& args, QString fileCachePath, QObject* errorSender);
    ~FileDownloaderDatabaseHandler() override;

    bool openDatabase();
    bool monitorDatabase();
    bool monitorDatabaseForSystemReport();
    void fileDownloadError(QString fileName, bool isSystemReport);
    void fileReadingError(QString fileName, bool isSystemReport);
    // True while the item's row is in the state announced; false when it has left it (or is
    // gone) or the database cannot tell, so that the item waits for a later poll.
    bool isStillAnnounced(const newFilesContainer& item);

    QList<newFilesContainer> downloadList() const { return filesToDownload; }
    // Pause after the patient's time stamp (the next step stamps the session with the same
    // time); tests shorten it. The pause does not hold the thread: file information that
    // arrives meanwhile waits, and is registered in its order after the pause.
    void setTimeStampPauseMs(int ms) { timeStampPauseMs = ms; }
    // True while a registration is in its pause or file information waits for one.
    bool registrationPending() const { return inPause || !waiting.isEmpty(); }
    // True while read recordings wait for their registration: no further recording should be
    // fetched until sig_readyForRecordings.
    bool recordingsWaiting() const { return !waiting.isEmpty(); }

signals:
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    // No file information waits any longer for its registration.
    void sig_readyForRecordings();

public slots:
    void slot_sendFileInfo(QString fileName, QString implantID, boost::posix_time::ptime startTime,
                           boost::posix_time::ptime endTime, QString modality, Rational::Rational<int> samplingRate,
                           int numberOfSamples, std::vector<QString> channelLabels,
                           std::vector<QString> referenceLabels, QString channelTypes,
                           QList<AnnotationFromFile> allAnnotationsFromFile);
    void slot_updateSysterReportFileCacheState(QString fileName);
    // Ends a registration's pause at once after waiting for the rest of it (at the exit).
    void completePausedRegistration();

protected:
    void run() override;

private:
    // Download bookkeeping.
    bool checkForNewFiles();
    bool checkAlreadyExistingFiles();
    bool markFileAsInCacheAvailable(std::vector<int> ids);
    bool getGUIDsForPatientIDs();
    void setCacheState(const QString& table, const QString& fileName, int state, const char* openFailure,
                       const char* queryFailurePrefix);
    void fallbackRemovingDefectedFileFromDatabase(QString filePath);
    void handleWarning(QString message, QString filePath);

    // Implants and markers.
    bool fetchImplantIDOfCurrentPatient(int patientID, QString& implantID, bool& found);
    // The implant row (serial, patientID, usedUntilDateTime) whose serial is `implantID`.
    bool selectImplantOfSerial(const QString& implantID, const char* logPrefix, QVariantList& row, bool& found);
    bool checkIfImplantIDHaldenExists(const QString& implantID, int& ownerID, QString& usedUntil);
    bool fetchPatientIDFromImplantID(const QString& implantID, int& patientID);
    bool handleImplantID(int patientID, const QString& implantID, const boost::posix_time::ptime& endTime);
    bool updateImplantTable(int patientID, const QString& implantID, const boost::posix_time::ptime& newUsedUntil,
                            const boost::posix_time::ptime& currentUsedUntil);
    bool fetchMarkerTypeIDs(int& statusCheckID, int& patientEventID);
    bool writeNewMarkerTypeID(const QString& name);
    bool fetchSessionWorkUpID(int patientID, int& sessionWorkUpID);
    bool writeAnnotations(int patientID, int pressedTypeID, int doublePressedTypeID, QList<AnnotationFromFile> annotations);

    // Registration.
    struct FileInformation
    {
        QString fileName;
        QString implantID;
        boost::posix_time::ptime startTime;
        boost::posix_time::ptime endTime;
        QString modality;
        Rational::Rational<int> samplingRate;
        int numberOfSamples = 0;
        std::vector<QString> channelLabels;
        std::vector<QString> referenceLabels;
        QString channelTypes;
        QList<AnnotationFromFile> annotations;
    };
    // The steps after the pause of the registration in it.
    struct PausedRegistration
    {
        int patient = -1;
        QString stamp; // the patient's time stamp, which the session gets too
        QString beginText;
        QString endText;
    };
    void registerRecording(const FileInformation& info);
    // `commit` false leaves the steps' transaction open for the next registration.
    void finishRegistration(const PausedRegistration& step, bool commit);
    // The registration in its pause finished, then the waiting ones, one after the other.
    void registerWaiting();
    void endPause(bool commit = true);
    bool isWaitingForRegistration(const QString& rowPath) const;
    bool setSessionBegin(int patientID);
    bool checkIfFileAlreadyExistsInDatabase(int patientID, const QString& fileName, const QString& startText,
                                            int numberOfSamples, QString& pathFound);
    bool writeEEGMetadataToDatabase(const QString& fileName, const QString& startText, const QString& modality,
                                    const QString& rateText, int numberOfSamples, const QString& labelsText,
                                    const QString& typesText, const QString& referencesText);
    bool fetchPatientIDOfFile(const QString& fileName, int& patientID);
    bool fetchPatientImplantDataOfFile(const QString& fileName, int& implantLocation, int& implantOrientation);
    // The patient's time stamp `now`, committed with the steps before; the session's follows it.
    bool updateTimeStamp(int patientID, QString& now);
    bool updateSessionTimeStamp(int patientID, const QString& now);
    bool updateProcessedTime(int patientID, const QString& beginText, const QString& endText);
    bool updateConnectionState(int patientID);

    bool guidsFetchedAndClosed();
    // Statement helpers.
    bool select(const QString& sql, const QList<QVariant>& values, QList<QVariantList>& rows, QString& error);
    // select, its failure logged as logPrefix + "Query failed. Error: " + the database's error.
    bool selectLogged(const QString& sql, const QList<QVariant>& values, QList<QVariantList>& rows, const char* logPrefix);
    // Begins a transaction unless one is open (the statements then join it).
    void beginTransaction();
    // Commits or rolls back, except while a registration holds its writes; false for a
    // rollback or a failed commit (logged).
    bool endTransaction(bool success);
    bool commitTransaction(QString& error);
    void rollbackTransaction();
    // Writes through the kept statements on Firebird, through the connector elsewhere.
    bool updateRows(const QString& table, const QList<QString>& fields, const QList<QVariant>& values,
                    const QString& whereClause, const QList<QVariant>& whereValues, QString& error);
    bool insertRow(const QString& table, bool returnKey, const QString& keyColumn, const QList<QString>& fields,
                   const QList<QVariant>& values, int& key, QString& error);
    bool deleteRows(const QString& statement, const QList<QVariant>& values, QSqlQuery& query, QString& error);
    // Commits what is open; a failed commit is logged and rolled back.
    bool commitOpenTransaction();
    // While the returned guard lives, selects begin the transaction and write steps leave it
    // open for the next commit point; the guard commits what is still open.
    auto writesHeldInTransactions(bool commitAtEnd = true);
    // A savepoint in the open transaction and the way back to it (false where none can be set).
    bool setSavepoint();
    bool rollBackToSavepoint();
    // Until the returned guard goes, selects begin the transaction that the next write commits;
    // the guard commits what is still open.
    auto readsJoiningTransactions();
    void reportCritical(const QString& message);

    // An operation that ended well keeps the connection for the next one (the downloads of a
    // batch follow each other closely); it closes after kHeldCloseMs without one. Failures close
    // at once, so that the next operation opens and checks the database afresh.
    void releaseDatabase();
    void closeDatabase();

    DBConnectionArgs connectionArgs;
    QString fileCachePath;
    DatabaseConn connection;
    // Firebird: every statement and transaction of this handler runs through `kept`, whose
    // statements stay prepared across transactions (Qt's driver prepares one anew in each).
    FirebirdStatements kept;
    bool useKept = false;
    std::vector<QVector<QVariant>> keptRows; // reused between statements
    static constexpr int kHeldCloseMs = 3000;
    QTimer heldClose;
    bool held = false;
    QList<newFilesContainer> filesToDownload;
    QSet<int> registeredRows; // rows of the last poll that hold their metadata
    QString sessionBegin;
    QObject* errorSender = nullptr;
    boost::posix_time::ptime earliestAcceptedStart;
    int timeStampPauseMs = 1000;
    QTimer pauseEnd;
    QElapsedTimer pauseClock;
    bool inPause = false;
    PausedRegistration paused;
    QList<FileInformation> waiting; // file information that arrived during a pause
    bool inTransaction = false;
    bool holdingWrites = false; // during a registration: write steps leave the transaction open
    // During a registration a select begins the transaction that the next write commits.
    bool readsJoinTransaction = false;
    // Lookups a registration makes twice in its transaction (the recording row's patient, the
    // implant row of the serial, the patient's serial), answered the second time from here; each
    // registration starts afresh, an implant write forgets the implant rows.
    struct RegistrationReads
    {
        QString rowPath;
        int rowPatient = -1;
        bool rowPatientKnown = false;
        QString serial;
        QVariantList implantRow;
        bool implantFound = false;
        bool implantKnown = false;
        int implantPatient = -1; // the row's patient's implant serial
        QString patientSerial;
        bool patientHasImplant = false;
        bool patientImplantKnown = false;
    } reads;
};
