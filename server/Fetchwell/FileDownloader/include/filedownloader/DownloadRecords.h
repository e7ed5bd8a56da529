#pragma once

#include <flowbase/MetaTypes.h>

#include <dataif_common/DataIFTypes.h>
#include <fetchwell/RecordingStates.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <vector>

class QSaveFile;

Q_DECLARE_METATYPE(std::vector<QString>)

namespace fetchwell {

// Registers the records of the download pipeline under the names its signals spell
// (the download records, annotations, times, rates and label lists).
void registerDownloadMetaTypes();

// Settings of the common configuration that cap what one download may take.
inline constexpr const char kMaxDownloadSizeSetting[] = "VireonixServer/MaxDownloadSize";
inline constexpr const char kMaxRecordingSizeSetting[] = "VireonixServer/MaxRecordingSize";
inline constexpr qint64 kDefaultMaxDownloadSize = qint64(1) << 30;  // joined Base64 text
inline constexpr qint64 kDefaultMaxRecordingSize = qint64(4) << 30; // unpacked recording

// The joined package text of a download decoded as QByteArray::fromBase64Encoding with
// AbortOnBase64DecodingErrors decodes it (the same bytes and status for every text): canonical
// text (length a multiple of 4, the standard alphabet, at most two "=" at the end, unused bits
// zero) through a table in one pass, any other text through Qt's decoder.
QByteArray::FromBase64Result decodePackageText(const QByteArray& text);

// Commits a file written through QSaveFile so that it survives a crash of the machine under
// its name: the data is flushed before the name is given (QSaveFile::commit) and the folder's
// entry afterwards. A file is committed this way before the database records it.
bool commitDurably(QSaveFile& file);

} // namespace fetchwell
