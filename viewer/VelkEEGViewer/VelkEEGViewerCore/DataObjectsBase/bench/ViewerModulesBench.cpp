// Samples per second (rows x channels of the block handed in) of the viewer data modules, loaded
// by name from the plug-in folder and driven directly in one thread, each beside its baselines
// on the same block in the same run:
//   Livefilter   notch, band-pass (1-30 Hz) and both, at 207.03 and 256 Hz, 10-s and 60-s
//                pages (the block the filter receives: the page plus its delay on both sides),
//                beside a plain direct-form loop of the same filters and a plain copy;
//   Decimator    factors 2 and 8 on a 60-s block at 256 Hz, beside a plain copy;
//   Scrollcache  10-s views served from its store (the same view, and 5-s moves with the
//                prefetch refilling the store), beside a plain copy.
//
// Usage: ViewerModulesBench [seconds per figure]   (default 0.5)
// The scripted upstream of the buffer answers at once in the same thread, so the buffer's
// figures include its prefetch requests and their answers.

#include "ModuleChain.h"

#include <fir2common/Fir2Common.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

double g_seconds = 0.5;

// Runs f until the time is up; samples per second.
double rate(double samplesPerCall, const std::function<void()>& f)
{
    f();
    QElapsedTimer t;
    t.start();
    long calls = 0;
    while (t.nsecsElapsed() < static_cast<qint64>(g_seconds * 1e9)) {
        f();
        ++calls;
    }
    return samplesPerCall * static_cast<double>(calls) / (static_cast<double>(t.nsecsElapsed()) / 1e9);
}

ublas_matrix_fc signalBlock(size_t rows, size_t channels, double fs)
{
    ublas_matrix_fc m(rows, channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t r = 0; r < rows; ++r)
            m(r, c) = static_cast<float>(100 * std::sin(2 * 3.14159265358979 * 10 * static_cast<double>(r) / fs)
                                         + 50 * std::sin(2 * 3.14159265358979 * 50 * static_cast<double>(r) / fs) + c);
    return m;
}

// The filter module's designs, made here again for the baseline loop.
std::vector<float> design(double fs, bool notch)
{
    const double t = 0.035;
    const double half = fs / 2;
    std::vector<double> f;
    std::vector<double> m;
    int order;
    if (notch) {
        f = {0, 50 * (1 - t), 50 * (1 - t / 2), 50 * (1 + t / 2), 50 * (1 + t), 60 * (1 - t), 60 * (1 - t / 2),
             60 * (1 + t / 2), 60 * (1 + t), half};
        m = {1, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        order = static_cast<int>(std::floor(fs * 1.5 * 2));
    } else {
        f = {0, 1 * (1 - t), 1 * (1 + t), 30 * (1 - t), 30 * (1 + t), half};
        m = {0, 0, 1, 1, 0, 0};
        order = static_cast<int>(std::floor(fs * 3.0 * 2));
    }
    order += order % 2;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        f[i] /= half;
    f.back() = 1;
    std::vector<float> c;
    QString error;
    Fir2Common::fir2(order, f, m, c, error);
    return c;
}

// out[j] = sum c[i] in[j + h - i], zero outside the block: the plain direct form.
void directForm(const std::vector<float>& c, const ublas_matrix_fc& in, ublas_matrix_fc& out)
{
    const long rows = static_cast<long>(in.size1());
    const long n = static_cast<long>(c.size());
    const long h = (n - 1) / 2;
    for (size_t col = 0; col < in.size2(); ++col) {
        const float* x = &in.data()[0] + col * static_cast<size_t>(rows);
        float* y = &out.data()[0] + col * static_cast<size_t>(rows);
        for (long j = 0; j < rows; ++j) {
            double s = 0;
            const long lo = std::max(0L, j + h - rows + 1);
            const long hi = std::min(n - 1, j + h);
            for (long i = lo; i <= hi; ++i)
                s += static_cast<double>(c[static_cast<size_t>(i)]) * x[j + h - i];
            y[j] = static_cast<float>(s);
        }
    }
}

struct Module
{
    explicit Module(const QString& name)
    {
        QString error;
        if (!lib.load(name, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(1);
        }
        m = lib.create(name);
        m->setPlotID(0);
        QObject::connect(m, &DataObjectsBase::sig_sendData, m,
                         [this](const ublas_matrix_fc& d) { rows += static_cast<long>(d.size1()); }, Qt::DirectConnection);
        QObject::connect(m, &DataObjectsBase::sig_sendError, m, [](int code) { std::fprintf(stderr, "module error %d\n", code); },
                         Qt::DirectConnection);
    }
    ~Module() { lib.destroy(m); }
    void initial(double fs)
    {
        const Rational::Rational<int> sps = fs == 256 ? Rational::Rational<int>(256, 1) : Rational::Rational<int>(6625, 32);
        m->slot_sendInitialData(ublas_matrix_fc(0, 2), sps, s_channelSetup(), {}, pt::ptime(boost::gregorian::date(2026, 3, 14)),
                                pt::ptime(boost::gregorian::date(2026, 3, 15)), FileMontagesMap(), 0);
    }
    ModuleLibrary lib;
    DataObjectsBase* m = nullptr;
    long rows = 0;
};

void copyBaseline(const ublas_matrix_fc& block, ublas_matrix_fc& target)
{
    std::memcpy(&target.data()[0], &block.data()[0], block.size1() * block.size2() * sizeof(float));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_seconds = std::atof(argv[1]);
    registerViewerMetaTypes();

    std::printf("%-58s %14s %14s %14s\n", "figure (2 channels)", "module S/s", "direct S/s", "copy S/s");
    struct FilterCase
    {
        const char* name;
        const char* text;
        bool notch;
        bool band;
    };
    const FilterCase filters[] = {{"notch", "notch_50,lowpass_None,highpass_None", true, false},
                                  {"band-pass 1-30 Hz", "notch_raw,lowpass_30,highpass_1", false, true},
                                  {"notch and band-pass", "notch_50,lowpass_30,highpass_1", true, true}};
    for (double fs : {265.0 / 1.28, 256.0}) {
        const std::vector<float> notch = design(fs, true);
        const std::vector<float> band = design(fs, false);
        for (int seconds : {10, 60}) {
            for (const FilterCase& f : filters) {
                Module lf(QStringLiteral("Livefilter"));
                lf.initial(fs);
                const int page = static_cast<int>(seconds * fs);
                s_viewerparams p = dataRequest(pt::ptime(boost::gregorian::date(2026, 3, 14), pt::hours(1)), page,
                                               QString::fromLatin1(f.text));
                long delay = (f.notch ? (static_cast<long>(notch.size()) - 1) / 2 : 0)
                    + (f.band ? (static_cast<long>(band.size()) - 1) / 2 : 0);
                lf.m->slot_getData(p, 0);
                const ublas_matrix_fc block = signalBlock(static_cast<size_t>(page + 2 * delay), 2, fs);
                const double samples = static_cast<double>(block.size1() * block.size2());
                const double module = rate(samples, [&] {
                    lf.m->slot_sendData(block, s_channelSetup(), {}, 0);
                });
                ublas_matrix_fc a(block.size1(), 2);
                ublas_matrix_fc b(block.size1(), 2);
                const double direct = rate(samples, [&] {
                    if (f.notch && f.band) {
                        directForm(notch, block, a);
                        directForm(band, a, b);
                    } else {
                        directForm(f.notch ? notch : band, block, a);
                    }
                });
                const double copy = rate(samples, [&] { copyBaseline(block, a); });
                char label[96];
                std::snprintf(label, sizeof label, "Livefilter %s, %.2f Hz, %d-s page", f.name, fs, seconds);
                std::printf("%-58s %14.3g %14.3g %14.3g\n", label, module, direct, copy);
            }
        }
    }

    for (int factor : {2, 8}) {
        Module ds(QStringLiteral("Decimator"));
        ds.initial(256);
        s_viewerparams p = dataRequest(pt::ptime(boost::gregorian::date(2026, 3, 14), pt::hours(1)), 256 * 60,
                                       QString(), QString::number(factor));
        ds.m->slot_getData(p, 0);
        const ublas_matrix_fc block = signalBlock(256 * 60, 2, 256);
        ublas_matrix_fc a(block.size1(), 2);
        const double samples = static_cast<double>(block.size1() * block.size2());
        const double module = rate(samples, [&] { ds.m->slot_sendData(block, s_channelSetup(), {}, 0); });
        const double copy = rate(samples, [&] { copyBaseline(block, a); });
        char label[96];
        std::snprintf(label, sizeof label, "Decimator factor %d, 60-s block at 256 Hz", factor);
        std::printf("%-58s %14.3g %14s %14.3g\n", label, module, "-", copy);
    }

    {
        // The buffer behind a scripted upstream that answers at once (direct, one thread).
        Module sc(QStringLiteral("Scrollcache"));
        ScriptedUpstream up;
        up.length = 256 * 3600;
        QObject::connect(sc.m, &DataObjectsBase::sig_getData, &up, &ScriptedUpstream::slot_getData, Qt::DirectConnection);
        QObject::connect(sc.m, &DataObjectsBase::sig_reset, &up, &ScriptedUpstream::slot_reset, Qt::DirectConnection);
        QObject::connect(&up, &ScriptedUpstream::sig_resetFinished, sc.m, &DataObjectsBase::slot_resetFinished, Qt::DirectConnection);
        QObject::connect(&up, &ScriptedUpstream::sig_sendInitialData, sc.m, &DataObjectsBase::slot_sendInitialData, Qt::DirectConnection);
        QObject::connect(&up, &ScriptedUpstream::sig_sendData, sc.m, &DataObjectsBase::slot_sendData, Qt::DirectConnection);
        sc.m->slot_reset(0);
        sc.m->slot_getData(initialRequest(), 0);
        auto view = [&](int second) {
            sc.m->slot_getData(dataRequest(up.start + pt::seconds(second), 2560), 0);
        };
        view(1000);
        bool back = false;
        const double samples = 2560.0 * 2;
        const long rowsBefore = sc.rows;
        view(995);
        view(1000);
        if (sc.rows - rowsBefore != 2 * 2560)
            std::fprintf(stderr, "Scrollcache served %ld rows for two views\n", sc.rows - rowsBefore);
        // The same view again: served from the store, nothing to prefetch.
        view(1000);
        const int beforeSame = up.requests.size();
        const double same = rate(samples, [&] { view(1000); });
        const int beforeMoves = up.requests.size();
        long moves = 0;
        const double moving = rate(samples, [&] {
            view(back ? 995 : 1000);
            back = !back;
            ++moves;
        });
        const ublas_matrix_fc block = up.block(0, 2560);
        ublas_matrix_fc a(block.size1(), 2);
        const double copy = rate(samples, [&] { copyBaseline(block, a); });
        std::printf("%-58s %14.3g %14s %14.3g\n", "Scrollcache the same 10-s view from its store, 256 Hz", same, "-", copy);
        std::printf("%-58s %14.3g %14s %14.3g\n", "Scrollcache 5-s moves from the store, prefetch refilling", moving, "-", copy);
        std::printf("  (upstream requests: %d while serving the same view, %.1f per move)\n",
                    beforeMoves - beforeSame, static_cast<double>(up.requests.size() - beforeMoves) / static_cast<double>(moves + 1));
    }
    return 0;
}
