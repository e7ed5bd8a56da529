#include <filedownloader/DownloadRecords.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QRegularExpression>

#include <exception>

namespace fetchwell {

void registerDownloadMetaTypes()
{
    flowbase::registerMetaTypes();
    qRegisterMetaType<newFilesContainer>("newFilesContainer");
    qRegisterMetaType<QList<newFilesContainer>>("QList<newFilesContainer>");
    qRegisterMetaType<AnnotationFromFile>("AnnotationFromFile");
    qRegisterMetaType<QList<AnnotationFromFile>>("QList<AnnotationFromFile>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational<int>");
}

QString databaseTimeText(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return QString();
    const auto date = time.date();
    const auto day = time.time_of_day();
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(int(date.year()), 4, 10, QLatin1Char('0'))
                       .arg(int(date.month()), 2, 10, QLatin1Char('0'))
                       .arg(int(date.day()), 2, 10, QLatin1Char('0'))
                       .arg(int(day.hours()), 2, 10, QLatin1Char('0'))
                       .arg(int(day.minutes()), 2, 10, QLatin1Char('0'))
                       .arg(int(day.seconds()), 2, 10, QLatin1Char('0'));
    const qint64 micro = day.total_microseconds() % 1000000;
    if (micro != 0)
        text += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    return text;
}

bool parseDatabaseTime(const QString& text, boost::posix_time::ptime& time)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,6}))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    try {
        const boost::gregorian::date date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59)
            return false;
        const QString fraction = m.captured(7);
        const qint64 micro = fraction.isEmpty() ? 0 : (fraction + QString(6 - fraction.size(), QLatin1Char('0'))).toLongLong();
        time = boost::posix_time::ptime(date, boost::posix_time::hours(h) + boost::posix_time::minutes(mi)
                                                  + boost::posix_time::seconds(s)
                                                  + boost::posix_time::microseconds(micro));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace fetchwell
