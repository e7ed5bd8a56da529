// Writing one synthetic patient (10,000 markers with an 8-KiB image each, 50,000 result blocks)
// through DatabaseWriter_2_2::writePatientData on an embedded Firebird file and on a private
// MariaDB server, in one transaction, beside the same rows through DatabaseConn's
// executeInsertBatch (one batch per table) in the same run. Prints rows per second and the
// process's peak memory during each write (peak reset before each).
//   MigrationCoreBench [markers] [blocks]
#include "MigrationFixtures.h"

#include <migrationcore/DatabaseWriter_2_2.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace vx::test;

namespace {

void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

double peakMemoryMb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

std::unique_ptr<s_Vireonix_Patient_2_2> syntheticPatient(int markers, int blocks)
{
    auto patient = std::make_unique<s_Vireonix_Patient_2_2>();
    patient->GUID = QStringLiteral("bench-guid");
    patient->patientLabel = QStringLiteral("BENCH-1");
    patient->treatingPhysician->treatingPhysicianName = QStringLiteral("Dr. Bench");
    auto session = std::make_unique<s_Vireonix_SessionsWorkedUp_2_2>();
    session->pluginName = QStringLiteral("VireonixPlugin");
    const QByteArray image(8192, 'x');
    for (int i = 0; i < markers; ++i) {
        auto marker = std::make_unique<s_Vireonix_markers_2_2>();
        marker->markerid = i + 1;
        marker->markertypeid = 1;
        marker->beginTime = QStringLiteral("2026-03-14 21:00:00.000");
        marker->endTime = QStringLiteral("2026-03-14 21:00:10.000");
        marker->images->markerID = i + 1;
        marker->images->montageName = QStringLiteral("bench");
        auto picture = std::make_unique<s_Vireonix_EEGImage_2_0>();
        picture->image = image;
        marker->images->eegImages.push_back(std::move(picture));
        session->markers[i + 1] = std::move(marker);
    }
    const QByteArray result(64, 'r');
    for (int i = 0; i < blocks; ++i) {
        auto block = std::make_unique<s_Vireonix_resultBlock_2_0>();
        block->timeIdx = i / 2;
        block->result = result;
        (i % 2 ? session->aeegBlocks : session->freqtrendBlocks).push_back(std::move(block));
    }
    patient->result->sessions[session->pluginName] = std::move(session);
    return patient;
}

// The same rows as plain batches (keys of the referred rows not read back).
bool writeBatches(DatabaseConn& db, int markers, int blocks, QString& error)
{
    const QByteArray image(8192, 'x');
    QList<QList<QVariant>> markerRows, infoRows, imageRows, spectrogramRows, freqRows, aeegRows;
    for (int i = 0; i < markers; ++i) {
        markerRows << QList<QVariant>{1, QStringLiteral("2026-03-14 21:00:00.000"), QStringLiteral("2026-03-14 21:00:10.000"),
                                      1, 1, 0, 0, QString(), QString(), QString(), 0, 0, 0.0, QString(""), QString("")};
        infoRows << QList<QVariant>{i + 1, QString(), QString(), QString(), QStringLiteral("bench"), QString(), QString()};
        imageRows << QList<QVariant>{i + 1, 0, image};
        spectrogramRows << QList<QVariant>{i + 1, QByteArray()};
    }
    const QByteArray result(64, 'r');
    for (int i = 0; i < blocks; ++i)
        (i % 2 ? aeegRows : freqRows) << QList<QVariant>{1, i / 2, result};
    const QStringList blockFields{"sessionWorkUpID", "timeIdx", "result"};
    return db.executeInsertBatch(QStringLiteral("vireonix_markers"),
                                 {"markertypeid", "beginTime", "endTime", "sessionWorkUpID", "visible", "deleted",
                                  "montageid", "creationtimeStamp", "comment", "channelInfo", "isFromFile", "rating",
                                  "selectionTimeDuration", "sleepStageAlgorithm", "sleepStageUser"},
                                 markerRows, error)
           && db.executeInsertBatch(QStringLiteral("vireonix_EEGImageInfos"),
                                    {"markerID", "filterNotch", "filterHP", "filterLP", "montageName", "xEEGResolution",
                                     "yEEGResolution"},
                                    infoRows, error)
           && db.executeInsertBatch(QStringLiteral("vireonix_EEGImages"), {"eegImageInfoID", "orderIdx", "image"},
                                    imageRows, error)
           && db.executeInsertBatch(QStringLiteral("vireonix_spectrogramImages"), {"markerID", "image"},
                                    spectrogramRows, error)
           && db.executeInsertBatch(QStringLiteral("vireonix_Freqtrend"), blockFields, freqRows, error)
           && db.executeInsertBatch(QStringLiteral("vireonix_aEEGResults"), blockFields, aeegRows, error);
}

} // namespace

int main(int argc, char** argv)
{
    TempDataFolder data;
    QCoreApplication app(argc, argv);
    const int markers = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int blocks = argc > 2 ? std::max(0, atoi(argv[2])) : 50000;
    const int rows = 4 * markers + blocks + 6; // markers, infos, images, spectrograms, blocks; patient rows
    std::printf("one patient: %d markers with an 8-KiB image each, %d result blocks (%d rows)\n", markers, blocks, rows);
    for (MigrationBackend backend : {MigrationBackend::Firebird, MigrationBackend::MariaDb}) {
        const char* name = backend == MigrationBackend::Firebird ? "Firebird" : "MariaDB";
        QString error;
        if (backend == MigrationBackend::MariaDb && !MariaDbServer::binariesAvailable(&error)) {
            std::printf("%s: skipped (%s)\n", name, qPrintable(error));
            continue;
        }
        MigrationDatabase writerTarget(backend, QStringLiteral("2.2"));
        MigrationDatabase batchTarget(backend, QStringLiteral("2.2"));
        if (!writerTarget.prepare(&error) || !batchTarget.prepare(&error)) {
            std::printf("%s: %s\n", name, qPrintable(error));
            return 1;
        }
        std::unique_ptr<s_Vireonix_Patient_2_2> patient = syntheticPatient(markers, blocks);
        s_PatientMigrationPlan plan;
        plan.idMaps->markerTypeIdMap = {{1, 1}};
        plan.idMaps->montageIdMap = {{-1, -1}};

        resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        DatabaseWriter_2_2 writer(&writerTarget.connection());
        writerTarget.connection().database.transaction();
        const int written = writer.writePatientData(*patient, plan, MigrationProgress());
        writerTarget.connection().database.commit();
        const double writerSeconds = timer.nsecsElapsed() / 1e9;
        const double writerPeak = peakMemoryMb();
        if (written != 0) {
            std::printf("%s: writePatientData failed: %s\n", name, qPrintable(writer.errorText));
            return 1;
        }

        resetPeakMemory();
        timer.restart();
        const bool batched = writeBatches(batchTarget.connection(), markers, blocks, error);
        const double batchSeconds = timer.nsecsElapsed() / 1e9;
        const double batchPeak = peakMemoryMb();
        if (!batched) {
            std::printf("%s: batch insert failed: %s\n", name, qPrintable(error));
            return 1;
        }
        const double writerRate = rows / writerSeconds;
        const double batchRate = (rows - 6) / batchSeconds;
        std::printf("%-9s writePatientData    %9.0f rows/s  (%6.2f s)  peak %7.1f MB   %.2fx the batch\n", name,
                    writerRate, writerSeconds, writerPeak, writerRate / batchRate);
        std::printf("%-9s executeInsertBatch  %9.0f rows/s  (%6.2f s)  peak %7.1f MB\n", name, batchRate, batchSeconds,
                    batchPeak);
    }
    return 0;
}
