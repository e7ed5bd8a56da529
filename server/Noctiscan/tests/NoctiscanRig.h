#pragma once

// Runs the real detector against a test database: the common configuration naming it, a patient
// with the viewer's, Somnograph's and the seizure worker's session rows, and hypnograms written
// as Somnograph writes them (int8 blobs of 100 epochs per 3000-s record).

#include "StoreTestSupport.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vx::test {

struct DetectorRun
{
    int exitCode = 0; // low 8 bits
    QString out;
    QString log;      // every log file of the run, joined
    QStringList logNames;
};

class NoctiscanRig
{
public:
    static constexpr int kPatient = 5;

    explicit NoctiscanRig(StoreDatabase& db) : m_db(db) {}

    bool writeConfig(QString* error);
    // Patient row and the three session rows; processedBegin/End of the viewer's session (an empty
    // begin text leaves the viewer's row out).
    void addPatient(const QString& begin, const QString& end, bool viewerRow = true);
    // The "sleep" series from `begin` (codes per epoch).
    void writeHypnogram(const QString& begin, const std::vector<int>& stages);
    int addSeizureMarker(const QString& begin, const QString& end);
    int addSleepMarker(const QString& type, const QString& begin, const QString& end, const QString& user = QString(),
                       int rating = 4, const QString& comment = QString());
    void addBout(const QString& onset, const QString& offset);

    int sleepSession() const { return m_sleepSession; }
    int seizureSession() const { return m_seizureSession; }

    // Sleep markers of the sleep session: "type|begin|end|comment|sleepStageAlgorithm" in begin order.
    QStringList sleepMarkers();
    // Bouts: "onset|offset|Wake|REM|N1|N2|N3|missing" in onset order.
    QStringList bouts();

    static DetectorRun run(const QStringList& arguments, int timeoutMs = 120000);

private:
    StoreDatabase& m_db;
    int m_sleepSession = -1;
    int m_seizureSession = -1;
};

} // namespace vx::test
