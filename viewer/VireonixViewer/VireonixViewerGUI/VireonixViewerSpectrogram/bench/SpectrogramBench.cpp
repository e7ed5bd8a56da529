// SpectrogramBench [hours] [windows per length]: windows of 15, 60, 180 and 600 s at random
// places of a generated implant recording (KX_P and KX_D against KX_C), "Bipolar", the page's
// plots at 1280 x 600 offscreen: ms from the request to the drawn plots (p50, p95), beside, on
// the same windows, the provider's read, the analysis alone and scipy's FFT Morlet transform of
// the same montaged samples on the same grid (55 frequencies from 0.5 Hz, 8 per octave,
// bandwidth 2, decimation 4, dB) by /usr/bin/python3.
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>

#include <applicationlogger/Singleton.h>
#include <databasecreator/DatabaseCreator.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <fixturegen/Fixtures.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <random>

namespace pt = boost::posix_time;
using vx::test::waitFor;

namespace {

// Returns 1 so that main can report and leave in one statement, with 1 as the exit code.
int fail(const char* what, const QString& why = QString())
{
    std::fprintf(stderr, "SpectrogramBench: %s %s\n", what, why.toLocal8Bit().constData());
    return 1;
}

// The review page's part of the main window with the page's named controls.
struct Form
{
    // Builds the widget tree by hand and gives the controls their object names. The widgets on the
    // heap get a parent under review, which deletes them; page and container are plain pointers
    // into that tree and are valid as long as the Form lives.
    Form()
    {
        review.resize(1280, 660);
        auto* reviewLayout = new QGridLayout(&review);
        reviewLayout->setContentsMargins(0, 0, 0, 0);
        auto* global = new VireonixPlotGlobalTime(&review);
        global->setObjectName(QStringLiteral("globalTimePlot"));
        global->setFixedHeight(60);
        reviewLayout->addWidget(global, 0, 0);
        auto* splitter = new QWidget(&review);
        reviewLayout->addWidget(splitter, 1, 0);
        auto* splitterLayout = new QGridLayout(splitter);
        splitterLayout->setContentsMargins(0, 0, 0, 0);
        page = new VireonixSpectrogramWidget(splitter);
        // The 600 pixels here and the 60 of the global time plot add up to the 660 given to
        // review, with margins at zero.
        page->setFixedSize(1280, 600);
        splitterLayout->addWidget(page, 0, 0);
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        grid->setRowStretch(0, 10);
        container = new VireonixTFPlotWidget(page);
        container->setObjectName(QStringLiteral("vireonixTFPlotWidget"));
        auto* plots = new QGridLayout(container);
        plots->setObjectName(QStringLiteral("tfPlotsLayout"));
        plots->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(container, 0, 0, 1, 2);
        // The plots span both columns while the time line sits in the second, so this spacer makes
        // the line begin at least 70 pixels to the right of the container's edge.
        grid->addItem(new QSpacerItem(70, 10, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
        auto* line = new VireonixTFPlotTimeLine(page);
        line->setObjectName(QStringLiteral("spectrogramTimeLine"));
        line->setMaximumHeight(24);
        grid->addWidget(line, 1, 1);
        auto* settings = new QGridLayout();
        grid->addLayout(settings, 2, 1);
        int column = 0;
        // Names a control and puts it in the next free column, so the order of the calls below is
        // the order from left to right.
        auto add = [&](QWidget* w, const char* name) {
            w->setObjectName(QString::fromLatin1(name));
            settings->addWidget(w, 0, column++);
        };
        add(new QPushButton(page), "spectrogramLeftBtn");
        auto* slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 46);
        add(slider, "maxIntensitySlider");
        add(new QWidget(page), "maxIntensityColorWidget");
        for (const char* name : {"minIntensityColorLbl", "minIntensityColorLbl2", "maxIntensityColorLbl2",
                                 "maxIntensityColorLbl"})
            add(new QLabel(page), name);
        add(new QComboBox(page), "spectrogramZoomDropDown");
        add(new QPushButton(page), "spectrogramRightBtn");
    }

    QWidget review;
    VireonixSpectrogramWidget* page = nullptr;
    VireonixTFPlotWidget* container = nullptr;
};

// Reads the windows back to back from one file, each as two rows of n floats, and prints one time
// in ms per window. The clock starts after imports and file reading. The frequencies are 0.5 *
// 2^(i/8) for i from 0 to 54, ending at about 53.817 Hz. The transform length is n plus 4 * 2 /
// 0.5 = 16 seconds of samples, rounded up to a fast size, so that the wide low-frequency kernels
// have room beyond the window's end.
const char* kScipy = R"PY(
import sys, time, numpy as np, scipy.fft as sf
rate, path, count = float(sys.argv[1]), sys.argv[2], int(sys.argv[3])
blocks = np.fromfile(path, dtype=np.float32)
lengths = [int(x) for x in sys.argv[4:]]
freqs = 0.5 * 2.0 ** (np.arange(55) / 8.0)
ds, bw = 4, 2.0
out = []
offset = 0
for n in lengths:
    block = blocks[offset:offset + 2 * n].reshape(2, n)
    offset += 2 * n
    t0 = time.perf_counter()
    nfft = sf.next_fast_len(n + int(4 * bw / freqs[0] * rate))
    spectrum = sf.rfft(block, nfft, axis=1)
    k = np.fft.rfftfreq(nfft, 1.0 / rate)
    for f in freqs:
        w = bw / f
        kernel = np.exp(-(np.pi * w * (k - f)) ** 2)
        m = np.abs(sf.irfft(spectrum * kernel, nfft, axis=1)[:, :n:ds])
        _ = 20 * np.log10(m + 1e-12)
    out.append((time.perf_counter() - t0) * 1000)
print(" ".join("%.3f" % x for x in out))
)PY";

} // namespace

// Generates a recording and a database, opens the recording in the page, then times the windows
// length by length. Each window is measured in turn through the page, the provider and a separate
// analysis object; scipy gets the windows of one length together at the end of that length. A
// failure in setup or in a page request ends the run with 1, a failure of scipy does not.
int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, which picks the platform plugin then. A
    // value already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    // Debug and warning messages have the values 0 and 1 in QtMsgType and are dropped here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    // Text that is not a number reads as 0 and is raised to the minimum. One hour is enough for
    // the longest window: 3600 - 600 - 60 leaves start places from 60 to 2940 seconds.
    const double hours = argc > 1 ? std::max(1.0, atof(argv[1])) : 24.0;
    const int perLength = argc > 2 ? std::max(2, atoi(argv[2])) : 20;

    QString error;
    const QString file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), hours, error);
    if (file.isEmpty())
        return fail("cannot generate the recording", error);
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase database;
    if (DatabaseCreator::createDatabaseLayout("2.2", database.args(), error) != 0)
        return fail("cannot create the database", error);

    Form form;
    VireonixSpectrogramWidget* page = form.page;
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    pt::ptime recordingBegin;
    Rational::Rational<int> rate;
    // Connected before the recording is opened, so that its first answer is caught. The begin and
    // the rate kept here are used for the plots' range, the window places and the sample counts
    // further down.
    QObject::connect(&provider, &EEGViewerProvider::sig_sendInitialData,
                     [&](ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup, std::vector<ElecType>,
                         pt::ptime begin, pt::ptime, FileMontagesMap, quint64) {
                         recordingBegin = begin;
                         rate = sps;
                     });
    page->setPatient(database.args(), 12);
    page->setFilesToOpen({file});
    form.review.show();
    bool opened = false;
    // Connected before init and the montage change, so the completion signal cannot pass unseen.
    QObject::connect(page, &VireonixSpectrogramWidget::sig_openPatientCompleted, [&] { opened = true; });
    // Begin and end are read from the recording's first answer; the page gets them again below.
    page->setRecordingBeginTime(pt::time_from_string("2026-03-14 22:00:00"));
    page->setRecordingEndTime(pt::time_from_string("2026-03-14 22:00:00") + pt::hours(static_cast<int>(hours)));
    page->setEEGSelBeginTime(pt::time_from_string("2026-03-14 22:10:00"));
    page->setEEGSelEndTime(pt::time_from_string("2026-03-14 22:10:10"));
    if (!page->init(nullptr))
        return fail("the page did not initialise");
    page->slot_onMontageChange(QStringLiteral("Bipolar"));
    if (!waitFor([&] { return opened; }, 120000))
        return fail("the recording did not open");
    VireonixSpectrogramController* controller = page->controller();
    // A positive output rate is taken as the sign that the analysis is ready; requests are sent
    // after that.
    if (!waitFor([&] { return controller->getOutputSamplingRate() > 0; }, 60000))
        return fail("the analysis did not initialise");
    // The test drives the plots itself: the page's own slot would look for its own window.
    QObject::disconnect(controller, &VireonixSpectrogramController::sig_sendSpectrogramData, page, nullptr);
    // The reporting object listens to the same signal and would otherwise handle each result of
    // the bench as well.
    QObject::disconnect(controller, &VireonixSpectrogramController::sig_sendSpectrogramData, page->reporting(), nullptr);
    std::vector<QString> channels = controller->montageChannels();
    form.container->setDataRange(recordingBegin, recordingBegin + pt::hours(static_cast<int>(hours)));

    // Requests and drawn plots.
    std::mt19937 random(20261219);
    QElapsedTimer clock;
    bool drawn = false;
    pt::ptime shownBegin, shownEnd;
    double windowSeconds = 0;
    // The window's begin, end and length are captured by reference and set just before each
    // request. This works because one request is under way at a time. repaint draws at once, where
    // update would merely schedule it, so drawn becomes true after the painting is done.
    QObject::connect(controller, &VireonixSpectrogramController::sig_sendSpectrogramData,
                     [&](VireonixSpectrogramContainer& c) {
                         form.container->addSpectrogramData(shownBegin, shownEnd, c, windowSeconds);
                         form.container->repaint();
                         drawn = true;
                     });
    QByteArray scipyBlocks;
    QStringList scipyLengths;
    std::printf("SpectrogramBench: %.0f h, %d windows per length, %s, %zu plots at 1280 x 600\n", hours, perLength,
                controller->montageName().toLocal8Bit().constData(), form.container->getPlots().size());
    std::printf("%8s %22s %22s %22s %22s\n", "window", "page p50/p95 ms", "provider read p50/p95", "analysis p50/p95",
                "scipy p50/p95");
    for (int seconds : {15, 60, 180, 600}) {
        std::vector<double> pageMs, readMs, analysisMs;
        // Keeps 60 seconds free at both ends. In 24 hours (86400 s) a 600 s window starts between
        // 60 and 85740 and ends by 86340, so the 8 seconds read before and after it also lie
        // within the recording.
        std::uniform_int_distribution<int> place(60, static_cast<int>(hours * 3600) - seconds - 60);
        scipyBlocks.clear();
        scipyLengths.clear();
        // The analysis alone, in this thread, on the blocks the provider reads.
        SpectrogramAnalysis alone;
        QObject::connect(&alone, &SpectrogramAnalysis::sig_sendInitResult, [](double, QStringList, int, int) {});
        // The same grid as the script's: two channels, 8 frequencies per octave from 0.5 Hz to 0.5
        // * 2^(54/8) = 53.81737 Hz, and decimation 4. Change both places together, or the times no
        // longer compare equal work.
        alone.slot_initSpectrogramAnalysis(rate, 2, 0.5f, 53.81737f, 8.0f, 4);
        for (int k = 0; k < perLength; ++k) {
            shownBegin = recordingBegin + pt::seconds(place(random));
            shownEnd = shownBegin + pt::seconds(seconds);
            windowSeconds = seconds;
            // Cleared before the request, since the result of the previous window left it true and
            // the wait would end at once.
            drawn = false;
            clock.start();
            controller->slot_handleSpectrogramRequest(shownBegin, shownEnd);
            if (!waitFor([&] { return drawn; }, 120000, 1))
                return fail("a spectrogram did not arrive");
            // Covers the whole way from the request to the finished repaint, including the time
            // spent in the event loop.
            pageMs.push_back(clock.nsecsElapsed() / 1e6);

            // The provider's read of the same samples (window plus lead and trail).
            s_viewerparams params;
            params.isInitialized = true;
            // Eight seconds of lead and eight of trail make the read 16 seconds longer than the
            // window. At 250 samples per second, for example, a 15 s window needs 31 * 250 = 7750
            // samples.
            params.startTime = shownBegin - pt::seconds(8);
            params.numberOfSamples = static_cast<int>((seconds + 16) * rate.toDouble());
            ublas_matrix_fc block;
            // Connected for this one read and cut again below, because the lambda writes to a
            // block that ends with this pass of the loop.
            auto got = QObject::connect(&provider, &EEGViewerProvider::sig_sendData,
                                        [&](ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64) {
                                            block = data;
                                        });
            clock.start();
            // The block is used straight after the call, so the data signal has to be emitted
            // before it returns. The measured time includes handing the data over to block.
            provider.slot_getData(params, 99);
            readMs.push_back(clock.nsecsElapsed() / 1e6);
            QObject::disconnect(got);
            // KX_P-KX_C minus KX_D-KX_C is P-D; KX_D-KX_C is D-C.
            Eigen::MatrixXf montaged(static_cast<Eigen::Index>(block.size1()), 2);
            for (std::size_t r = 0; r < block.size1(); ++r) {
                montaged(static_cast<Eigen::Index>(r), 0) = block(r, 0) - block(r, 1);
                montaged(static_cast<Eigen::Index>(r), 1) = block(r, 1);
            }
            clock.start();
            // Called directly, so it runs in this thread and the clock covers the analysis without
            // any queueing.
            alone.slot_startSpectrogramAnalysis(montaged);
            analysisMs.push_back(clock.nsecsElapsed() / 1e6);
            // Eigen stores a matrix column by column by default, so each channel is one unbroken
            // run of floats. Two runs per window give the layout that the script's reshape(2, n)
            // expects; with 7750 rows that is 31000 bytes per channel.
            for (int c = 0; c < 2; ++c)
                scipyBlocks.append(reinterpret_cast<const char*>(montaged.col(c).data()),
                                   static_cast<int>(montaged.rows() * sizeof(float)));
            // The file has no separators, so the script finds each window by adding up these
            // lengths. They must stay in the order of the blocks.
            scipyLengths << QString::number(montaged.rows());
        }
        // scipy on the same samples.
        const QString blocksPath = folder.filePath(QStringLiteral("blocks.f32"));
        QFile out(blocksPath);
        // A short write counts as failure too, since the script would then read fewer samples than
        // the lengths promise.
        if (!out.open(QIODevice::WriteOnly) || out.write(scipyBlocks) != scipyBlocks.size())
            return fail("cannot write the scipy input");
        // Closing flushes the data to disk before the other process opens the file.
        out.close();
        QProcess python;
        // With -c, sys.argv[0] is "-c" itself, so the rate arrives as argv[1], the path as
        // argv[2], the count as argv[3] and the window lengths from argv[4] on.
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral("-c"), QString::fromLatin1(kScipy), QString::number(rate.toDouble(), 'g', 12),
                                 blocksPath, QString::number(perLength)}
                         + scipyLengths);
        std::vector<double> scipyMs;
        // Waits up to ten minutes. If python does not start, times out or exits with an error, the
        // message goes to stderr and the bench carries on with no scipy times for this length.
        if (python.waitForFinished(600000) && python.exitCode() == 0) {
            for (const QString& v : QString::fromLatin1(python.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts))
                scipyMs.push_back(v.toDouble());
        } else {
            std::fprintf(stderr, "scipy failed: %s\n", python.readAllStandardError().constData());
        }
        const auto p = vx::test::latencyFigures(pageMs), r = vx::test::latencyFigures(readMs),
                   a = vx::test::latencyFigures(analysisMs), s = vx::test::latencyFigures(scipyMs);
        // The last figure divides the page's median by scipy's: 12 ms against 48 ms prints 0.25.
        // The page's time also holds reading and drawing, while scipy's holds the transform alone.
        // The test for zero avoids a division when there is no scipy median.
        std::printf("%6d s %10.1f / %-10.1f %10.1f / %-10.1f %10.1f / %-10.1f %10.1f / %-10.1f  page/scipy p50 %.2f\n",
                    seconds, p.p50, p.p95, r.p50, r.p95, a.p50, a.p95, s.p50, s.p95, s.p50 > 0 ? p.p50 / s.p50 : 0.0);
    }
    return 0;
}
