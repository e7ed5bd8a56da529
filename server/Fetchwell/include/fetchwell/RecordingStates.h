#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The states of a recording row (vireonix_fileassociations) and of a system report row
// (vireonix_systemreportfiles), and the records the file manager's download objects pass on.

namespace fetchwell {

// cacheState
constexpr int kCacheAnnounced = 1;    // announced by the host service, not (yet) in the cache
constexpr int kCacheInCache = 2;      // in the file cache (a recording's metadata filled)
constexpr int kCacheDownloadError = 3; // the download was given up
constexpr int kCacheReadingError = 4; // writing, unpacking or reading the file failed

// calculationState
constexpr int kCalculationNew = 0;
constexpr int kCalculationInProgress = 1;
constexpr int kCalculationDone = 2;
constexpr int kCalculationDataError = 3;
constexpr int kCalculationError = 4;

// calculationStateSleep written by the file manager
constexpr int kSleepNew = 0;
constexpr int kSleepImplantPositionNotSet = 5;

// The patient's session row in vireonix_SessionsWorkedUp that patient management creates with
// every patient; compared with "=".
inline constexpr const char kSessionPluginName[] = "CorvaneVireonix";

// Endings of the file cache's items.
inline constexpr const char kRecordingSuffix[] = ".edfe";
inline constexpr const char kPackageSuffix[] = ".gzip";
inline constexpr const char kSystemReportSuffix[] = ".zip";
inline constexpr const char kSystemReportFolder[] = "SystemReports";
// Characters of the filepath columns (a longer path is never stored cut).
constexpr int kMaxFilePathLength = 1000;

// Database time text: "yyyy-MM-dd HH:mm:ss", followed by "." and six digits of microseconds only
// when the time has a fractional part.
QString toDatabaseTimeText(const QDateTime& time);
// The inverse (date and time separated by one blank, optional fraction), read as wall-clock
// fields in a UTC time so that no summer-time rule moves or rejects them; invalid when the text
// is not of that form.
QDateTime fromDatabaseTimeText(const QString& text);

// `path` with the ending `from` of its file name replaced by `to` (case-sensitive); the folders
// stay as they are, and a file name without that ending is left unchanged.
QString withFileNameEnding(const QString& path, const QString& from, const QString& to);
// The row path of a received file name: its ".gzip" ending replaced by ".edfe".
QString recordingRowPath(const QString& fileName);
// The downloaded package file of a recording's row path: its ".edfe" ending replaced by ".gzip".
QString recordingPackagePath(const QString& rowPath);
// The name of `path`'s file without the ending `suffix` (the data identifier of an item).
QString fileNameWithoutEnding(const QString& path, const QString& suffix);

// Checks of the values a host notification names. An identifier (patient GUID, data
// identifier) holds only letters, digits, "-", "_" and ".", is neither "." nor "..", and has at
// most kMaxIdentifierLength characters (it names a file or folder of the file cache together
// with an ending).
constexpr int kMaxIdentifierLength = 250;
bool isValidNotificationIdentifier(const QString& text);
// A package count is a whole decimal number from 0 to kMaxHttpPackages.
constexpr int kMaxHttpPackages = 100000;
bool parsePackageCount(const QString& text, int& count);

} // namespace fetchwell

// One item to download (a recording or a system report).
struct newFilesContainer
{
    int patientID = -1;
    int fileAssocID = -1;   // key of the recording row; not set for a system report
    QString GUID;           // the patient's GUID at the host service; empty until looked up
    int connectionState = 0;
    QString filePath;       // target path in the file cache
    int failedAttempts = 0; // the download client gives the item up at 3
    int numberHTTPPackages = 0;
    int packageNumber = 0;  // the package to request next, from 0
    bool isSystemReport = false;

    bool operator==(const newFilesContainer& other) const;
};

Q_DECLARE_METATYPE(newFilesContainer)
Q_DECLARE_METATYPE(QList<newFilesContainer>)

namespace fetchwell {
// Registers "newFilesContainer" and "QList<newFilesContainer>"; idempotent.
void registerRecordingMetaTypes();
} // namespace fetchwell
