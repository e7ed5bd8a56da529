// Test-only stand-in of the time-frequency module: takes its four parameters, delivers three
// frequency rows and one column per DOWNSAMPLING input samples (a remainder leads the cycle),
// each column holding the value of the first of its input samples, with a fixed delay of five output columns.
#include <flowbase/ConnectorTSVuBMdc.h>
#include <flowbase/ConnectorTSuBMfc.h>
#include <flowbase/ModuleBase.h>
#include <flowbase/Parameter.h>

namespace {

class SpectrogramProbe : public ModuleBase
{
public:
    SpectrogramProbe(QString name, std::map<QString, QString> params, std::map<QString, s_connect> dynIn,
                     std::map<QString, s_connect> dynOut)
        : ModuleBase(std::move(name), std::move(dynIn), std::move(dynOut)), Input(QStringLiteral("Input"), true, false),
          Output(QStringLiteral("Output"), true, false), minFrequency(QStringLiteral("MINFREQUENCY")),
          maxFrequency(QStringLiteral("MAXFREQUENCY")), freqPerOctave(QStringLiteral("FREQPEROCTAVE")),
          downSampling(QStringLiteral("DOWNSAMPLING"))
    {
        registerInput(&Input);
        registerOutput(&Output);
        registerParameter(&minFrequency, QStringLiteral("1"), params);
        registerParameter(&maxFrequency, QStringLiteral("2"), params);
        registerParameter(&freqPerOctave, QStringLiteral("1"), params);
        registerParameter(&downSampling, QStringLiteral("4"), params);
    }

protected:
    int init() override
    {
        if (Input.autoInit() != 0 || Input.initialize() != 0)
            return -1;
        const TimeSeriesInfo<2> in = Input.getTSInfo();
        ds = downSampling.value;
        // Testing for values below 1 first keeps the division below from dividing by zero, and a
        // cycle of at least ds samples guarantees one column or more.
        if (ds < 1 || in.samplesPerCycle < ds)
            return -1;
        columns = in.samplesPerCycle / ds;
        TimeSeriesInfo<3> out;
        out.timeDim = 1;
        out.samplesPerCycle = columns;
        // Both bounds are inclusive: 64 columns span -63 to 0 on the time axis, and the channel
        // axis is taken over from the input unchanged.
        out.lBound = {0, 1 - columns, in.lBound[1]};
        out.uBound = {2, 0, in.uBound[1]};
        out.effDelay = Rational::Rational<int>(5);
        // The labels are fixed, whatever the frequency parameters say; their number has to match
        // the row bounds 0 to 2 above.
        for (const char* label : {"1.00000000", "2.00000000", "4.00000000"}) {
            s_ElectrodeChannel ch;
            ch.label = QString::fromLatin1(label);
            out.electrodeSetup.channels.push_back(ch);
        }
        // The || binds tighter than the ?:, so a failure of either call gives -1, and initialize()
        // runs only once setTSInfo() has returned 0.
        return Output.setTSInfo(out) != 0 || Output.initialize() != 0 ? -1 : 0;
    }

    int calculate() override
    {
        const int samples = static_cast<int>(Input.data.size1());
        for (std::size_t c = 0; c < Output.data.size(); ++c) {
            auto& m = Output.data[c];
            for (int j = 0; j < columns; ++j) {
                // Counting back from the end of the block skips the remainder: 3313 samples with
                // ds 4 give 828 columns, so column 0 reads sample 3313 - 3312 = 1 and the last
                // column reads sample 3309.
                const float v = Input.data(static_cast<std::size_t>(samples - columns * ds + j * ds), c);
                for (std::size_t r = 0; r < m.size1(); ++r)
                    m(r, static_cast<std::size_t>(j)) = v;
            }
        }
        return 0;
    }

    ConnectorTSuBMfc Input;
    ConnectorTSVuBMdc Output;
    Parameter<float> minFrequency;
    Parameter<float> maxFrequency;
    Parameter<float> freqPerOctave;
    Parameter<int> downSampling;
    // Both values are set by init(), and calculate() relies on them to index the input and output
    // blocks.
    int ds = 4;
    int columns = 0;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(SpectrogramProbe)
