#pragma once

// Manual import of EDF and encrypted EDF recordings for the patient chosen in the patient
// management: the files of a folder are read through the data interface, files that cannot be
// implant recordings of this system are sorted out and reported, the rest are given to
// patients by the implant serial number in their header and registered in
// vireonix_fileassociations with their button presses as markers, for the calculation server
// to analyse. The recordings stay where they are: nothing is copied or written to disk.
//
// Runs in the GUI thread; long work shows a ProgressDialog and lets events run between files.
// A file's row and its markers are written in one transaction: a file is registered whole or
// not at all, and a file that failed is taken again by the next import.

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <dataif_common/DataIFTypes.h>
#include <markerrecords/MarkerRecords.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class QWidget;

// One accepted file, its texts in the form in which its vireonix_fileassociations row holds them.
struct patientInfos {
    QString filepath;        // "/" separators
    QString patientCode;     // the implant serial number
    QString startTime;       // yyyy-MM-dd hh:mm:ss[.ffffff]
    QString modality;        // "EEG"
    QString samplingRate;    // numerator/denominator
    QString numberOfSamples; // per channel
    QString channelLabels;   // joined with ","
    QString channelTypes;    // "EEG,EEG"
    QString referenceLabels; // joined with ","
    std::vector<s_marker> markers;
};

class VireonixPatientImporter : public QObject
{
    Q_OBJECT

public:
    // Channel and reference labels of the implant (exact).
    static const QStringList allowedLabels;
    static const char* const connectionName; // "VireonixPatientImporter"
    static constexpr int maxListedFiles = 10;
    static constexpr int maxListedRegisteredFiles = 20;
    static constexpr int maxListedPairs = 10;
    static constexpr int fiveYearsHours = 43800;

    // `parent` owns the dialogs and boxes; the importer itself has no QObject parent.
    explicit VireonixPatientImporter(QWidget* parent);
    ~VireonixPatientImporter() override;

    bool init(const DBConnectionArgs& arguments);

    // Set by the patient management when a host service connection is configured.
    bool hostConfigured = false;

    // ---- Time texts (year-month-day hours:minutes:seconds) ----
    // File times: "." and six digits of microseconds when the time has a fraction.
    static QString fileTimeText(const boost::posix_time::ptime& time);
    // Marker times: "." and three digits of milliseconds, truncated, when it has a fraction.
    static QString markerTimeText(const boost::posix_time::ptime& time);
    // Parses a time text (fraction optional); empty: not a date-time. False when it cannot.
    static bool parseTimeText(const QString& text, boost::posix_time::ptime& time);
    // numberOfSamples / rate as whole seconds and microseconds (truncated); throws on a zero
    // denominator or a text that is no rate.
    static boost::posix_time::time_duration calculateFileDuration(const QString& samplingRate,
                                                                  const QString& numberOfSamples);


    // Results of the last import, for the patient management and the tests.
    int lastInsertedFilesCount() const { return insertedFilesCount; }
    int currentPatientID() const { return patientID; }
    QString currentImplantIDHalden() const { return implantIDHalden; }

signals:
    void sig_terminateApplicationDueCriticalError();
    void sig_importFinished();

public slots:
    void slot_openPatientImporter(int patientID);

private:
    friend class VireonixPatientImporterTest;

    // ---- Import process and file checks ----
    void importProcess();
    void gatherAllFilesInImportDir();
    bool checkIfLocalDriveWithRemoteDatabase();
    void gatherFileInformation();
    static bool checkIfChannelLabelsAreValid(const std::vector<QString>& channelLabels,
                                             const std::vector<QString>& referenceLabels);
    bool addFileToResultContainer(const QString& filepath, const QString& patientCode,
                                  const boost::posix_time::ptime& startTime, const QString& modality,
                                  const Rational::Rational<int>& samplingRate, qint64 numberOfSamples,
                                  const std::vector<QString>& channelLabels,
                                  const std::vector<QString>& referenceLabels, const QString& channelType,
                                  const QList<AnnotationFromFile>& annotations);
    static s_marker createMarkerFromAnnotation(const AnnotationFromFile& annotation);
    bool checkIfPatientInfoListIsEmpty();
    void reportFileList(QStringList& list, const QString& header);
    void handleNotReadableFiles();
    void handleFilesWithTooManyChannels();
    void handleFilesWithInvalidChannelLabels();
    void handleFilesWithTooEarlyStartTime();
    void handleFilesWithOtherSamplingRate();
    void handleFilesWithUnknownImplantID();
    void giveReportToUser();
    // The annotations of the registered files that became no marker, for the closing box.
    QString annotationReport();
    bool checkIfFileLiesAfterSessionBegin(const QString& startTime);
    bool checkIfFileLiesAfterFiveYear(const QString& startTime, const QString& numberOfSamples,
                                      const QString& samplingRate);

    // ---- Implant serial numbers ----
    void sortOutUnknownImplantIDs();
    bool separateKnownImplantIDs();
    bool sortKnownImplantIDs();
    bool sortUnknownImplantIDs();
    bool handleNewImplantIDs();
    bool handleExistingImplantIDs();

    // ---- Database ----
    int connectToDB();
    bool checkExistingFilesInDatabase(QStringList& registeredPaths);
    bool checkIfFileAlreadyExistsInDatabase(bool& isNew, const patientInfos& file);
    bool fetchImplantIDCurrentPatient();
    bool fetchImplantIDHaldenCurrentPatient();
    bool fetchPatientIDAndImplantIDFromImplantIDHalden(const QString& serialNumber);
    bool fetchProcessedBeginFromSessionsWorkedUp();
    bool fetchSamplingRateCurrentPatient();
    bool getCalculationServerHostName(QString& hostName);
    void getImplantLocationAndOrientation();
    bool getRecordingStartTimeString(QString& begin, QString& end, bool knownSerials);
    bool updateSessionsWorkedUpTable(bool knownSerials);
    bool writeSessionsWorkedUpTable(const QString& begin, const QString& end);
    bool writeFilesOfCurrentPatientToDatabase(bool knownSerials);
    bool updateImplantIDHaldenForCurrentPatient();
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();
    // The rows of a select (all fetched), or false with the error text.
    bool selectRows(const QString& statement, const QList<QVariant>& values, QList<QList<QVariant>>& rows,
                    QString& error);

    // ---- Markers from annotations ----
    int getMarkerTypeID(QString markerTypeName);
    // Writes the markers of one file in the caller's transaction (begins none).
    bool insertMarkers(std::vector<s_marker> markers);

    QPointer<QWidget> parentWidget;
    DatabaseConn databaseConn;
    DBConnectionArgs dbConnectionArgs;
    QString importDir;
    QStringList importFiles;
    QStringList notReadableFiles;
    QStringList annotationsWithoutMarker; // "file name: text"
    QStringList notReadableReasons; // beside notReadableFiles, one per file
    QStringList filesWithTooManyChannels;
    QStringList filesWithInvalidChannelLabels;
    QStringList filesWithUnknownImplantID;
    QStringList filesWithTooEarlyStartTime;
    QStringList filesWithOtherSamplingRate;
    QStringList filesInDatabase;
    QStringList filesAlreadyInDatabase;
    QList<patientInfos> patientInfoList;
    QList<patientInfos> filesWithKnownImplantID;
    QList<patientInfos> filesWithNewImplantID;
    int statusCheckMarkerTypeID = -1;
    int patientReportedEventMarkerTypeID = -1;
    bool userInterrupted = false;
    bool importRunning = false;
    int patientID = -1;
    int implantID = -1;
    int sessionWorkUpID = -1;
    QString implantIDHalden;
    int insertedFilesCount = 0;
    int filesBeforeBeginCount = 0;
    int filesAfterFiveYearsCount = 0;
    QString processedBegin;
    QString processedEnd;
    QString samplingRate;
    int implantLocation = 0;
    int implantOrientation = 0;
};
