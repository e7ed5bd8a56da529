// Imports generated EDF files (1,000 unless told) into an embedded Firebird database that holds
// 100,000 file rows of another patient, from the start of the import to its final report, beside
// the plain work of the same import: the header reads of the same files through DataIF and one
// batch insert of their rows.
//
// Usage: VireonixPatientImporterBench [files] [stored rows]   (offscreen; boxes are answered)

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include <databasecreator/DatabaseCreator.h>
#include <databaseconnector/DatabaseConn.h>
#include <fixturegen/Fixtures.h>
#include <portselect/DataIF.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/TempDataFolder.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Answers the folder dialog with `folder` and every box with its first button; notes when the
// final report came.
class Answerer : public QObject
{
public:
    QString folder;
    // Stays -1 until the report is seen, which main() takes as an import that did not finish.
    qint64 reportAtMs = -1;
    // Has to be started by the owner right before the import; poll() just reads it.
    QElapsedTimer clock;
    // Text of the latest box, which main() prints when the import fails, as it often tells the
    // reason.
    QString lastText;

    Answerer()
    {
        // The wait for the next tick is part of the measured time, so the interval is kept to a
        // millisecond.
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || m_handled.contains(w))
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                m_handled << w;
                lastText = box->text();
                // The report is known by the start of its text alone: if that wording changes,
                // reportAtMs stays -1 and the bench fails. The time is taken before the click, and
                // with several reports the last one counts.
                if (lastText.startsWith(QLatin1String("Import process for implant serial no.")))
                    reportAtMs = clock.elapsed();
                box->buttons().first()->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                m_handled << w;
                dialog->selectFile(folder);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            }
        }
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_handled;
};

// Prints the text to stderr. Callers write "return fail(...), 1": the comma operator drops the
// false and makes 1 the exit code.
bool fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int stored = argc > 2 ? std::atoi(argv[2]) : 100000;
    vx::test::TempDataFolder data;
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase firebird;
    const DBConnectionArgs args = firebird.args();
    QString error;
    if (DatabaseCreator::createDatabaseLayout("2.2", args, error) != 0)
        return fail(error), 1;
    // The bench's own connection, used to fill the tables beforehand and for the batch insert of
    // the baseline.
    DatabaseConn seed;
    if (!seed.openDatabase(args, "BenchSeed", false))
        return fail(seed.lastErrorText()), 1;

    // Both row lists below give their 14 values in this order; a column added here needs a value
    // in each of them.
    const QList<QString> fields{"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                                "channelLabels", "channelTypes", "referenceLabels", "cacheState", "calculationState",
                                "calculationStateSleep", "isManuallyImported", "importHostName"};
    QElapsedTimer t;
    t.start();
    // Writes in batches of 5,000 to bound the memory for the rows; 12,000 stored rows make batches
    // of 5,000, 5,000 and 2,000.
    for (int first = 0; first < stored; first += 5000) {
        QList<QList<QVariant>> rows;
        for (int i = first; i < std::min(stored, first + 5000); ++i)
            rows << QList<QVariant>{999, QStringLiteral("/stored/f%1.edf").arg(i), "2020-01-01 00:00:00", "EEG",
                                    "256/1", 256, "KX_P,KX_D", "EEG,EEG", "KX_C,KX_C", 2, 2, 2, 0, "host"};
        if (!seed.executeInsertBatch("vireonix_fileassociations", fields, rows, error))
            return fail(error), 1;
    }
    std::printf("%d stored file rows written in %lld ms\n", stored, static_cast<long long>(t.elapsed()));
    // Patient and implant refer to each other, so the patient is inserted first with implant 0,
    // the implant then takes the new patient's number, and an update puts the implant's number
    // into the patient row.
    int patient = -1, implant = -1;
    seed.executeInsertQuery("vireonix_patients", true, "patientID", {"patientLabel", "implantID"}, {"P", 0}, patient,
                            error);
    seed.executeInsertQuery("vireonix_implants", true, "implantID",
                            {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                            {patient, "IMP-1", 1, 1}, implant, error);
    seed.executeUpdateQuery("vireonix_patients", {"implantID"}, {implant}, QStringLiteral("WHERE patientID = %1").arg(patient),
                            error);
    int session = -1;
    seed.executeInsertQuery("vireonix_SessionsWorkedUp", true, "sessionWorkUpID", {"patientID", "pluginName"},
                            {patient, "CorvaneVireonix"}, session, error);

    // Files of 60 s, two presses each, a minute apart.
    const QString folder = data.filePath("import");
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        vx::fixture::EdfSpec spec = vx::fixture::rampSpec(vx::fixture::EdfKind::EdfPlusC, 2, 256, 60);
        // In the EDF+ patient field the code is the first part up to a blank. "IMP-1" must equal
        // the serial number of the implant row above, or the files would not be given to this
        // patient.
        spec.patient = "IMP-1 X X Bench";
        // File 0 starts at 00:00 and file 90 at 01:30; at 60 s each the recordings touch without
        // overlapping. 60LL keeps the product in 64 bits.
        const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(60LL * i);
        // EDF headers hold date and time as dd.mm.yy and hh.mm.ss, with dots in both.
        spec.startDate = start.toString("dd.MM.yy").toLatin1();
        spec.startTime = start.toString("HH.mm.ss").toLatin1();
        spec.signalList[0].label = "EEG KX_P-KX_C";
        spec.signalList[1].label = "EEG KX_D-KX_C";
        // Onsets in seconds from the start of the file. Two per file, which is where the 2 * files
        // markers of the printed result come from.
        spec.annotations = {{10.0, -1.0, "BUTTON PRESSED"}, {20.0, -1.0, "Button Double Pressed"}};
        // Five digits with leading zeros, as in f00042.edf, so that order by name is also order by
        // time up to 99,999.
        const QString path = folder + QStringLiteral("/f%1.edf").arg(i, 5, 10, QLatin1Char('0'));
        if (!vx::fixture::writeFileBytes(path, vx::fixture::buildEdf(spec, error), error))
            return fail(error), 1;
        paths << path;
    }

    QWidget parent;
    VireonixPatientImporter importer(&parent);
    if (!importer.init(args))
        return fail("init failed"), 1;
    // Created after the set-up and alive during the import, whose dialogs would otherwise wait for
    // a user.
    Answerer answerer;
    answerer.folder = folder;
    answerer.clock.start();
    // The direct connection makes this a plain call that returns when the slot does; the
    // answerer's ticks come from the event loops that run inside it.
    QMetaObject::invokeMethod(&importer, "slot_openPatientImporter", Qt::DirectConnection, Q_ARG(int, patient));
    // A report alone is not enough: the number of inserted files must match too, so that a partial
    // import is not timed as a full one.
    if (answerer.reportAtMs < 0 || importer.lastInsertedFilesCount() != files)
        return fail("the import did not finish: " + answerer.lastText), 1;
    const qint64 importMs = answerer.reportAtMs;

    // The plain work: header reads through DataIF and one batch insert of the rows.
    t.restart();
    QList<QList<QVariant>> rows;
    for (const QString& path : paths) {
        DataIF file;
        dataif::GainVector gain, offset;
        QString extra, code;
        boost::posix_time::ptime start;
        Rational::Rational<int> rate;
        qint64 samples = 0;
        std::vector<QString> labels, references;
        QList<AnnotationFromFile> annotations;
        // Each call reports failure by a negative value. The chain stops at the first one, so
        // error still holds the text of the call that failed.
        if (file.openFile(path, gain, offset, error, extra) < 0 || file.getPatientCode(code, error) < 0
            || file.getStartTime(start, error) < 0 || file.getSamplesPerSecond(rate, error) < 0
            || file.getNumberOfSamples(samples, error) < 0 || file.getChannelLabels(labels, error) < 0
            || file.getReferenceElectrodes(references, error) < 0 || file.getAnnotations(annotations, error) < 0)
            return fail(error), 1;
        file.closeFile(error);
        // The other patient number and the ".copy" path keep these rows apart from those the
        // import has just registered for the same files.
        rows << QList<QVariant>{998, path + ".copy", VireonixPatientImporter::fileTimeText(start), "EEG", "256/1",
                                qint64(samples), "KX_P,KX_D", "EEG,EEG", "KX_C,KX_C", 2, 0, 0, 1, "host"};
    }
    // Taken between the two parts on one running clock: the insert time is later printed as
    // baselineMs minus readMs.
    const qint64 readMs = t.elapsed();
    if (!seed.executeInsertBatch("vireonix_fileassociations", fields, rows, error))
        return fail(error), 1;
    const qint64 baselineMs = t.elapsed();
    // 1,000 files in 20,000 ms print as 50.0 files/s. The lower bound of 1 ms avoids a division by
    // zero.
    std::printf("import of %d files (%d markers) to the final report: %lld ms (%.1f files/s)\n", files, 2 * files,
                static_cast<long long>(importMs), files * 1000.0 / std::max<qint64>(1, importMs));
    std::printf("baseline: DataIF header reads %lld ms + one batch insert %lld ms = %lld ms (%.1f files/s)\n",
                static_cast<long long>(readMs), static_cast<long long>(baselineMs - readMs),
                static_cast<long long>(baselineMs), files * 1000.0 / std::max<qint64>(1, baselineMs));
    return 0;
}
