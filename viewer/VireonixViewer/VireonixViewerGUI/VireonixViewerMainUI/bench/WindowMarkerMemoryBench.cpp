// The main window's memory (resident set) with many markers open: the window at its patient
// page, then patients of no markers, of 10,000 and of 100,000 markers open on the review page
// with the trend view and the marker-list dock showing (2048 x 1400, offscreen unless DISPLAY is
// set), each in a process of its own on one embedded Firebird database holding the three
// patients, each with a generated 24-hour two-channel implant recording and its aEEG,
// background-frequency and sleep trends. Markers of five types, all ratings and a comment on
// every third, spread over the day.
//
// For each: the peak (VmHWM), the settled resident set (VmRSS after the window has rested for
// 3 s) and the same after malloc_trim(0) (what the heap holds free given back). Beside them:
// the review page without markers, and that plus the marker rows as plain structs (ids, type
// id, rating, flags and two microsecond time stamps, 40 bytes a row).
//
//   WindowMarkerMemoryBench [markers of the largest patient, default 100000]
//
// VX_MEMORY_BENCH_WRAPPER="heaptrack -o /tmp/window" runs each measuring process under a profiler.
#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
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
#include <portselect/DataIF.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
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

using windowbench::dbTime;

constexpr int kWidth = 2048;
constexpr int kHeight = 1400;
const char* const kTypes[] = {"Seizure-Vireonix", "Seizure-tonic", "Pattern-Rhythmic-Theta", "Pattern-Rhythmic-Alpha",
                              "Undefined"};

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

void rest(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}


struct Recording
{
    QString file;
    pt::ptime start;
    qint64 samples = 0;
    QString rate;
};

// A patient with the recording, its three analysis sessions with their trends and `markers`
// markers over the day; the patient and plug-in session ids.
bool addPatient(vx::test::WatchedDatabase& db, const QString& label, const Recording& rec, int markers, int& patient,
                int& plugin, QString& error)
{
    const pt::ptime start = rec.start, end = start + pt::hours(24);
    patient = db.addPatient(label, dbTime(start));
    db.insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, rec.file, dbTime(start), QStringLiteral("EEG"), rec.rate, rec.samples, QStringLiteral("KX_P,KX_D"),
               QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 2, 2});
    if (!windowbench::addTrendSessions(db, patient, start, end, plugin, error))
        return false;
    const qint64 span = (end - start).total_seconds();
    std::vector<int> typeIds;
    for (const char* name : kTypes)
        typeIds.push_back(db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                                   {QString::fromLatin1(name)})
                              .toInt());
    const qint64 stepUs = span * 1000000 / std::max(1, markers);
    for (int chunk = 0; chunk < markers; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < std::min(markers, chunk + 10000); ++i) {
            const pt::ptime begin = start + pt::microseconds(i * stepUs);
            rows.append(QList<QVariant>{typeIds[static_cast<size_t>((i * 7) % 5)], 0, plugin, toTimeStampText(begin),
                                        toTimeStampText(begin + pt::seconds(5 + i % 20)),
                                        i % 3 ? QString() : QStringLiteral("comment %1").arg(i % 13), 1, 0, 0, (i * 3) % 5,
                                        dbTime(start), QString(), QString()});
        }
        if (!db.connection().executeInsertBatch(
                QStringLiteral("vireonix_markers"),
                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                 "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                rows, error))
            return false;
    }
    return true;
}

// One process: the window at its patient page, then (patient > 0) the patient's review page
// with trends and the marker list until the list shows `markers` rows. Prints
// "figures <peak kB> <settled kB> <trimmed kB> <rows>".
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
    if (qEnvironmentVariableIsSet("VX_MEMORY_BENCH_PICTURE"))
        window->grab().save(qEnvironmentVariable("VX_MEMORY_BENCH_PICTURE"));
    std::printf("figures %ld %ld %ld %d\n", peak, settled, trimmed, rows);
    std::fflush(stdout);
    window.reset();
    return 0;
}

struct Figures
{
    long peak = -1, settled = -1, trimmed = -1;
    int rows = 0;
};

bool runChild(const QStringList& args, Figures& f)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A profiler's command line in VX_MEMORY_BENCH_WRAPPER runs each measuring process.
    QStringList command = qEnvironmentVariable("VX_MEMORY_BENCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--measure") << args;
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(900000) || child.exitCode() != 0)
        return false;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("figures ")) {
            const QList<QByteArray> v = line.split(' ');
            f.peak = v.value(1).toLong();
            f.settled = v.value(2).toLong();
            f.trimmed = v.value(3).toLong();
            f.rows = v.value(4).toInt();
            return true;
        }
    return false;
}

double mb(long kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(windowbench::quietLog);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 7 && qstrcmp(argv[1], "--measure") == 0) {
        QApplication app(argc, argv);
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);
        return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]), atoi(argv[5]),
                       atoi(argv[6]));
    }
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int large = argc > 1 ? std::max(10000, atoi(argv[1])) : 100000;
    const int small = 10000;
    writeCommonConfigDefaults(*openCommonSettings(QString::fromLatin1(kCommonConfigName)));

    QString error, warning;
    Recording first;
    first.file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error);
    if (first.file.isEmpty())
        return fail("cannot generate the recording", error);
    {
        DataIF dataIF;
        dataif::GainVector gain, offset;
        if (dataIF.openFile(first.file, gain, offset, error, warning) < 0)
            return fail("DataIF::openFile", error);
        Rational::Rational<int> sps;
        dataIF.getStartTime(first.start, error);
        dataIF.getNumberOfSamples(first.samples, error);
        dataIF.getSamplesPerSecond(sps, error);
        first.rate = QStringLiteral("%1/%2").arg(sps.numerator()).arg(sps.denominator());
        dataIF.closeFile(error);
    }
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
    const int counts[] = {0, small, large};
    const QString labels[] = {QStringLiteral("None"), QStringLiteral("Ten"), QStringLiteral("Hundred")};
    int patients[3] = {}, plugins[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!addPatient(db, labels[i], recordings[static_cast<size_t>(i)], counts[i], patients[i], plugins[i], error))
            return fail("patients", error);
    // A configured host: no calculation manager is started.
    db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
              {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
              {QStringLiteral("HaldenHostName"), QStringLiteral("https://127.0.0.1")});
    db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
              {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
              {QStringLiteral("HaldenHostPort"), QStringLiteral("1")});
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
        std::printf("  %-38s %7.1f | %7.1f | %7.1f\n", qPrintable(what), mb(f.peak), mb(f.settled), mb(f.trimmed));
    };
    line(QStringLiteral("patient page"), page);
    for (int i = 0; i < 3; ++i)
        line(QStringLiteral("review, %1 markers (%2 rows)").arg(counts[i]).arg(open[i].rows), open[i]);
    const Figures& none = open[0];
    const Figures& most = open[2];
    std::printf("  baseline: the review page without markers plus %d plain %zu-byte rows: %.1f MB settled\n", large,
                sizeof(PlainMarkerRow), mb(none.settled) + large * sizeof(PlainMarkerRow) / 1048576.0);
    std::printf("  markers' share at %d: %.1f MB settled (%.0f bytes a marker), %.1f MB at the peak;"
                " goal peak and settled <= 250 MB: %s\n",
                large, mb(most.settled - none.settled), (most.settled - none.settled) * 1024.0 / std::max(1, large),
                mb(most.peak - none.peak), most.peak <= 250 * 1024 && most.settled <= 250 * 1024 ? "met" : "missed");
    return 0;
}
