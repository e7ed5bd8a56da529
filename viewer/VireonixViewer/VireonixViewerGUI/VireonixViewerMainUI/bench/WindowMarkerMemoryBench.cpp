// The main window's memory (resident set) with many markers open: the window at its patient
// page, then patients of no markers, of 10,000 and of 100,000 markers open on the review page
// with the trend view and the marker-list dock showing, in the real window on an X server
// (2048 x 1400: the display DISPLAY names, else an Xvfb screen of the benchmark's own; the
// window is started as the viewer starts it), each in a process of its own on one embedded Firebird database holding the three
// patients, each with a generated 24-hour two-channel implant recording and its aEEG,
// background-frequency and sleep trends. Markers of five types, all ratings and a comment on
// every third, spread over the day.
//
// For each: the peak (VmHWM), the settled resident set (VmRSS after the window has rested for
// 3 s) and the same after malloc_trim(0) (what the heap holds free given back), and whether an
// OpenGL renderer is mapped. Beside them:
// the review page without markers, and that plus the marker rows as plain structs (ids, type
// id, rating, flags and two microsecond time stamps, 40 bytes a row).
//
//   WindowMarkerMemoryBench [markers of the largest patient, default 100000]
//
// VX_MEMORY_BENCH_WRAPPER="heaptrack -o /tmp/window" runs each measuring process under a profiler;
// VX_MEMORY_BENCH_SMAPS=/tmp/smaps_ writes each one's memory map at its figure (/tmp/smaps_10000).
#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewerappcore/ViewerAppCore.h>
#include <globalmarkerlist/MarkerList.h>
#include <globalmarkerlist/MarkerListTableView.h>
#include <globalmarkerlistcore/MarkerListModel.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include "MarkersTestSupport.h"
#include "WindowBenchData.h"
#include "WindowBenchSupport.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/Fixtures.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pt = boost::posix_time;
using vx::test::waitUntil;

namespace {

using windowbench::Recording;

constexpr int kWidth = 2048;
constexpr int kHeight = 1400;

// A marker row as plain data: what a row needs beyond its texts.
struct PlainMarkerRow
{
    qint32 markerId, markerTypeId, montageId, sessionWorkUpId, rating;
    bool visible, deleted, isFromFile;
    qint64 beginMicroseconds, endMicroseconds;
};

int fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}


// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// True when an OpenGL renderer (a DRI driver or the LLVM it loads) is mapped.
bool openGlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("libLLVM") || text.contains("_dri.so");
}

void rest(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}


// One process: the window at its patient page, then (patient > 0) the patient's review page
// with trends and the marker list until the list shows `markers` rows. Prints
// "figures <peak kB> <settled kB> <trimmed kB> <rows> <OpenGL mapped 0|1>".
int measure(const QString& dataFolder, const QString& file, int patient, int plugin, int markers)
{
    registerCrossThreadTypes();
    // A modal box would stop the run: its text is shown and the box closed.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "a box was closed: %s\n", qPrintable(box->text()));
            box->reject();
        }
    });
    boxes.start(500);
    VireonixWindow::setProcessEnd([](int code) { std::fprintf(stderr, "the window ended the process with %d\n", code); });
    auto window = std::make_unique<VireonixWindow>(dataFolder + QStringLiteral("/Velk"), nullptr);
    if (!window->init(DBConnectionArgs()))
        return fail("VireonixWindow::init");
    window->setGeometry(0, 0, kWidth, kHeight);
    window->show();
    if (!waitUntil([&] { return window->patientManagerWidget->isVisible(); }, 60000))
        return fail("the patient page did not show");
    int rows = 0;
    if (patient > 0) {
        bool opened = false;
        QObject::connect(window->reviewWidget, &ReviewWidget::sig_enableMenuButtonsAfterOpen, [&] { opened = true; });
        emit window->patientManagerWidget->sig_openFilesFromPatient({file}, patient, plugin, QStringLiteral("KX_C"),
                                                                    QStringLiteral("__PATID__Memory"));
        VireonixEEGPlotWidget* page = window->reviewWidget->eegPlotWidget;
        if (!page || !waitUntil([&] { return opened && page->isDataInitialized && !page->isRequestActive; }, 180000))
            return fail("the review page did not open",
                        QStringLiteral("opened %1, data %2, request %3")
                            .arg(opened)
                            .arg(page && page->isDataInitialized)
                            .arg(page && page->isRequestActive));
        window->trendingViewBtn->setChecked(true);
        window->actionMarker_List->setChecked(true);
        MarkerListTableView* table = window->reviewWidget->globalMarkerList
                                         ? window->reviewWidget->globalMarkerList->getMarkerListView()
                                         : nullptr;
        if (!table || !waitUntil([&] { return table->getModel()->rowCount() >= markers; }, 180000))
            return fail("the marker list did not show the markers",
                        QStringLiteral("%1 rows").arg(table ? table->getModel()->rowCount() : -1));
        rows = table->getModel()->rowCount();
    }
    rest(3000);
    const long peak = statusKb("VmHWM"), settled = statusKb("VmRSS");
    malloc_trim(0);
    const long trimmed = statusKb("VmRSS");
    if (qEnvironmentVariableIsSet("VX_MEMORY_BENCH_SMAPS")) {
        QFile maps(QStringLiteral("/proc/self/smaps")), copy(qEnvironmentVariable("VX_MEMORY_BENCH_SMAPS") + QString::number(markers));
        if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
            copy.write(maps.readAll());
    }
    if (qEnvironmentVariableIsSet("VX_MEMORY_BENCH_PICTURE"))
        window->grab().save(qEnvironmentVariable("VX_MEMORY_BENCH_PICTURE"));
    std::printf("figures %ld %ld %ld %d %d\n", peak, settled, trimmed, rows, openGlMapped() ? 1 : 0);
    std::fflush(stdout);
    window.reset();
    return 0;
}

struct Figures
{
    long peak = -1, settled = -1, trimmed = -1;
    int rows = 0;
    bool openGl = false;
};

bool runChild(const QStringList& args, Figures& f)
{
    // A profiler's command line in VX_MEMORY_BENCH_WRAPPER runs each measuring process.
    const QList<QByteArray> v =
        windowbench::measuringProcessFigures(args, 900000, qEnvironmentVariable("VX_MEMORY_BENCH_WRAPPER"));
    if (v.isEmpty())
        return false;
    f.peak = v.value(1).toLong();
    f.settled = v.value(2).toLong();
    f.trimmed = v.value(3).toLong();
    f.rows = v.value(4).toInt();
    f.openGl = v.value(5).toInt() != 0;
    return true;
}

double mb(long kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(windowbench::quietLog);
    skipOpenGlIntegration();
    if (argc == 7 && qstrcmp(argv[1], "--measure") == 0) {
        QApplication app(argc, argv);
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);
        return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]), atoi(argv[5]),
                       atoi(argv[6]));
    }
    windowbench::OwnDisplay display(kWidth, kHeight);
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int large = argc > 1 ? std::max(10000, atoi(argv[1])) : 100000;
    const int small = 10000;
    writeCommonConfigDefaults(*openCommonSettings(QString::fromLatin1(kCommonConfigName)));

    QString error;
    Recording first;
    const QString file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error);
    if (file.isEmpty())
        return fail("cannot generate the recording", error);
    if (!windowbench::readRecording(file, first, error))
        return fail("DataIF::openFile", error);
    // A recording for each patient: copies under other names (file paths are unique).
    std::vector<Recording> recordings(3, first);
    for (int i = 1; i < 3; ++i) {
        recordings[static_cast<size_t>(i)].file = QFileInfo(first.file).absolutePath() + QStringLiteral("/copy%1_").arg(i)
                                                  + QFileInfo(first.file).fileName();
        if (!QFile::copy(first.file, recordings[static_cast<size_t>(i)].file))
            return fail("cannot copy the recording", recordings[static_cast<size_t>(i)].file);
    }

    vx::test::WatchedDatabase db;
    if (!db.create(vx::test::Backend::Firebird, error))
        return fail("database", error);
    vx::test::writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), vx::test::kAllMarkersVisibleSettings);
    writeViewerConfigDefaults();
    const int counts[] = {0, small, large};
    const QString labels[] = {QStringLiteral("None"), QStringLiteral("Ten"), QStringLiteral("Hundred")};
    int patients[3] = {}, plugins[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!windowbench::addPatient(db, labels[i], recordings[static_cast<size_t>(i)], counts[i], patients[i], plugins[i], error))
            return fail("patients", error);
    windowbench::addConfiguredHost(db);
    windowbench::configureDatabaseFile(db.firebirdFile());

    const QString data = folder.dataFolder();
    Figures page, open[3];
    if (!runChild({data, first.file, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}, page))
        return fail("the patient page run failed");
    for (int i = 0; i < 3; ++i)
        if (!runChild({data, recordings[static_cast<size_t>(i)].file, QString::number(patients[i]),
                       QString::number(plugins[i]), QString::number(counts[i])},
                      open[i]))
            return fail("a review run failed", labels[i]);

    std::printf("Resident set of the whole window (%s, %dx%d), MB: peak | settled (3 s at rest) | after malloc_trim\n",
                qPrintable(QGuiApplication::platformName()), kWidth, kHeight);
    auto line = [](const QString& what, const Figures& f) {
        std::printf("  %-38s %7.1f | %7.1f | %7.1f%s\n", qPrintable(what), mb(f.peak), mb(f.settled), mb(f.trimmed),
                    f.openGl ? "  (an OpenGL renderer is mapped)" : "");
    };
    line(QStringLiteral("patient page"), page);
    for (int i = 0; i < 3; ++i)
        line(QStringLiteral("review, %1 markers (%2 rows)").arg(counts[i]).arg(open[i].rows), open[i]);
    const Figures& none = open[0];
    const Figures& most = open[2];
    std::printf("  baseline: the review page without markers plus %d plain %zu-byte rows: %.1f MB settled\n", large,
                sizeof(PlainMarkerRow), mb(none.settled) + large * sizeof(PlainMarkerRow) / 1048576.0);
    std::printf("  markers' share at %d: %.1f MB settled (%.0f bytes a marker), %.1f MB at the peak\n", large,
                mb(most.settled - none.settled), (most.settled - none.settled) * 1024.0 / std::max(1, large),
                mb(most.peak - none.peak));
    const Figures& ten = open[1];
    auto within = [](const Figures& f, int limitMb) { return f.peak <= limitMb * 1024 && f.settled <= limitMb * 1024; };
    std::printf("  goal peak and settled <= 180 MB at %d markers: %s; <= 220 MB at %d: %s\n", small,
                within(ten, 180) ? "met" : "missed", large, within(most, 220) ? "met" : "missed");
    return 0;
}
