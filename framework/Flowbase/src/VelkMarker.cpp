/*
 * Converts a marker's cycle index, sample offset and duration in samples into begin and end times
 * counted from a start time. Offsets remain exact fractions until they are added to the time. An
 * unset start time or an exception yields not_a_date_time, so callers have to test for it.
 */
#include <flowbase/VelkMarker.h>

#include <QDebug>

#include <exception>

namespace {

using R64 = Rational::Rational<qint64>;
namespace pt = boost::posix_time;

// Adds whole seconds, then the remainder as whole milliseconds, both truncated toward zero.
pt::ptime addSeconds(const pt::ptime& t, const R64& r)
{
    // For 5/2 this adds 2 s and 500 ms, for -5/2 it takes both away.
    const qint64 whole = r.numerator() / r.denominator();
    const R64 rest = r - R64(whole);
    const qint64 ms = rest.numerator() * 1000 / rest.denominator();
    return t + pt::seconds(static_cast<long>(whole)) + pt::milliseconds(ms);
}

R64 secondsPerSample(const Rational::Rational<int>& spc, int samplesPerCycle)
{
    return R64(spc.numerator(), static_cast<qint64>(samplesPerCycle) * spc.denominator());
}

// With 20 samples per cycle of 1/50 s, cycle 120 and offset 7 give 2.4 s + 0.007 s. The two parts
// are truncated to milliseconds separately.
pt::ptime beginTime(const VelkMarker& m, const pt::ptime& start, const Rational::Rational<int>& spc)
{
    pt::ptime t = addSeconds(start, R64(m.cycleIndex) * R64(spc.numerator(), spc.denominator()));
    return addSeconds(t, R64(m.sampleOffset) * secondsPerSample(spc, m.samplesPerCycle));
}

} // namespace

pt::ptime VelkMarker::getBeginTime(const pt::ptime& startTime, const Rational::Rational<int>& secondsPerCycle) const
{
    if (startTime.is_not_a_date_time())
        return pt::not_a_date_time;
    try {
        return beginTime(*this, startTime, secondsPerCycle);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception catched in Marker::getBeginTime. ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "Exception catched in Marker::getBeginTime. ";
    }
    return pt::not_a_date_time;
}

pt::ptime VelkMarker::getEndTime(const pt::ptime& startTime, const Rational::Rational<int>& secondsPerCycle) const
{
    if (startTime.is_not_a_date_time())
        return pt::not_a_date_time;
    try {
        const pt::ptime t = beginTime(*this, startTime, secondsPerCycle);
        // Counts from the truncated begin time, so a duration of 0 gives exactly what getBeginTime
        // returns.
        return addSeconds(t, R64(durationSamples) * secondsPerSample(secondsPerCycle, samplesPerCycle));
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception catched in Marker::getEndTime. ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "Exception catched in Marker::getEndTime. ";
    }
    return pt::not_a_date_time;
}
