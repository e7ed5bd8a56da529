// A refresh of the patients table model over many patients of which one in a hundred changed
// (a quarter removed, a quarter added, half with a new connection state), in milliseconds and
// model signals, beside a reset of the same rows and a plain sort of them by patient label.
// Embedded Firebird with the real patients watcher.
//
//   VireonixViewerPatientManagerBench [patients, default 10000]
#include "WatcherTestSupport.h"

#include <vireonixviewerpatientmanager/PatientsTableModel.h>

#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace vx::test;

namespace {

// Counts how often the model announces a change, whatever the number of rows in it. The lambda
// holds `this` and the connections have no context object, so the counter must stay in place and
// alive for as long as the model emits.
struct Counted
{
    int signalCount = 0;
    explicit Counted(QAbstractItemModel* model)
    {
        auto count = [this] { ++signalCount; };
        QObject::connect(model, &QAbstractItemModel::modelReset, count);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, count);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, count);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, count);
        QObject::connect(model, &QAbstractItemModel::dataChanged, count);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // At least 100 patients, so that one percent is at least one whole patient.
    const int patients = argc > 1 ? std::max(100, QString(argv[1]).toInt()) : 10000;
    TempDataFolder folder;
    WatchedDatabase db;
    QString error;
    if (!db.create(Backend::Firebird, error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("PatientsTableModel refresh over %d patients, 1 %% changed (embedded Firebird)\n", patients);
    // One transaction around all inserts avoids a commit for each patient. The IDs are kept in
    // insertion order for picking the rows to change later.
    db.connection().database.transaction();
    std::vector<int> ids;
    for (int i = 0; i < patients; ++i)
        ids.push_back(db.addPatient(QString("P%1").arg(i, 6, 10, QChar('0')), "2026-01-01 10:00:00", "Dr. A", 10));
    db.connection().database.commit();

    Recorder recorder;
    WatcherSet watchers(recorder);
    watchers.connectAll(db.args());
    DBPatientsWatcher* watcher = watchers.patients();
    // The watcher fills its list in its own time, so the model may only be filled once every
    // patient is there.
    if (!waitUntil([&] { return int(watcher->getPatients().size()) == patients; }, 120000)) {
        std::fprintf(stderr, "the watcher did not list the patients\n");
        return 1;
    }
    PatientsTableModel model;
    model.init(watcher);
    // Fills the model outside the measurement, so that the later refresh has an earlier state to
    // compare with.
    model.refresh(false);

    // 10000 patients give 100 changes: 25 removed, 25 added and 50 updated.
    const int changes = patients / 100;
    db.connection().database.transaction();
    for (int i = 0; i < changes / 4; ++i) {
        // Steps of 97 spread the removed rows over the table: indexes 0, 97, 194 and so on,
        // wrapped at the patient count.
        const int id = ids[std::size_t(i * 97 % patients)];
        db.exec("DELETE FROM vireonix_implants WHERE patientID = ?", {id});
        db.exec("DELETE FROM vireonix_patients WHERE patientID = ?", {id});
    }
    for (int i = 0; i < changes / 4; ++i)
        db.addPatient(QString("N%1").arg(i), "2026-01-02 10:00:00", "Dr. A", 5);
    // Indexes run 1, 90, 179 and so on, and never reach 0. With larger tables an index can fall on
    // a removed patient, and that update then matches no row.
    for (int i = 0; i < changes / 2; ++i)
        db.exec("UPDATE vireonix_patients SET connectionState = 15, updateTimeStamp = ? WHERE patientID = ?",
                {"2026-01-03 10:00:00", ids[std::size_t(1 + i * 89 % (patients - 1))]});
    db.connection().database.commit();
    const int expected = patients; // a quarter removed, a quarter added
    // The row count is the same before and after the changes, so it cannot show that they arrived;
    // the rows in state 15 do. The bound allows for updates lost to removed patients: 50 - 25 = 25
    // for 10000.
    if (!waitUntil([&] {
            const auto rows = watcher->getPatients();
            return int(rows.size()) == expected
                   && std::count_if(rows.begin(), rows.end(), [](const s_patientGUIData& p) { return p.connectionState == 15; })
                          >= changes / 2 - changes / 4;
        }, 120000)) {
        std::fprintf(stderr, "the watcher did not list the changes\n");
        return 1;
    }

    // Connected only now, so the signals of the first fill are not counted.
    Counted counted(&model);
    QElapsedTimer timer;
    timer.start();
    model.refresh(false);
    const double incrementalMs = timer.nsecsElapsed() / 1e6;
    const int incrementalSignals = counted.signalCount;

    // The first count is already saved, so the counter can start again for the reset.
    counted.signalCount = 0;
    timer.restart();
    model.refresh(true);
    const double resetMs = timer.nsecsElapsed() / 1e6;
    const int resetSignals = counted.signalCount;

    // The rows are fetched before the clock restarts, so only the sort itself is timed, without
    // any model signals.
    std::vector<s_patientGUIData> rows = watcher->getPatients();
    timer.restart();
    std::sort(rows.begin(), rows.end(), [](const s_patientGUIData& a, const s_patientGUIData& b) {
        return a.patientLabel.compare(b.patientLabel, Qt::CaseInsensitive) < 0;
    });
    const double sortMs = timer.nsecsElapsed() / 1e6;

    std::printf("  incremental refresh  %9.2f ms  %5d signals\n", incrementalMs, incrementalSignals);
    std::printf("  reset of the rows    %9.2f ms  %5d signals\n", resetMs, resetSignals);
    std::printf("  plain sort by label  %9.2f ms\n", sortMs);
    return 0;
}
