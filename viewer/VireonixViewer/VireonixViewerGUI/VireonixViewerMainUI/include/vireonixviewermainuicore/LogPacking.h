#pragma once

// Packing of the viewer's log files into numbered zip archives for the host service.

#include <QString>

#include <vector>

// Packs the files of `folder` whose path contains "Vireonix Viewer" (listed by name, ignoring
// case) into archives named after `archiveTemplate` with the archive number before ".zip"
// (".../ViewerLog.zip" gives ViewerLog1.zip, ViewerLog2.zip, ...). A file joins the current
// archive while the bytes packed into it so far do not exceed `limitBytes`; the first file of
// an archive always does. Returns the archive paths in order. Unreadable files are logged and
// packed empty; packing goes on.
std::vector<QString> zipLogFolder(const QString& folder, const QString& archiveTemplate, qint64 limitBytes);

// Writes one archive from listing position `position` on; sets `position` to the entry that
// begins the next archive, `done` once the listing's last entry was reached.
void zipLogFiles(const QString& folder, const QString& archivePath, qint64 limitBytes, int& position, bool& done);

// The archive path of number `n` for the template.
QString numberedArchivePath(const QString& archiveTemplate, int n);
