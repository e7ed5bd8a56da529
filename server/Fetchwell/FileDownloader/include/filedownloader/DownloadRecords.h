#pragma once

#include <flowbase/MetaTypes.h>

#include <dataif_common/DataIFTypes.h>
#include <fetchwell/RecordingStates.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QList>
#include <QMetaType>
#include <QString>

#include <vector>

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

} // namespace fetchwell
