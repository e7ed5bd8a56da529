#pragma once

// Rows of analysed patients for the query handler's tests and benchmark, and statements the
// tests use to make a write fail.

#include "WatcherTestSupport.h"

#include <QString>
#include <QStringList>

namespace vx::test {

// Every table that holds rows of a patient or of the patient's sessions.
const QStringList& patientTables();

// The results of one session: `markers` markers, each with an EEG image info, an EEG image and
// a spectrogram image, and `trendRows` rows in each of the aEEG, background-frequency, ACNS,
// time-series, sleep-result and nocturnal-sleep tables. Keys from `firstKey` on (explicit,
// so that several sessions do not collide). One transaction; false with the reason.
bool addSessionResults(WatchedDatabase& db, int session, int firstKey, int markers, int trendRows, QString& error);

// A file, a report, a system report row of the patient.
bool addPatientRows(WatchedDatabase& db, int patientID, const QString& tag, QString& error);

// Rows of `table` that belong to the patient (through its sessions and markers where needed).
int patientRowCount(WatchedDatabase& db, const QString& table, int patientID);

// A statement without preparing it (DDL).
bool runStatement(WatchedDatabase& db, const QString& sql, QString* error = nullptr);

// A trigger that refuses every `event` ("INSERT" or "DELETE") on `table`.
bool addRefusingTrigger(WatchedDatabase& db, const QString& table, const QString& event, QString* error = nullptr);

} // namespace vx::test
