/*
 * Converts between posix_time values and the time texts of the database, builds the path of a user
 * settings file and answers the switches of the Test group in the common settings file. The two
 * time functions are partners, but a round trip keeps milliseconds only, since writing cuts what
 * reading accepts to the microsecond. The switches share a cache behind a mutex.
 */
#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>

namespace pt = boost::posix_time;

QString toTimeStampText(const pt::ptime& time)
{
    if (time.is_special())
        return QString();
    // Nineteen characters are the date, the T, the time, a decimal mark and three digits, so the
    // fraction is cut and not rounded: 08:00:00.123456 ends as 08:00:00.123. Each insert below
    // counts the separators put in before it, so their order matters.
    QString text = QString::fromStdString(pt::to_iso_string(time)).left(19);
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

bool parseTimeStampText(const QString& text, pt::ptime& time, bool otherDateSeparators)
{
    time = pt::ptime(pt::not_a_date_time);
    // An empty text counts as read, so a caller must still test the time for not_a_date_time.
    if (text.isEmpty())
        return true;
    static const QRegularExpression strict(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d+))?$"));
    static const QRegularExpression loose(
        QStringLiteral("^(\\d{4})[-/.,](\\d{1,2})[-/.,](\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = (otherDateSeparators ? loose : strict).match(text);
    if (!m.hasMatch())
        return false;
    const int hours = m.captured(4).toInt();
    const int minutes = m.captured(5).toInt();
    const int seconds = m.captured(6).toInt();
    // Without this check 24:00:00 would roll over into the next day.
    if (hours > 23 || minutes > 59 || seconds > 59)
        return false;
    // Padding on the right makes .5 into 500000 microseconds; digits after the sixth are dropped.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    try {
        const boost::gregorian::date day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        time = pt::ptime(day, pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds)
                                  + pt::microseconds(fraction.toInt()));
    } catch (const std::exception&) {
        time = pt::ptime(pt::not_a_date_time);
        return false;
    }
    return true;
}

QString userSettingsFilePath(const QString& name)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QString base = locations.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                             : locations.first();
    return base + QStringLiteral("/Velk/") + name + QStringLiteral(".ini");
}

bool isTestSettingEnabled(const QString& key)
{
    static QMutex mutex;
    static std::map<QString, bool> cache;
    // The lock also covers the file read. An answer, also the false for an absent key, holds until
    // the process ends.
    QMutexLocker lock(&mutex);
    const auto hit = cache.find(key);
    if (hit != cache.end())
        return hit->second;
    QSettings settings(commonConfigFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Test"));
    const bool enabled = settings.contains(key)
                         && settings.value(key).toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    settings.endGroup();
    cache.emplace(key, enabled);
    return enabled;
}
