/*
 * Turns raw EDF header values into the rates, times, names and scales that readers deliver, and
 * words the failures of an open. The functions keep no state between calls. selectChannels is the
 * one that drives others: it runs the reader's callbacks in a fixed order and reports through
 * fail, which sets, logs and returns -1 in one step. The conversions report bad input by false or
 * not-a-date-time instead, and leave the wording of the final error to their caller.
 */
#include <dataif_common/EdfReaderSupport.h>

#include <QDebug>
#include <QStringList>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <numeric>

namespace pt = boost::posix_time;

// The constant result lets callers write "return fail(...)". noquote keeps Qt from putting quotes
// and escapes around the logged text.
int dataif::fail(QString& error, const QString& text)
{
    error = text;
    qCritical().noquote() << text;
    return -1;
}

QString dataif::noFileText(const char* reader, const char* method)
{
    return QString("%1::%2() failed. No file is currently open.").arg(reader, method);
}

QString dataif::edfOpenErrorText(const char* reader, int code, const QString& path)
{
    const QString r = QString::fromLatin1(reader);
    switch (code) {
    case -1:
        return r + ": unable to open file '" + path + "' - malloc error.";
    case -2:
        return r + ": can not open file '" + path + "' - no such file or directory.";
    case -3:
        return r + ": the file '" + path
            + "' is not EDF(+) or BDF(+) compliant, it contains format errors.";
    case -4:
        return r + ": too many files opened.";
    case -5:
        return r + ": a read error occurred while opening file '" + path;
    case -6:
        return r + ": file '" + path + "' has already been opened.";
    case -10:
        return r + ": '" + path
            + "' is an EDF+D (EDF+ discontinuous) file. This application is not designed to "
              "open EDF+D files. Please convert it to another format, e.g. standard EDF or "
              "EDF+C (EDF+ continuous) file!";
    default:
        return r + ": unknown error while opening file '" + path;
    }
}

bool dataif::logEdfFileType(const char* reader, int fileType)
{
    static const char* const names[] = {"EDF", "EDF+", "BDF", "BDF+"};
    // Must stay ahead of the table access below, as the type is used directly as its index.
    if (fileType < 0 || fileType > 3)
        return false;
    qWarning().noquote() << QString("%1::openFile: file type is %2").arg(reader, names[fileType]);
    return true;
}

// The callbacks take no flag list, so the filter has to reach the same list that is passed here as
// allowed. The text of a failed totalChannels is collected separately and put in front of this
// function's own text.
int dataif::selectChannels(const char* reader, const ChannelSteps& steps, QList<bool>& allowed,
                           int& n, QString& error)
{
    const QString method = QString::fromLatin1(reader) + "::openFile: ";
    int total = 0;
    QString totalError;
    if (steps.totalChannels(total, totalError) < 0)
        return fail(error, totalError + method + "getTotalNumberOfChannels failed.");
    // The flags must be complete before the filter runs, because filtering only clears flags. A
    // total of 0 leaves the list empty and ends in the error below.
    allowed.clear();
    for (int i = 0; i < total; ++i)
        allowed.append(true);
    if (allowed.isEmpty())
        return fail(error, method + "allowed channel list is empty. Please check the electrodes "
                                    "of input file.");
    if (!steps.filter())
        return fail(error, method + "filterOutChannelsWithDifferentSamplingRates failed.");
    // Counted last, so that n reflects the filter's result. The callback's own error text is
    // passed on unchanged, and any result that is not negative becomes 0.
    return steps.channels(n, error) < 0 ? -1 : 0;
}

double dataif::edfSignalRate(qint64 recordDuration, int samplesPerRecord)
{
    constexpr qint64 ticks = 10000000;
    // Whole seconds and the rest are converted separately. A duration of 2500000 gives 0 + 0.25 s,
    // so 50 samples per record make 200 per second.
    const double seconds = static_cast<double>(recordDuration / ticks)
        + static_cast<double>(recordDuration % ticks) / static_cast<double>(ticks);
    return static_cast<double>(samplesPerRecord) / seconds;
}

// Counts each entry against the whole list. The strict comparison keeps the earlier rate on a tie:
// 200, 100, 100, 200 gives 200. A NaN equals nothing, counts 0 and is never chosen.
double dataif::mostFrequentRate(const QList<double>& rates)
{
    double best = -1.0;
    int bestCount = 0;
    for (double r : rates) {
        const int c = static_cast<int>(std::count(rates.begin(), rates.end(), r));
        if (c > bestCount) {
            best = r;
            bestCount = c;
        }
    }
    return best;
}

bool dataif::exactRate(double rate, Rational::Rational<int>& result)
{
    // 12.5 becomes 125000, and the common divisor 5000 reduces it to 25/2. Digits beyond the
    // fourth decimal are dropped.
    const double scaled = std::trunc(rate * 10000.0);
    // Written as a negated "<=" so that NaN is refused as well as infinity. The symmetric bound
    // also keeps the smallest int out, for which std::abs would overflow. On false the result
    // stays untouched.
    if (!(std::fabs(scaled) <= static_cast<double>(std::numeric_limits<int>::max())))
        return false;
    const int n = static_cast<int>(scaled);
    const int g = n == 0 ? 10000 : std::gcd(std::abs(n), 10000);
    result = Rational::Rational<int>(n / g, 10000 / g);
    return true;
}

pt::ptime dataif::edfStartTime(int year, int month, int day, int hour, int minute, int second,
                               qint64 subsecond)
{
    // The order matters: year and month are known to be in range before they are narrowed to
    // unsigned short and used to look up the month's last day.
    if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > boost::gregorian::gregorian_calendar::end_of_month_day(
               static_cast<unsigned short>(year), static_cast<unsigned short>(month)))
        return pt::ptime(pt::not_a_date_time);
    try {
        // The sub-second part is divided down to milliseconds, so 1234567 counts as 123 ms.
        return pt::ptime(boost::gregorian::date(static_cast<unsigned short>(year),
                                                static_cast<unsigned short>(month),
                                                static_cast<unsigned short>(day)),
                         pt::hours(hour) + pt::minutes(minute) + pt::seconds(second)
                             + pt::milliseconds(subsecond / 10000));
    } catch (const std::exception&) {
        return pt::ptime(pt::not_a_date_time);
    }
}

// "C3-A2" gives "C3" here and "A2" in labelReference; parts after a second dash are ignored by
// both.
QString dataif::labelElectrode(const QString& trimmedLabel)
{
    const QStringList parts = trimmedLabel.split('-', Qt::KeepEmptyParts, Qt::CaseSensitive);
    return parts.size() < 2 ? trimmedLabel : parts[0];
}

QString dataif::labelReference(const QString& trimmedLabel)
{
    const QStringList parts = trimmedLabel.split('-', Qt::KeepEmptyParts, Qt::CaseSensitive);
    return parts.size() < 2 ? QString() : parts[1];
}

// Example: "P7 F 02-MAY-1951 AB_CD" gives patientName "P7", birthDate "1951-05-02", nameHead "AB"
// and nameTail "CD".
void dataif::edfPatientInfo(const QString& source, const QString& birthDateField,
                            QString& patientName, QString& nameTail, QString& nameHead,
                            QString& birthDate)
{
    birthDate = birthDateField;
    const QStringList parts = source.split(' ', Qt::KeepEmptyParts);
    patientName = parts.value(0);
    // A third part takes precedence over the header's own birth-date text, which stays in use for
    // shorter sources.
    if (parts.size() > 2)
        birthDate = parts[2];
    // Further parts are joined without the blanks between them, so "AB_C D" reads as "AB_CD".
    QString name;
    for (int i = 3; i < parts.size(); ++i)
        name += parts[i];

    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 0; m < 12; ++m)
        birthDate.replace(QString::fromLatin1(months[m]), QString::asprintf("%02d", m + 1),
                          Qt::CaseInsensitive);
    // Months are already digits here, so only the order is left to turn. Text with fewer than
    // three parts, such as "X", keeps its order.
    const QStringList date = birthDate.split('-', Qt::KeepEmptyParts);
    if (date.size() >= 3)
        birthDate = date[2] + "-" + date[1] + "-" + date[0];

    const QStringList nameParts = name.split('_', Qt::KeepEmptyParts);
    nameHead = nameParts.value(0);
    nameTail = nameParts.value(1);
    // Without a name the source is taken as free text: "Bed 12" had been cut to "Bed" and is now
    // restored whole.
    if (nameHead.isEmpty() && nameTail.isEmpty()) {
        patientName = source;
        nameTail = source;
        nameHead.clear();
    }
    // Has to follow the fallback above: in "X X X X" the name "X" still counts as present there,
    // and all four fields end up empty here.
    for (QString* s : {&nameTail, &nameHead, &birthDate, &patientName}) {
        *s = s->trimmed();
        if (*s == "X" || *s == "x")
            s->clear();
    }
}

qint64 dataif::edfOnsetMicroseconds(qint64 onset)
{
    // Both terms carry the sign of the onset, so the sum truncates toward zero: 12345678 gives
    // 1000000 + 234567, and -15 gives -1.
    return (onset / 10000000LL) * 1000000LL + (onset % 10000000LL) / 10;
}

bool dataif::edfScaleUsable(double physMax, double physMin, int digMax, int digMin, QString& problem)
{
    const double limit = 99999999.0;
    // NaN needs the explicit test, since its comparison with the limit would be false. Reversed
    // ranges pass this function; they only give a negative gain.
    if (!std::isfinite(physMax) || !std::isfinite(physMin) || std::fabs(physMax) > limit || std::fabs(physMin) > limit)
        problem = QStringLiteral("its physical range %1 to %2 lies outside ±99999999")
                      .arg(physMax, 0, 'g', 6)
                      .arg(physMin, 0, 'g', 6);
    else if (physMax == physMin)
        problem = QStringLiteral("its physical range is empty (%1 to %2)").arg(physMin, 0, 'g', 6).arg(physMax, 0, 'g', 6);
    else if (digMax == digMin)
        problem = QStringLiteral("its digital range is empty (%1 to %2)").arg(digMin).arg(digMax);
    else
        return true;
    return false;
}

void dataif::edfGainAndOffset(float physMax, float physMin, int digMax, int digMin, float& gain,
                              float& offset)
{
    // The digital limits must differ, which edfScaleUsable checks. They are converted before
    // subtracting, so the difference cannot overflow an int. Digital -100 to 100 on physical 0 to
    // 100 gives gain 0.5 and offset 50.
    gain = (physMax - physMin) / (static_cast<float>(digMax) - static_cast<float>(digMin));
    offset = physMin - static_cast<float>(digMin) * gain;
}

void dataif::resizeGainAndOffset(GainVector& gain, GainVector& offset, int n)
{
    // n must not be negative, as the cast would turn it into a huge size. Filling in the values is
    // left to the caller.
    if (offset.size() != static_cast<std::size_t>(n))
        offset.resize(static_cast<std::size_t>(n));
    if (gain.size() != static_cast<std::size_t>(n))
        gain.resize(static_cast<std::size_t>(n));
}
