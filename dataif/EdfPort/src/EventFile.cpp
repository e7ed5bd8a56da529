// Annotations from an "Events.xml" file beside the recording.

#include <edfport/EdfPort.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace pt = boost::posix_time;

namespace {

// Seconds as decimal text; empty or non-numeric text is 0.
double seconds(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// start + s seconds, truncated toward zero to whole microseconds.
pt::ptime offsetBy(const pt::ptime& start, double s)
{
    // Beyond this the time would leave the calendar anyway.
    if (std::fabs(s) > 3.0e11)
        return pt::ptime(pt::not_a_date_time);
    // Whole seconds are multiplied as integers and only the fraction goes through floating point,
    // which keeps large offsets exact. For -1.25 the parts are -1 and -0.25, giving -1250000. The
    // limit above keeps the product near 3e17, well inside long long.
    double whole = 0.0;
    const double frac = std::modf(s, &whole);
    const long long us = static_cast<long long>(whole) * 1000000LL
        + static_cast<long long>(std::trunc(frac * 1e6));
    // A sum that throws becomes not_a_date_time, so one bad event does not end the whole read.
    try {
        return start + pt::microseconds(us);
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time);
    }
}

} // namespace

// Needs an open recording, since event times are offsets from its start.
int EdfPort::getAnnotationsFromEventFile(QList<AnnotationFromFile>& annotations, QString& error)
{
    pt::ptime start;
    if (getStartTime(start, error) < 0)
        return -1;

    const QString path = QFileInfo(m_path).absolutePath() + "/Events.xml";
    // Having no event file is normal and counts as success with nothing added.
    if (!QFileInfo::exists(path))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "EdfPort::getAnnotationsFromEventFile - the file 'Events.xml' "
                                 "exists beside EDF, but it cannot be opened.";
        return -1;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QXmlStreamReader xml(bytes);
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const bool evt = xml.name() == QLatin1String("Evt");
        const bool sample = xml.name() == QLatin1String("Sample");
        if (!evt && !sample)
            continue;
        // Attributes must be taken before readNext moves on to the token that carries the
        // element's text.
        const QXmlStreamAttributes attrs = xml.attributes();
        const QString tS = attrs.value("tS").toString();
        const QString tD = attrs.value("tD").toString();
        const QString t = attrs.value("t").toString();
        const QString st = attrs.value("st").toString();
        xml.readNext();
        const QString text = xml.text().toString();

        AnnotationFromFile a;
        a.type = "EDF Annotation";
        const double begin = seconds(tS);
        a.startTime = offsetBy(start, begin);
        if (evt) {
            // These entries are left out of the result; the test applies to Evt elements only.
            if (t == QLatin1String("BS:Params"))
                continue;
            // With tS "2.5" and tD "0.5" the event ends 3 s after the start. A missing tD counts
            // as 0, so the end equals the beginning.
            a.endTime = offsetBy(start, begin + seconds(tD));
            a.text = text;
        } else {
            // Samples are single moments; their text is the st attribute, a space and the element
            // text.
            a.endTime = a.startTime;
            a.text = st + " " + text;
        }
        annotations.append(a);
    }
    // Events parsed before the error are already in the list when -1 is returned.
    if (xml.hasError()) {
        error = QString("EdfPort::getAnnotationsFromEventFile - parsing error in 'Events.xml' "
                        "error code: %1")
                    .arg(static_cast<int>(xml.error()));
        qCritical().noquote() << error;
        return -1;
    }
    return 0;
}
