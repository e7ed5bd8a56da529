// Milliseconds per 10-s two-channel page (p50, p95) on a generated 24-hour implant
// recording (207.03125 Hz, 1.28-s records), in order and at random, through
//   DataIF::getData          the raw native read of the same sample range (baseline),
//   EEGLoader::getData       loader and data set handler, physical values,
//   provider round trip      a queued request to the provider in its "DataProvider" thread
//                            and the queued answer back.
//
// Usage: EEGViewerProviderBench [folder] [pages]   (default: a temporary folder, 400 pages)

#include "RecordingFixtures.h"

#include <testsupport/LatencyFigures.h>
#include <eegloader/EEGLoader.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <portselect/DataIF.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace pt = boost::posix_time;

// Turns the provider's queued signals into a blocking call: emit sig_getData, then run loop until
// one of the slots quits it. The slots are connected as queued and run in this object's thread, so
// an answer that arrives before exec() is entered waits in the event queue and is not lost.
class Waiter : public QObject
{
    Q_OBJECT
public:
    QEventLoop loop;
    int rows = 0;
signals:
    void sig_getData(s_viewerparams params, quint64 plotID);
public slots:
    void slot_sendData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64)
    {
        rows = static_cast<int>(data.size1());
        loop.quit();
    }
    void slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                              boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)
    {
        loop.quit();
    }
    // An error ends the wait too; otherwise a failed request would leave exec() running forever.
    void slot_sendError(int code, quint64, QString text)
    {
        std::fprintf(stderr, "provider error %d: %s\n", code, qPrintable(text));
        loop.quit();
    }
};

namespace {

void print(const char* order, const char* path, const vx::test::LatencyFigures& f, const vx::test::LatencyFigures& baseline)
{
    // The factor is the ratio of the medians; a baseline median of 0 prints as 0.0 instead of
    // dividing by it.
    std::printf("%-9s %-22s p50 %7.3f ms  p95 %7.3f ms   (DataIF::getData p50 %7.3f, p95 %7.3f; x%.1f at p50)\n", order,
                path, f.p50, f.p95, baseline.p50, baseline.p95, baseline.p50 > 0 ? f.p50 / baseline.p50 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Queued connections copy their arguments by type name, so the types must be registered before
    // the first such signal is emitted.
    registerViewerMetaTypes();
    QTemporaryDir tmp;
    // The temporary folder goes away with tmp at the end of main. A folder given by the user keeps
    // the recording, and the next run can reuse it.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    // Fewer than 10 pages are raised to 10, which also covers text that atoi reads as 0.
    const int pages = argc > 2 ? std::max(10, atoi(argv[2])) : 400;
    const QString file = folder + "/provider24h.edf";

    vx::test::EdfOptions o;
    o.labels = {"P-C", "D-C"};
    // Samples per channel in one record: 265 in 1.28 s is 207.03125 Hz. The duration is given
    // twice below, as text and as 12800000 units of 100 ns, and the two must agree.
    o.rate = 265;
    o.recordDurationText = "1.28";
    o.recordDurationTicks = 12800000;
    // Used as the number of records, not of seconds: 8640000 / 128 = 67500, and 67500 x 1.28 s =
    // 86400 s. Writing 1.28 as 128 / 100 keeps the division in whole numbers.
    o.seconds = 24 * 3600 * 100 / 128; // 67500 records = 24 h
    // A file that is already there is taken as it is, so the options above must still describe it.
    // After changing them, delete it.
    if (!QFile::exists(file)) {
        QString failure;
        if (!vx::test::writeEdf(file, o, &failure)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), qPrintable(failure));
            return 1;
        }
    }
    const double rate = 265.0 / 1.28;
    const int pageSamples = static_cast<int>(10 * rate); // 2070
    // Samples per channel: 67500 x 265 = 17887500. The default 400 pages in order cover the first
    // 828000 of them, about 67 minutes.
    const qint64 total = static_cast<qint64>(o.seconds) * o.rate;
    // timeOf() counts from here, so this has to be the start time written in the recording.
    const pt::ptime start = vx::test::at(22, 0, 0);
    std::printf("%s: 24 h, 2 channels x %lld samples at %.5f Hz; %d pages of %d samples per run\n", qPrintable(file),
                static_cast<long long>(total), rate, pages, pageSamples);

    // Page start positions, in samples: in order from the start, and at random.
    std::vector<qint64> inOrder(static_cast<size_t>(pages));
    std::vector<qint64> random(static_cast<size_t>(pages));
    // The fixed seed makes repeated runs of one build read the same random pages.
    std::mt19937_64 rng(20260314);
    // Both bounds are inclusive. The largest start, 17885429, puts the page's last sample at
    // 17887498, still inside the recording.
    std::uniform_int_distribution<qint64> pick(0, total - pageSamples - 1);
    for (int i = 0; i < pages; ++i) {
        inOrder[static_cast<size_t>(i)] = static_cast<qint64>(i) * pageSamples;
        random[static_cast<size_t>(i)] = pick(rng);
    }
    // Rounds to the nearest microsecond: sample 2070 lies at 9998490.57 us and becomes 9998491.
    // The error of at most about half a microsecond is tiny against the sample distance of about
    // 4830 us, so the time still points at the intended sample.
    auto timeOf = [&](qint64 sample) {
        return start + pt::microseconds(static_cast<qint64>(static_cast<double>(sample) / rate * 1e6 + 0.5));
    };

    // Baseline: the native read.
    DataIF dataIF;
    dataif::GainVector gain, offset;
    QString error, warning;
    if (dataIF.openFile(file, gain, offset, error, warning) < 0) {
        std::fprintf(stderr, "DataIF::openFile: %s\n", qPrintable(error));
        return 1;
    }
    // The buffers are allocated once, outside the timed part, so the figures hold the read alone.
    // All three paths get the same two position lists, which is what makes the ratios comparable.
    auto baseline = [&](const std::vector<qint64>& positions) {
        std::vector<double> ms;
        dataif::MatrixInt32CM native(static_cast<size_t>(pageSamples), 2);
        dataif::ReliabilityMatrix rel(static_cast<size_t>(pageSamples), 2);
        for (qint64 p : positions) {
            QElapsedTimer t;
            t.start();
            dataIF.getData(p, pageSamples, native, rel, error);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return vx::test::latencyFigures(ms);
    };

    // One reader per file at a time: measure the baseline, close, then the loader, then the
    // provider.
    const vx::test::LatencyFigures baseOrder = baseline(inOrder);
    const vx::test::LatencyFigures baseRandom = baseline(random);
    dataIF.closeFile(error);

    EEGLoader loader;
    {
        Rational::Rational<int> sps;
        std::vector<QString> labels, refs;
        std::vector<ElecType> types;
        pt::ptime s, e;
        QMap<QString, QString> montages;
        if (loader.initSources({file}, s_viewerparams::Viewer, sps, labels, refs, types, s, e, montages, true, 0, false,
                               error, warning, DBConnectionArgs(), -1, -1, nullptr)
            < 0) {
            std::fprintf(stderr, "EEGLoader::initSources: %s\n", qPrintable(error));
            return 1;
        }
    }
    auto viaLoader = [&](const std::vector<qint64>& positions) {
        std::vector<double> ms;
        ublas_matrix_fc data, rel;
        for (qint64 p : positions) {
            // Converted before the timer starts, so the time arithmetic is not part of the figure.
            pt::ptime begin = timeOf(p);
            QElapsedTimer t;
            t.start();
            loader.getData(data, rel, begin, pageSamples, error);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return vx::test::latencyFigures(ms);
    };

    const vx::test::LatencyFigures loaderOrder = viaLoader(inOrder);
    const vx::test::LatencyFigures loaderRandom = viaLoader(random);
    loader.reset();

    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    QThread thread;
    thread.setObjectName("DataProvider");
    // An object can only be moved away from the thread it lives in. This is done before the thread
    // starts and before any request is sent, so the provider's slots run in that thread from the
    // first one on.
    provider.moveToThread(&thread);
    thread.start();
    Waiter waiter;
    // String-based connections are checked only at run time and return false on a mismatch.
    // Chaining the results through ok catches a wrong signature here instead of as an endless wait
    // for an answer.
    bool ok = QObject::connect(&provider, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                               &waiter, SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                               Qt::QueuedConnection);
    ok = ok && QObject::connect(&provider, SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                                &waiter, SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                                Qt::QueuedConnection);
    ok = ok && QObject::connect(&provider, SIGNAL(sig_sendError(int, quint64, QString)), &waiter,
                                SLOT(slot_sendError(int, quint64, QString)), Qt::QueuedConnection);
    ok = ok && QObject::connect(&waiter, SIGNAL(sig_getData(s_viewerparams, quint64)), &provider,
                                SLOT(slot_getData(s_viewerparams, quint64)), Qt::QueuedConnection);
    if (!ok) {
        std::fprintf(stderr, "connections to the provider failed\n");
        return 1;
    }
    s_viewerparams init;
    init.files = QStringList{file};
    // -1 lets the provider choose the first block: five seconds from the recording start, 1035
    // samples at this rate. This request opens the file and is not timed.
    init.numberOfSamples = -1;
    emit waiter.sig_getData(init, 0);
    waiter.loop.exec();
    // Besides the loader's read, each figure contains two hand-overs between threads and the new
    // matrices the provider creates for every request.
    auto viaProvider = [&](const std::vector<qint64>& positions) {
        std::vector<double> ms;
        s_viewerparams p;
        // Sends the request down the provider's plain read path; without it each page would open
        // the recording again.
        p.isInitialized = true;
        p.numberOfSamples = pageSamples;
        for (qint64 pos : positions) {
            p.startTime = timeOf(pos);
            QElapsedTimer t;
            t.start();
            emit waiter.sig_getData(p, 0);
            waiter.loop.exec();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return vx::test::latencyFigures(ms);
    };

    const vx::test::LatencyFigures providerOrder = viaProvider(inOrder);
    const vx::test::LatencyFigures providerRandom = viaProvider(random);
    print("in order", "EEGLoader::getData", loaderOrder, baseOrder);
    print("in order", "provider round trip", providerOrder, baseOrder);
    print("at random", "EEGLoader::getData", loaderRandom, baseRandom);
    print("at random", "provider round trip", providerRandom, baseRandom);

    QThread* main = QCoreApplication::instance()->thread();
    // The provider has to be moved back from within its own thread, while that thread still runs
    // its event loop. The blocking call makes sure this has happened before quit() ends the loop.
    QMetaObject::invokeMethod(&provider, [&provider, main] { provider.moveToThread(main); }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must not be destroyed while it is still running.
    thread.wait();
    // Deletes the loader here, before tmp removes the folder with the recording.
    provider.clear();
    return 0;
}

#include "EEGViewerProviderBench.moc"
