/*
 * Generates a synthetic signal without any input: init settles the rows per cycle in spc and
 * describes the output stream, then calculate fills one cycle of it from the pure function sample.
 * No signal state is carried between cycles, because the position follows from the cycle counter
 * and spc. init has to succeed before calculate runs, since spc is 0 until then.
 */
#include "PluginCommon.h"

#include <cmath>
#include <cstdint>

namespace {

// Plays generated two-channel EEG on Out: per channel a 10 Hz and a 6 Hz rhythm plus
// deterministic noise, sample n of channel c depending only on (Seed, n, c), so that every run
// and every cut into cycles gives the same samples.
class EEGReplay : public ModuleBase
{
public:
    EEGReplay(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
              std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), out(QStringLiteral("Out"), true, true),
          sampleRate(QStringLiteral("SampleRate")), samplesPerCycle(QStringLiteral("SamplesPerCycle")),
          channels(QStringLiteral("Channels")), amplitude(QStringLiteral("Amplitude")), seed(QStringLiteral("Seed"))
    {
        registerOutput(&out);
        registerParameter(&sampleRate, QStringLiteral("207.03125"), params);
        registerParameter(&samplesPerCycle, QStringLiteral("0"), params);
        registerParameter(&channels, QStringLiteral("2"), params);
        registerParameter(&amplitude, QStringLiteral("50"), params);
        registerParameter(&seed, QStringLiteral("1"), params);
    }

    // The generated value of sample n (from the start of the time axis) on channel c.
    static float sample(double rate, double amp, int seedValue, qint64 n, int c)
    {
        const double t = static_cast<double>(n) / rate;
        // Unsigned arithmetic wraps by definition, so a negative seed is fine too. With c + 1,
        // channel 0 still contributes a non-zero term.
        uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(c) + 1) * 0xC2B2AE3D27D4EB4Full
                ^ static_cast<uint64_t>(seedValue) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        // The remainder 0 to 20000 maps to -1.0 to 1.0; 15000, for example, gives 0.5.
        const double noise = static_cast<double>(h % 20001) / 10000.0 - 1.0;
        // The weights add up to 1, which bounds the result by the amplitude. The channel number
        // shifts only the 10 Hz phase, by c radians; the 6 Hz part is the same on every channel.
        const double v = 0.6 * std::sin(2.0 * M_PI * 10.0 * t + c) + 0.3 * std::sin(2.0 * M_PI * 6.0 * t) + 0.1 * noise;
        return static_cast<float>(amp * v);
    }

protected:
    int init() override
    {
        // A positive SamplesPerCycle wins; otherwise rate times cycle length is rounded: 207.03125
        // Hz over half a second is 103.515625, so 104 rows.
        spc = samplesPerCycle.value > 0 ? samplesPerCycle.value
                                        : static_cast<int>(std::lround(sampleRate.value * secondsPerCycle.toDouble()));
        if (spc < 1 || channels.value < 1 || sampleRate.value <= 0.0) {
            qCritical().noquote() << QStringLiteral("Module %1: invalid stream (%2 samples per cycle, %3 channels).")
                                         .arg(getName())
                                         .arg(spc)
                                         .arg(channels.value);
            return -1;
        }
        TimeSeriesInfo<2> tsi;
        tsi.timeDim = 0;
        tsi.samplesPerCycle = spc;
        // Row positions end at 0, so 104 rows span -103 to 0: exactly one cycle, no older history.
        tsi.lBound = {1 - spc, 0};
        tsi.uBound = {0, channels.value - 1};
        tsi.effDelay = Rational::Rational<int>(0);
        for (int c = 0; c < channels.value; ++c) {
            s_ElectrodeChannel ch;
            ch.label = QStringLiteral("EEG%1").arg(c + 1);
            tsi.electrodeSetup.channels.push_back(ch);
        }
        if (out.setTSInfo(tsi) != 0 || out.initialize() != 0)
            return -1;
        return 0;
    }
    int calculate() override
    {
        // With spc 104, cycle 3 covers samples 312 to 415.
        const qint64 first = cylceCounter * spc;
        for (int c = 0; c < channels.value; ++c)
            for (int r = 0; r < spc; ++r) {
                out.data(r, c) = sample(sampleRate.value, amplitude.value, seed.value, first + r, c);
                out.reliab(r, c) = 1.0f;
            }
        return 0;
    }

private:
    ConnectorTSuBMfc out;
    Parameter<double> sampleRate;
    Parameter<int> samplesPerCycle;
    Parameter<int> channels;
    Parameter<double> amplitude;
    Parameter<int> seed;
    int spc = 0;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(EEGReplay)
