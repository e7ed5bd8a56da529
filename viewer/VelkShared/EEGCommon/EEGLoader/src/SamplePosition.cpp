#include <eegloader/SamplePosition.h>

namespace eegloader {

namespace {

namespace pt = boost::posix_time;
using R64 = Rational::Rational<qint64>;

constexpr qint64 MicrosPerSecond = 1000000;
constexpr qint64 PositionLimit = qint64(1) << 60;

// The integer nearest to a non-negative fraction, halves up.
qint64 roundedHalfUp(const R64& r)
{
    const qint64 whole = r.numerator() / r.denominator();
    const qint64 rest = r.numerator() % r.denominator();
    return rest >= r.denominator() - rest ? whole + 1 : whole;
}

} // namespace

qint64 nearestSample(const pt::time_duration& offset, const Rational::Rational<int>& secondsPerSample)
{
    if (offset.is_special() || secondsPerSample.numerator() <= 0)
        return 0;
    const qint64 micros = offset.total_microseconds();
    const bool negative = micros < 0;
    // |offset| = s + f / 10^6 seconds; samples = s * q / p + f * q / (10^6 * p) with
    // secondsPerSample = p / q. The whole seconds first, so that no product overflows.
    const qint64 magnitude = negative ? -micros : micros;
    const qint64 s = magnitude / MicrosPerSecond;
    const qint64 f = magnitude % MicrosPerSecond;
    const qint64 p = secondsPerSample.numerator();
    const qint64 q = secondsPerSample.denominator();
    if (s > PositionLimit / q)
        return negative ? -PositionLimit : PositionLimit;
    const R64 secondsPart = R64(s * q, p);
    const qint64 whole = secondsPart.numerator() / secondsPart.denominator();
    const R64 rest = R64(secondsPart.numerator() % secondsPart.denominator(), secondsPart.denominator())
                     + R64(f * q, MicrosPerSecond * p);
    const qint64 samples = whole + roundedHalfUp(rest);
    return negative ? -samples : samples;
}

pt::time_duration sampleOffset(qint64 sample, const Rational::Rational<int>& secondsPerSample)
{
    if (secondsPerSample.numerator() <= 0)
        return pt::microseconds(0);
    const bool negative = sample < 0;
    const qint64 magnitude = negative ? -sample : sample;
    const qint64 p = secondsPerSample.numerator();
    const qint64 q = secondsPerSample.denominator();
    // magnitude * p / q seconds: the whole multiples of q first, so that no product overflows.
    const R64 part = R64(magnitude % q) * R64(p, q);
    const qint64 seconds = magnitude / q * p + part.numerator() / part.denominator();
    const qint64 micros =
        seconds * MicrosPerSecond + part.numerator() % part.denominator() * MicrosPerSecond / part.denominator();
    return pt::microseconds(negative ? -micros : micros);
}

} // namespace eegloader
