#pragma once

#include <flowbase/MetaTypes.h>

#include <dataif_common/DataIFTypes.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QList>
#include <QMetaType>
#include <QString>

#include <vector>

// One recording or system report to download, handed from the database side to the download
// client in lists.
struct newFilesContainer
{
    int patientID = -1;
    int fileAssocID = -1;  // key of the recording row; not set for a system report
    QString GUID;          // the patient's GUID at the host service
    int connectionState = 0;
    QString filePath;      // target path in the file cache (".edfe" or ".zip")
    int failedAttempts = 0;
    int numberHTTPPackages = 0;
    int packageNumber = 0; // the package to request next, from 0
    bool isSystemReport = false;
};

Q_DECLARE_METATYPE(newFilesContainer)
Q_DECLARE_METATYPE(QList<newFilesContainer>)
Q_DECLARE_METATYPE(std::vector<QString>)

namespace fetchwell {

// Registers the records of the download pipeline under the names its signals spell.
void registerDownloadMetaTypes();

// "yyyy-MM-dd HH:mm:ss", followed by "." and six digits when the time has a fractional part.
QString databaseTimeText(const boost::posix_time::ptime& time);
// The reverse (date and time separated by one blank, optional fraction); false when the text
// is not such a time.
bool parseDatabaseTime(const QString& text, boost::posix_time::ptime& time);

// Settings of the common configuration that cap what one download may take.
inline constexpr const char kMaxDownloadSizeSetting[] = "VireonixServer/MaxDownloadSize";
inline constexpr const char kMaxRecordingSizeSetting[] = "VireonixServer/MaxRecordingSize";
inline constexpr qint64 kDefaultMaxDownloadSize = qint64(1) << 30;  // joined Base64 text
inline constexpr qint64 kDefaultMaxRecordingSize = qint64(4) << 30; // unpacked recording

} // namespace fetchwell
