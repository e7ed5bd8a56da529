// deletePatient of one patient whose seizure session holds many markers (each with an EEG
// image info, an EEG image and a spectrogram image) and trend rows, in milliseconds, beside the
// same rows deleted by one plain statement per table in one transaction; a second patient of
// the same size stays in the database during both. Embedded Firebird, and MariaDB when its
// server programs are installed.
//
//   VireonixViewerPatientManagerCoreBench [markers, default 100000] [trend rows, default 10000]
#include "QueryHandlerTestSupport.h"

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace vx::test;

namespace {

// A patient with a viewer session and a seizure session of `markers` markers; its session id.
int addAnalysedPatient(WatchedDatabase& db, const QString& label, int firstKey, int markers, int trendRows)
{
    // Returns the patient's ID, which both ways of deleting take, or -1 after printing the reason.
    // Marker keys start at firstKey, so each caller has to pass a range that no other patient
    // uses.
    const int patient = db.addPatient(label, QStringLiteral("2024-01-01 00:00:00"));
    QString error;
    if (!addPatientRows(db, patient, label, error)) {
        std::fprintf(stderr, "  rows of %s: %s\n", qPrintable(label), qPrintable(error));
        return -1;
    }
    // This session stays without results; markers and trend rows are attached only to the second
    // one.
    db.addSession(patient, QStringLiteral("CorvaneVireonix"), "", "");
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), "", "");
    if (!addSessionResults(db, session, firstKey, markers, trendRows, error)) {
        std::fprintf(stderr, "  results of %s: %s\n", qPrintable(label), qPrintable(error));
        return -1;
    }
    return patient;
}

// The patient's rows by one plain statement per table, in one transaction.
bool plainDelete(WatchedDatabase& db, int patient, QString& error)
{
    const QString id = QString::number(patient);
    // The ID is an int turned into digits, and the session and marker subqueries are nested as
    // text, so each statement finds its rows from the patient alone without an earlier query.
    const QString sessions =
        QStringLiteral("(SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ") + id + ")";
    const QString markers =
        QStringLiteral("(SELECT markerid FROM vireonix_markers WHERE sessionWorkUpId IN ") + sessions + ")";
    // Rows go before the rows they are found through. Image rows are reached through image infos,
    // those through markers, and markers through sessions; deleting markers first, for example,
    // would leave the image subqueries empty and their rows behind.
    const QStringList statements{
        "DELETE FROM vireonix_EEGImages WHERE eegImageInfoID IN (SELECT eegImageInfoID FROM vireonix_EEGImageInfos "
        "WHERE markerID IN " + markers + ")",
        "DELETE FROM vireonix_spectrogramImages WHERE markerID IN " + markers,
        "DELETE FROM vireonix_EEGImageInfos WHERE markerID IN " + markers,
        "DELETE FROM vireonix_aEEGResults WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_ACNSMarkers WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_Freqtrend WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_markers WHERE sessionWorkUpId IN " + sessions,
        "DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_sleepResults WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_nocturnalSleeps WHERE sessionWorkUpID IN " + sessions,
        "DELETE FROM vireonix_SessionsWorkedUp WHERE patientID = " + id,
        "DELETE FROM vireonix_fileassociations WHERE patientID = " + id,
        "DELETE FROM vireonix_implants WHERE patientID = " + id,
        "DELETE FROM vireonix_Reports WHERE patientID = " + id,
        "DELETE FROM vireonix_systemreportfiles WHERE patientID = " + id,
        "DELETE FROM vireonix_patients WHERE patientID = " + id,
    };
    QSqlDatabase& database = db.connection().database;
    if (!database.transaction()) {
        error = database.lastError().text();
        return false;
    }
    for (const QString& statement : statements) {
        QSqlQuery query(database);
        // The first failing statement undoes the earlier ones, so the patient is either removed
        // completely or left as it was.
        if (!query.exec(statement)) {
            error = query.lastError().text();
            database.rollback();
            return false;
        }
    }
    if (!database.commit()) {
        error = database.lastError().text();
        return false;
    }
    return true;
}

bool leftNothing(WatchedDatabase& db, int patient)
{
    // Looks at the patients table alone, whose row plainDelete removes last.
    return db.value(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients WHERE patientID = %1").arg(patient)).toInt()
           == 0;
}

void run(Backend backend, int markers, int trendRows)
{
    std::printf("%s: deletePatient of %d markers (each with 3 image rows) and %d rows in each of 6 result tables\n",
                backendName(backend), markers, trendRows);
    WatchedDatabase db;
    QString error, skip;
    // A backend that cannot be created ends only its own run. The skip text is preferred, with the
    // error text used when skip is empty.
    if (!db.create(backend, error, &skip)) {
        std::printf("  skipped: %s\n", qPrintable(skip.isEmpty() ? error : skip));
        return;
    }
    QElapsedTimer fill;
    fill.start();
    const int stays = addAnalysedPatient(db, QStringLiteral("stays"), 1, markers, trendRows);
    // The ranges follow each other without overlap: with 100000 markers the first keys are 1,
    // 100001 and 200001.
    const int handled = addAnalysedPatient(db, QStringLiteral("handler"), markers + 1, markers, trendRows);
    const int plain = addAnalysedPatient(db, QStringLiteral("plain"), 2 * markers + 1, markers, trendRows);
    if (stays < 0 || handled < 0 || plain < 0)
        return;
    std::printf("  rows written in %lld ms\n", static_cast<long long>(fill.elapsed()));

    DatabaseQueryHandler handler;
    // The handler is set up from the same arguments and opened before the clock starts, so the
    // cost of opening it is not measured.
    handler.setConnectionArgs(db.args(), QStringLiteral("DeletePatientBench"));
    if (!handler.init()) {
        std::printf("  handler does not open\n");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Each deletion has a patient of its own, because a deleted one cannot be measured twice. The
    // handler works while three patients are stored, the plain statements while two are left.
    const bool handlerOk = handler.deletePatient(handled);
    const qint64 handlerMs = clock.elapsed();
    clock.restart();
    const bool plainOk = plainDelete(db, plain, error);
    const qint64 plainMs = clock.elapsed();
    // The time is taken before leftNothing runs its query and is printed even after a failure,
    // with a mark beside it.
    std::printf("  deletePatient:          %8lld ms%s\n", static_cast<long long>(handlerMs),
                handlerOk && leftNothing(db, handled) ? "" : "  (FAILED)");
    std::printf("  plain, one per table:   %8lld ms%s%s\n", static_cast<long long>(plainMs),
                plainOk && leftNothing(db, plain) ? "" : "  (FAILED) ", plainOk ? "" : qPrintable(error));
    // 1500 ms against 500 ms prints 3.00. A plain time below one millisecond reads as 0, and the
    // ratio is then printed as 0.00 instead of dividing by zero.
    std::printf("  ratio:                  %8.2f\n", plainMs > 0 ? double(handlerMs) / double(plainMs) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so "abc" measures one marker and
    // not the default count.
    const int markers = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const int trendRows = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 10000;
    TempDataFolder processFolder;
    // Each run owns its database, which is gone before the next run starts. A skipped or failed
    // run does not change the exit code.
    run(Backend::Firebird, markers, trendRows);
    run(Backend::MariaDB, markers, trendRows);
    return 0;
}
