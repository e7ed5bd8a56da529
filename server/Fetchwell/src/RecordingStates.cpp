/*
 * Converts values between the forms the notification server works with and the forms it stores or
 * receives. Times go to and from the stored text, paths swap one file ending for another, and
 * identifiers and package counts are checked before use. The functions are free of shared state
 * and report bad input through an invalid time, an unchanged path or false. Registration and
 * comparison of the container complete the set.
 */
#include <fetchwell/RecordingStates.h>

#include <timeseriesdatabase/StoredTimeText.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace fetchwell {

namespace pt = boost::posix_time;

// The date and clock fields are copied as they stand, without a change of time zone; an invalid
// time gives a null text.
QString toDatabaseTimeText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    const QDate day = time.date();
    const QTime clock = time.time();
    return vx::timetext::fullTimeText(
        pt::ptime(boost::gregorian::date(day.year(), day.month(), day.day()),
                  pt::hours(clock.hour()) + pt::minutes(clock.minute()) + pt::seconds(clock.second())
                      + pt::milliseconds(clock.msec())));
}

// The length test comes before the at() calls, which need an index inside the text. "2024-03-05
// 07:08:09" has 19 characters and goes on to the parser, while a "T" at position 10 gives an
// invalid time.
QDateTime fromDatabaseTimeText(const QString& text)
{
    // Exactly the written form: no blanks around it, one blank between date and time.
    if (text.trimmed() != text || text.size() < 19 || text.at(10) != QLatin1Char(' ') || text.at(4) != QLatin1Char('-')
        || text.at(7) != QLatin1Char('-') || text.at(13) != QLatin1Char(':'))
        return QDateTime();
    // The stored text is wall-clock time; UTC carries its fields unchanged (no summer-time gap).
    return vx::timetext::toUtcDateTime(vx::timetext::parseTimeText(text));
}

QString withFileNameEnding(const QString& path, const QString& from, const QString& to)
{
    // Without a slash lastIndexOf() gives -1, so the name starts at 0 and covers the whole path.
    const int name = path.lastIndexOf(QLatin1Char('/')) + 1;
    // The ending has to fit into the file name itself. "/c/r1.edfe" with ".edfe" and ".zip"
    // becomes "/c/r1.zip"; a path with another ending comes back unchanged.
    if (path.size() - name < from.size() || !path.endsWith(from))
        return path;
    return path.left(path.size() - from.size()) + to;
}

QString recordingRowPath(const QString& fileName)
{
    return withFileNameEnding(fileName, QLatin1String(kPackageSuffix), QLatin1String(kRecordingSuffix));
}

// Reverses recordingRowPath() for a path that carried the package ending.
QString recordingPackagePath(const QString& rowPath)
{
    return withFileNameEnding(rowPath, QLatin1String(kRecordingSuffix), QLatin1String(kPackageSuffix));
}

QString fileNameWithoutEnding(const QString& path, const QString& suffix)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return name.endsWith(suffix) ? name.left(name.size() - suffix.size()) : name;
}

// An accepted text can serve as a single folder or file name: slashes are outside the permitted
// characters, and the two dot names, which consist of permitted ones, are refused separately.
bool isValidNotificationIdentifier(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxIdentifierLength || text == QLatin1String(".")
        || text == QLatin1String(".."))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

// On failure count is 0, not its earlier value.
bool parsePackageCount(const QString& text, int& count)
{
    count = 0;
    // Six digits at most, so toInt() below cannot overflow.
    if (text.isEmpty() || text.size() > 6)
        return false;
    // Digits are checked by hand because toInt() would also take a sign or surrounding blanks,
    // such as "+5".
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int value = text.toInt();
    if (value > kMaxHttpPackages)
        return false;
    count = value;
    return true;
}

// Queued connections can carry these types only once they are registered under the names used in
// the signatures.
void registerRecordingMetaTypes()
{
    qRegisterMetaType<newFilesContainer>("newFilesContainer");
    qRegisterMetaType<QList<newFilesContainer>>("QList<newFilesContainer>");
}

} // namespace fetchwell

// Progress counts too: a copy that differs just in failedAttempts or packageNumber is unequal, so
// a list search by value does not find it.
bool newFilesContainer::operator==(const newFilesContainer& o) const
{
    return patientID == o.patientID && fileAssocID == o.fileAssocID && GUID == o.GUID
           && connectionState == o.connectionState && filePath == o.filePath && failedAttempts == o.failedAttempts
           && numberHTTPPackages == o.numberHTTPPackages && packageNumber == o.packageNumber
           && isSystemReport == o.isSystemReport;
}
