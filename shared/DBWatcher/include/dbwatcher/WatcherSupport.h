#pragma once

// Small services of the database watchers: time texts, the per-user settings file and the
// process-wide test settings.

#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

// "yyyy-MM-dd HH:mm:ss", followed by "." and the first three digits of the fraction when the
// time has one. A special time gives an empty text.
QString toTimeStampText(const boost::posix_time::ptime& time);

// Reads "yyyy-MM-dd HH:mm:ss" with an optional fraction of a second (any number of digits,
// kept to microseconds); the date and the time are separated by one blank. With
// otherDateSeparators "/", "." and "," separate the date too. An empty text gives
// not-a-date-time and true; a text that does not parse gives not-a-date-time and false.
bool parseTimeStampText(const QString& text, boost::posix_time::ptime& time, bool otherDateSeparators = false);

// The per-user ini file of a name: <per-user generic data folder>/Velk/<name>.ini.
QString userSettingsFilePath(const QString& name);

// True when key in the group "Test" of the common configuration reads "true" (any letter case).
// Each key is read once per process; safe from any thread.
bool isTestSettingEnabled(const QString& key);
