/*
 * Turns each cycle of a multichannel signal into a time-frequency map in decibels, by convolving
 * it with a bank of Gaussian-windowed complex wavelets in the frequency domain. init() derives the
 * sizes, the wavelet spectra and the FFT setups from the parameters and the input format. Each
 * cycle cyclic() shifts the ring of output steps, then calculate() transforms the new samples,
 * adds their wavelet responses to the ring and writes out its first m_P slots. A response outlasts
 * its cycle, so the ring carries the tails forward and cyclic() has to run before calculate().
 * foldedBands() and fullBands() are two ways to the same sums, chosen in init().
 */
#include <spectrowork/Spectrowork.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest whole number, halves away from zero.
double nearest(double x)
{
    // floor(x + 0.5) alone would take -2.5 to -2; mirroring the negative side gives -3.
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Guards the casts to int in init(): NaN, infinity, values below 1 and values at or above the
// limit are refused while still a double, since converting an out-of-range double to int is
// undefined.
bool usable(double v, double limit = 1e8)
{
    return std::isfinite(v) && v >= 1.0 && v < limit;
}

} // namespace

Spectrowork::Spectrowork(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> dynamicInputs,
                         std::map<QString, s_connect> dynamicOutputs)
    : SegmentModuleBase(std::move(name), std::move(dynamicInputs), std::move(dynamicOutputs)),
      Input(QStringLiteral("Input"), true, false),
      Output(QStringLiteral("Output"), true, false),
      pMinFrequency(QStringLiteral("MINFREQUENCY")),
      pMaxFrequency(QStringLiteral("MAXFREQUENCY")),
      pFreqPerOctave(QStringLiteral("FREQPEROCTAVE")),
      pBandwidth(QStringLiteral("BANDWIDTHPARAM")),
      pDownsampling(QStringLiteral("DOWNSAMPLING"))
{
    registerInput(&Input);
    registerOutput(&Output);
    registerParameter(&pMinFrequency, QStringLiteral("1"), parameters);
    // The default of -1 passes the range check, but init() turns a negative value into 0 Hz and
    // refuses it, so a description has to set this parameter.
    registerParameter(&pMaxFrequency, QStringLiteral("-1"), parameters);
    registerParameter(&pFreqPerOctave, QStringLiteral("8"), parameters);
    registerParameter(&pBandwidth, QStringLiteral("2"), parameters);
    registerParameter(&pDownsampling, QStringLiteral("4"), parameters);
}

Spectrowork::~Spectrowork() = default;

// Tests a lower bound only; strict also refuses the bound itself. It returns -1 or 0 so that
// init() can OR several results together.
int Spectrowork::checkIfWithinRange(double lower, double value, const QString& parameterName, bool strict)
{
    if (strict ? value <= lower : value < lower) {
        qCritical().noquote() << "Module " + name + ": Module parameter \"" + parameterName + "\" out of range.";
        return -1;
    }
    return 0;
}

int Spectrowork::initConnector_Input()
{
    const QString head = QStringLiteral("Module ") + name;
    m_inputInfo = Input.getSrcTSInfo();
    // calculate() reads each channel as one contiguous run of samples, which needs time as the
    // first dimension.
    if (m_inputInfo.timeDim != 0) {
        qCritical().noquote() << head + ":initConnector_Input() - Invalid time dimension (="
                + QString::number(m_inputInfo.timeDim) + ") for connector \"Input\"";
        return -1;
    }
    // Asks for a window of exactly one cycle, 1 - samplesPerCycle to 0. m_inputInfo keeps the
    // source's own description, which the output setup reads later.
    TimeSeriesInfo<2> want = m_inputInfo;
    want.lBound[0] = 1 - m_inputInfo.samplesPerCycle;
    want.uBound[0] = 0;
    if (Input.setTSInfo(want) != 0) {
        qCritical().noquote() << head + ":initConnector_Input() - setTSInfo() call for connector \"Input\" returned error.";
        return -1;
    }
    if (Input.initialize() != 0) {
        qCritical().noquote() << head
                + ":initConnector_Input() - initialize() call for connector \"Input\" returned error.";
        return -1;
    }
    return 0;
}

int Spectrowork::initConnector_Output()
{
    const QString head = QStringLiteral("Module ") + name;
    TimeSeriesInfo<3> out;
    out.timeDim = 1;
    out.samplesPerCycle = m_P;
    // The dimensions are frequency, time and channel; time ends at 0 for the newest step, and the
    // channel bounds are the input's.
    out.lBound = {0, 1 - m_P, m_inputInfo.lBound[1]};
    out.uBound = {m_F - 1, 0, m_inputInfo.uBound[1]};
    using R = Rational::Rational<int>;
    // The delay is shifted by half a sample, scaled from input to reduced-rate samples by M/L and
    // shifted back. Half the wavelet length is then added, because the wavelets are centred in
    // their window, and the division by ds gives output steps. The cast truncates: a length of 608
    // gives 303, not 303.5.
    out.effDelay = ((m_inputInfo.effDelay - R(1, 2)) * R(m_M, m_L) + R(1, 2) + R(static_cast<int>((m_C - 1) * 0.5)))
        / R(m_ds);
    // Each row's frequency in Hz travels as the label of a channel, so a receiver can read the
    // grid back from the labels.
    for (double f : m_frequencies) {
        s_ElectrodeChannel ch;
        ch.label = QString::number(f, 'f', 8);
        ch.type = static_cast<ElecType>(1);
        out.electrodeSetup.channels.push_back(ch);
    }
    if (Output.setTSInfo(out) != 0) {
        qCritical().noquote() << head + ":initConnector_Output() - setTSInfo() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output.initialize() != 0) {
        qCritical().noquote() << head
                + ":initConnector_Output() - initialize() call for connector \"Output\" returned error.";
        return -1;
    }
    return 0;
}

int Spectrowork::init()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": init() start";
    m_minFrequency = pMinFrequency.value;
    m_maxFrequency = pMaxFrequency.value;
    m_freqPerOctave = pFreqPerOctave.value;
    m_bandwidth = pBandwidth.value;
    m_ds = pDownsampling.value;
    // OR-ing the results runs all five checks, so one attempt logs each parameter that is out of
    // range.
    int bad = 0;
    bad |= checkIfWithinRange(0.5, m_minFrequency, QStringLiteral("MINFREQUENCY"), false);
    bad |= checkIfWithinRange(-1, m_maxFrequency, QStringLiteral("MAXFREQUENCY"), false);
    bad |= checkIfWithinRange(0, m_freqPerOctave, QStringLiteral("FREQPEROCTAVE"), false);
    bad |= checkIfWithinRange(0, m_bandwidth, QStringLiteral("BANDWIDTHPARAM"), false);
    bad |= checkIfWithinRange(1, m_ds, QStringLiteral("DOWNSAMPLING"), false);
    if (bad != 0) {
        qCritical().noquote() << "Spectrowork:init() - function makeParameterRangeChecks() returned with error.";
        return -1;
    }
    if (initConnector_Input() != 0) {
        qCritical().noquote() << head + ":init() - init of ConnectorBin connector 'Input' failed.";
        return -1;
    }

    m_L = m_inputInfo.samplesPerCycle;
    m_channels = m_inputInfo.extent(1);
    const double T = secondsPerCycle.toDouble();
    const float fmin = m_minFrequency;
    // The upper frequency is capped at half the input rate: 256 samples in one second turn a
    // setting of 200 into 128 Hz.
    const float fmax = m_maxFrequency < 0 ? 0.0f : std::min(m_maxFrequency, static_cast<float>(m_L / T * 0.5));
    auto refuse = [&](const char* parameter, const QString& why) {
        qCritical().noquote() << head + ": Module parameter \"" + parameter + "\" " + why;
        return -1;
    };
    // An upper frequency at or below the lower one leaves no grid.
    if (!(fmax > fmin))
        return refuse("MAXFREQUENCY", QStringLiteral("must lie above MINFREQUENCY and above 0 (fmax = %1 Hz).").arg(fmax));
    // The reduced rate is about 2.5 samples per period of fmax, rounded so that a cycle is a
    // multiple of ds, and at most the input's own count. With T = 1, fmax = 30 and ds = 4: 75 / 4
    // rounds to 19, so M = 76 and P = 19.
    const double M = std::min(static_cast<double>(m_L),
                              m_ds * nearest(static_cast<float>(std::trunc(T * fmax * 2.5)) / static_cast<float>(m_ds)));
    if (!usable(M))
        return refuse("MAXFREQUENCY", QStringLiteral("gives %1 reduced-rate samples per cycle.").arg(M));
    m_M = static_cast<int>(M);
    m_P = m_M / m_ds;
    // The cap can push M below ds: 256 samples in one second with fmax = 100 and ds = 300 give M =
    // 256, and 256 / 300 is 0 steps.
    if (m_P < 1)
        return refuse("DOWNSAMPLING", QStringLiteral("leaves no output step per cycle (%1 samples).").arg(m_M));
    // Octaves times rows per octave, plus one for the end point: log2(30) * 8 = 39.3 rounds to 39,
    // so 1 to 30 Hz takes 40 rows. Zero rows per octave leaves a single row, hence the guard on
    // tStep.
    const double F = nearest(std::log(fmax / fmin) * m_freqPerOctave / static_cast<float>(std::log(2.0))) + 1;
    if (!usable(F, 1e5))
        return refuse("FREQPEROCTAVE", QStringLiteral("gives %1 frequencies.").arg(F));
    m_F = static_cast<int>(F);
    m_frequencies.clear();
    // Equal steps in the logarithm give equal frequency ratios between rows, from fmin up to fmax
    // within float rounding.
    float t = std::log(fmin);
    const float tStep = m_F > 1 ? (std::log(fmax) - std::log(fmin)) / static_cast<float>(m_F - 1) : 0.0f;
    for (int k = 0; k < m_F; ++k) {
        m_frequencies.push_back(static_cast<double>(std::exp(t)));
        t += tStep;
    }
    const double r = m_M / T;
    // The wavelets span 4 * bandwidth / fmin seconds, rounded to whole cycles and then to a
    // multiple of ds. Bandwidth 2 at 1 Hz with one-second cycles gives 8 cycles, 8 * 76 = 608
    // samples. A span that rounds to zero cycles is refused below.
    const double C = m_ds
        * nearest(static_cast<float>(nearest(4.0 * m_bandwidth / m_frequencies.front() / T) * T) * r / m_ds);
    if (!usable(C))
        return refuse("BANDWIDTHPARAM", QStringLiteral("gives a wavelet of %1 samples.").arg(C));
    m_C = static_cast<int>(C);
    // One cycle convolved with a wavelet has M + C - 1 samples, so this length holds the whole
    // result without wrapping round.
    m_Nfft = m_M + m_C;
    // N input samples last as long as Nfft reduced-rate samples, here 2304 / 256 = 684 / 76 = 9 s.
    // The bins of both transforms are therefore equally wide, and calculate() can change the rate
    // by picking bins.
    const double N = nearest(static_cast<float>(static_cast<double>(m_Nfft) * m_L) / static_cast<float>(m_M));
    if (!usable(N) || static_cast<double>(N) * m_channels > 1e8)
        return refuse("MINFREQUENCY", QStringLiteral("gives a transform of %1 samples.").arg(N));
    m_N = static_cast<int>(N);
    if (static_cast<double>(m_Nfft) * m_F > 6.7e7)
        return refuse("FREQPEROCTAVE", QStringLiteral("and BANDWIDTHPARAM give a wavelet bank of %1 x %2.").arg(m_Nfft).arg(m_F));

    m_wavelets = Eigen::MatrixXcd::Zero(m_Nfft, m_F);
    std::vector<double> g(static_cast<size_t>(m_C));
    for (int k = 0; k < m_F; ++k) {
        const double fk = m_frequencies[static_cast<size_t>(k)];
        // The Gaussian narrows as frequency rises, so each row spans a like number of periods. The
        // window was sized for the lowest row, whose envelope has fallen to about exp(-4) at the
        // ends.
        const double width = m_bandwidth / fk;
        double sum = 0.0;
        for (int i = 0; i < m_C; ++i) {
            const double ti = (i - (m_C - 1) * 0.5) / r;
            g[static_cast<size_t>(i)] = std::exp(-ti * ti / (width * width));
            sum += g[static_cast<size_t>(i)];
        }
        const double mean = sum / m_C;
        for (int i = 0; i < m_C; ++i) {
            const double ti = (i - (m_C - 1) * 0.5) / r;
            // Dividing by the mean and by C makes the envelope sum to 1. The factor 2 restores a
            // real sine's amplitude, half of which sits at the negative frequency, and sqrt(Nfft)
            // offsets the scaling of the transforms. Rows of the matrix past C stay zero as
            // padding.
            m_wavelets(i, k) = g[static_cast<size_t>(i)] / mean * std::polar(1.0, 2 * kPi * fk * ti) * 2.0
                * std::sqrt(static_cast<double>(m_Nfft)) / static_cast<double>(m_C);
        }
    }
    // This object serves twice: first for the wavelet bank, which is replaced by its spectrum,
    // then set up again for the input. The second setup has to come last, since calculate() relies
    // on it.
    if (m_fftForwardObj.init(static_cast<unsigned>(m_Nfft), static_cast<unsigned>(m_F), 0) != 0) {
        qCritical().noquote() << head + ": init() - Function m_fftForwardObj.init() returned with error.";
        return -1;
    }
    if (m_fftForwardObj.calcForward(m_wavelets) != 0) {
        qCritical().noquote() << head + ": init() - Function m_fftForwardObj.calcForward() returned with error.";
        return -1;
    }
    if (m_fftForwardObj.init(static_cast<unsigned>(m_N), static_cast<unsigned>(m_channels), 0) != 0) {
        qCritical().noquote() << head + ": init() - Function m_fftForwardObj.init() returned with error.";
        return -1;
    }
    // The folded batch holds every frequency and channel at once: past 2^24 values (256 MB) the
    // bands go one frequency at a time through the full length instead.
    m_folded = m_Nfft % m_ds == 0 && static_cast<double>(m_Nfft / m_ds) * m_F * m_channels <= 16777216.0;
    if (m_folded) {
        const int folds = m_Nfft / m_ds;
        // The shorter transform scales by 1/sqrt(Nfft / ds) where the full one scales by 1/sqrt(Nfft).
        m_wavelets /= std::sqrt(static_cast<double>(m_ds));
        // One column for each pair of frequency and channel, at k * m_channels + c, so a single
        // call transforms them all.
        if (m_fftFoldedObj.init(static_cast<unsigned>(folds), static_cast<unsigned>(m_F * m_channels), 0) != 0) {
            qCritical().noquote() << head + ": init() - Function m_fftFoldedObj.init() returned with error.";
            return -1;
        }
        m_spectrum = Eigen::MatrixXcd::Zero(m_Nfft, m_channels);
        m_folds = Eigen::MatrixXcd::Zero(folds, m_F * m_channels);
        // Only one path is used after init(), so the buffers and descriptor of the other are
        // released; an earlier init() may have filled them.
        m_fftBackwardObj.free();
        m_band.resize(0, 0);
    } else {
        if (m_fftBackwardObj.init(static_cast<unsigned>(m_Nfft), static_cast<unsigned>(m_channels), 0) != 0) {
            qCritical().noquote() << head + ": init() - Function m_fftBackwardObj.init() returned with error.";
            return -1;
        }
        m_band = Eigen::MatrixXcd::Zero(m_Nfft, m_channels);
        m_fftFoldedObj.free();
        m_spectrum.resize(0, 0);
        m_folds.resize(0, 0);
    }
    // Each slot sums one output step for all rows and channels. 684 / 4 gives 171 slots, which is
    // nine cycles of 19 steps.
    m_ring.assign(static_cast<size_t>(m_Nfft / m_ds), Eigen::MatrixXcd::Zero(m_F, m_channels));
    m_work = Eigen::MatrixXcd::Zero(m_N, m_channels);
    m_bins.clear();
    // Picks the input bins nearest zero frequency: the low ones from the front, the negative ones
    // from the back. Nfft = 684 takes 0 to 341 and N - 342 to N - 1; an odd 675 takes 0 to 337 and
    // N - 337 to N - 1. Leaving out the rest limits the band to the reduced rate.
    const int half = m_Nfft % 2 == 0 ? m_Nfft / 2 : (m_Nfft - 1) / 2;
    const int low = m_Nfft % 2 == 0 ? half : half + 1;
    for (int i = 0; i < low; ++i)
        m_bins.push_back(i);
    for (int i = m_N - half; i < m_N; ++i)
        m_bins.push_back(i);
    // Comes last because the output format needs m_P, m_F, m_C and the frequency grid.
    if (initConnector_Output() != 0) {
        qCritical().noquote() << head + ":init() - init of ConnectorBin connector 'Output' failed.";
        return -1;
    }
    qDebug().noquote() << head + ": init() end OK";
    return 0;
}

int Spectrowork::calculate()
{
    const QString head = QStringLiteral("Module ") + name;
    qDebug().noquote() << head + ": calculate() start (cycle=" + QString::number(cylceCounter) + ")";
    // The last forward transform overwrote this buffer. Rows from m_L on must be zero again, as
    // they are the padding that leaves room for the convolution tail.
    m_work.setZero();
    const double* in = Input.getDataPtr();
    for (int c = 0; c < m_channels; ++c)
        for (int i = 0; i < m_L; ++i)
            m_work(i, c) = in[static_cast<size_t>(c) * static_cast<size_t>(m_L) + static_cast<size_t>(i)];
    if (m_fftForwardObj.calcForward(m_work) != 0) {
        qCritical().noquote() << head + ": init() - Function m_fftForwardObj.calcForward() returned with error.";
        return -1;
    }
    // The input was scaled by 1/sqrt(N) but goes back through a transform of length Nfft; this
    // factor keeps amplitudes unchanged across the two lengths.
    const double resample = std::sqrt(static_cast<double>(m_Nfft) / m_N);
    if ((m_folded ? foldedBands(resample) : fullBands(resample)) != 0)
        return -1;
    // The first m_P slots are complete: earlier cycles have added their tails, and later ones
    // start after these steps.
    for (int c = 0; c < m_channels; ++c) {
        auto& matrix = Output.data[static_cast<size_t>(c)];
        for (int q = 0; q < m_P; ++q)
            for (int k = 0; k < m_F; ++k) {
                const std::complex<double> z = m_ring[static_cast<size_t>(q)](k, c);
                const double magnitude = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
                // The small term keeps the logarithm finite: a magnitude of zero gives -240 dB.
                matrix(static_cast<size_t>(k), static_cast<size_t>(q)) = 20.0 * std::log10(magnitude + 1e-12);
            }
    }
    return 0;
}

// Each frequency's band through a backward transform of length Nfft, every ds-th sample into
// the ring.
int Spectrowork::fullBands(double resample)
{
    const int slotCount = static_cast<int>(m_ring.size());
    for (int k = 0; k < m_F; ++k) {
        for (int c = 0; c < m_channels; ++c)
            for (int i = 0; i < m_Nfft; ++i)
                m_band(i, c) = m_work(m_bins[static_cast<size_t>(i)], c) * resample * m_wavelets(i, k);
        // At an even length this bin stands for both the positive and the negative half-rate
        // frequency. foldedBands() drops the same imaginary part, so the two paths agree.
        if (m_Nfft % 2 == 0)
            for (int c = 0; c < m_channels; ++c)
                m_band(m_Nfft / 2, c).imag(0.0);
        if (m_fftBackwardObj.calcBackward(m_band) != 0) {
            qCritical().noquote() << QStringLiteral("Module ") + name
                    + ": init() - Function m_fftBackwardObj.calcBackward() returned with error.";
            return -1;
        }
        // Adds instead of assigning, as the slots already hold the tails of earlier cycles.
        for (int q = 0; q < slotCount; ++q)
            for (int c = 0; c < m_channels; ++c)
                m_ring[static_cast<size_t>(q)](k, c) += m_band(m_ds * q, c);
    }
    return 0;
}

// Every ds-th sample of the band's backward transform of length Nfft is the backward transform
// of length Nfft / ds of the band's spectrum folded: bins j, j + Nfft/ds, j + 2 Nfft/ds, ...
// summed (the wavelets carry the two transforms' scale ratio).
int Spectrowork::foldedBands(double resample)
{
    const int Q = m_Nfft / m_ds;
    // The resampled spectrum is the same for each frequency, so it is built once per cycle.
    for (int c = 0; c < m_channels; ++c)
        for (int i = 0; i < m_Nfft; ++i)
            m_spectrum(i, c) = m_work(m_bins[static_cast<size_t>(i)], c) * resample;
    // The real Nyquist bin of an even length.
    const int nyquist = m_Nfft % 2 == 0 ? m_Nfft / 2 : -1;
    for (int k = 0; k < m_F; ++k) {
        const auto wavelet = m_wavelets.col(k);
        for (int c = 0; c < m_channels; ++c) {
            auto fold = m_folds.col(k * m_channels + c);
            const auto spectrum = m_spectrum.col(c);
            fold = spectrum.segment(0, Q).cwiseProduct(wavelet.segment(0, Q));
            for (int m = 1; m < m_ds; ++m)
                fold += spectrum.segment(m * Q, Q).cwiseProduct(wavelet.segment(m * Q, Q));
            // The half-rate bin must lose its imaginary part before it is summed with others, so
            // its fold is computed again term by term. With Nfft = 684 and Q = 171, bin 342 falls
            // on j = 0, and the sum covers bins 0, 171, 342 and 513 with only the third made real.
            if (nyquist >= 0) {
                const int j = nyquist % Q;
                std::complex<double> sum(0.0, 0.0);
                for (int m = 0; m < m_ds; ++m) {
                    std::complex<double> term = spectrum(j + m * Q) * wavelet(j + m * Q);
                    if (j + m * Q == nyquist)
                        term.imag(0.0);
                    sum += term;
                }
                fold(j) = sum;
            }
        }
    }
    if (m_fftFoldedObj.calcBackward(m_folds) != 0) {
        qCritical().noquote() << QStringLiteral("Module ") + name
                + ": calculate() - Function m_fftFoldedObj.calcBackward() returned with error.";
        return -1;
    }
    for (int q = 0; q < Q; ++q) {
        Eigen::MatrixXcd& slot = m_ring[static_cast<size_t>(q)];
        for (int k = 0; k < m_F; ++k)
            for (int c = 0; c < m_channels; ++c)
                slot(k, c) += m_folds(q, k * m_channels + c);
    }
    return 0;
}

// Moves the ring on by one cycle: the m_P slots written out last time go to the back and are
// cleared, ready for new tails. Without the clearing, old steps would return once the ring had
// gone round.
int Spectrowork::cyclic()
{
    qDebug().noquote() << QStringLiteral("Module ") + name + ": cyclic() begins. (cycle=" + QString::number(cylceCounter)
            + ")";
    if (!m_ring.empty() && m_P > 0) {
        const int p = std::min(m_P, static_cast<int>(m_ring.size()));
        std::rotate(m_ring.begin(), m_ring.begin() + p, m_ring.end());
        for (size_t q = m_ring.size() - static_cast<size_t>(p); q < m_ring.size(); ++q)
            m_ring[q].setZero();
    }
    return 0;
}

// Emptying the ring and zeroing m_P also turns cyclic() into a no-op until the next init().
int Spectrowork::cleanUp()
{
    qDebug().noquote() << QStringLiteral("Module ") + name + ": cleanUp() start";
    m_minFrequency = m_maxFrequency = m_freqPerOctave = m_bandwidth = 0;
    m_ds = 0;
    m_L = m_M = m_P = m_F = m_C = m_Nfft = m_N = m_channels = 0;
    m_frequencies.clear();
    m_wavelets.resize(0, 0);
    m_ring.clear();
    m_folded = false;
    return 0;
}
