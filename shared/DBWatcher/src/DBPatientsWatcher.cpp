/*
 * Mirrors the patient table and each patient's file list in memory by polling the database, and
 * writes edited patient data back. A timer calls slot_updateValues(), which first compares only
 * time stamps and, on a difference, reads all patients, sorts the changes into sets, reloads the
 * files of the patients concerned and emits the two change signals. m_patients is replaced under
 * m_patientMutex and m_files under m_fileMutex; the getters return copies made under the same
 * locks. An edit arrives through a queued signal, and the cached record follows only after the
 * database has taken it.
 */
#include <dbwatcher/DBPatientsWatcher.h>

#include <dbwatcher/WatcherSupport.h>

#include <QDebug>
#include <QHash>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>

namespace pt = boost::posix_time;

namespace {

// "numerator/denominator" as decimal integers, normalised; false for anything else.
bool parseSamplingRate(const QString& text, Rational::Rational<int>& rate)
{
    const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // Empty parts are kept, so "256/" also has two parts and is turned down by toInt() below,
    // while "256" and "1/2/3" already fail here.
    if (parts.size() != 2)
        return false;
    bool okNumerator = false, okDenominator = false;
    const int numerator = parts[0].toInt(&okNumerator, 10);
    const int denominator = parts[1].toInt(&okDenominator, 10);
    if (!okNumerator || !okDenominator || denominator == 0)
        return false;
    rate = Rational::Rational<int>(numerator, denominator);
    return true;
}

// A text value that binds as an empty text, never as NULL.
QVariant textValue(const QString& text)
{
    // A null QString would be bound as NULL, and in SQL a comparison "column = NULL" matches no
    // row, so a lookup by name would find nothing.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace

// Decides in slot_updateValues() whether a reloaded file list differs from the published one. A
// field missing here would let its change go unannounced.
bool s_fileInfo::operator==(const s_fileInfo& o) const
{
    return filepath == o.filepath && modality == o.modality && channelLabels == o.channelLabels
        && referenceLabels == o.referenceLabels && channelTypes == o.channelTypes && startTime == o.startTime
        && samplingRate.numerator() == o.samplingRate.numerator()
        && samplingRate.denominator() == o.samplingRate.denominator() && numberOfSamples == o.numberOfSamples
        && calculationState == o.calculationState && calculationStateSleep == o.calculationStateSleep;
}

DBPatientsWatcher::DBPatientsWatcher(QObject* parent) : DBWatcher(parent) {}

DBPatientsWatcher::~DBPatientsWatcher() = default;

bool DBPatientsWatcher::init()
{
    if (!initialize()) {
        qCritical() << "DBPatientsWatcher::init() - Function DBWatcher::initialize() returned with error.";
        return false;
    }
    // Qt can pass these types through a queued connection only once they are registered, so this
    // comes before the connections.
    qRegisterMetaType<s_patientGUIData>("s_patientGUIData");
    qRegisterMetaType<s_fileInfo>("s_fileInfo");
    qRegisterMetaType<QSet<int>>("QSet<int>");
    // The timer is a child of this object and is deleted with it.
    if (!m_timer)
        m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    const char* where = "DBPatientsWatcher::init";
    // Queued, so the emitter returns at once and the database work runs later from the event loop
    // of this object's thread.
    bool ok = connectChecked(this, SIGNAL(sig_setPatientMetaInfo(s_patientGUIData)), this,
                             SLOT(slot_setPatientMetaInfo(s_patientGUIData)), Qt::QueuedConnection, where);
    ok = connectChecked(m_timer, SIGNAL(timeout()), this, SLOT(slot_updateValues()), Qt::AutoConnection, where) && ok;
    // A direct connection stops the polling while sig_dbClosing is still being emitted, not at
    // some later turn of the event loop.
    ok = connectChecked(this, SIGNAL(sig_dbClosing()), m_timer, SLOT(stop()), Qt::DirectConnection, where) && ok;
    // Direct slots run in the order in which they were connected: the full read comes first, and
    // only then does the next connection start the timer.
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), this, SLOT(slot_resetValues()), Qt::DirectConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), m_timer, SLOT(start()), Qt::DirectConnection, where) && ok;
    if (!ok) {
        qCritical() << "DBPatientsWatcher::init() - not all signal/slot connections successful.";
        return false;
    }
    return true;
}

void DBPatientsWatcher::slot_resetValues()
{
    // Set before the call, because it skips the time stamp check and makes both change signals go
    // out even with empty sets.
    m_reset = true;
    slot_updateValues();
}

// The cheap check made on a timer tick: it reads just ids and time stamps, so the large join and
// the file queries run only when something differs. A failed query counts as "no change", and the
// next tick asks again.
bool DBPatientsWatcher::patientGotUpdated()
{
    QSqlQuery query(m_connector.database);
    QString error;
    if (!m_connector.executeSelectQuery(QStringLiteral("SELECT patientID, updateTimeStamp FROM vireonix_patients"),
                                        query, error)) {
        qCritical().noquote() << "DBPatientsWatcher::patientGotUpdated - Query failed. Error: " + error;
        reportDbError(error);
        return false;
    }
    QHash<int, QString> stamps;
    while (query.next())
        stamps.insert(query.value(0).toInt(), query.value(1).toString());
    // A different count already proves an added or removed patient. With equal counts the ids
    // still matter: for cached patients 1 and 2 and table rows 1 and 3, the loop looks up 2, gets
    // an empty text and sees that it differs from the stored stamp.
    if (static_cast<size_t>(stamps.size()) != m_patients.size())
        return true;
    for (const auto& [id, patient] : m_patients)
        if (patient.updateTimeStamp != stamps.value(id))
            return true;
    return false;
}

void DBPatientsWatcher::slot_updateValues()
{
    // With m_patients emptied, the first successful read after reopening finds every patient in
    // the table to be new and therefore loads their files again.
    if (!m_connector.isOpen) {
        QMutexLocker lock(&m_patientMutex);
        m_patients.clear();
        return;
    }
    if (!m_reset && !patientGotUpdated())
        return;

    QSqlQuery query(m_connector.database);
    QString error;
    // The values are read by position below, so the order of the columns here and the indexes
    // there must change together.
    if (!m_connector.executeSelectQuery(
            QStringLiteral("SELECT p.patientID, p.connectionState, p.GUID, p.patientLabel, p.firstName, p.lastName, "
                           "p.birthDate, p.sex, t.treatingPhysicianName, i.implantIDHalden, i.implantLocation, "
                           "i.implantOrientation, p.comment, p.updateTimeStamp, p.seizureTypes FROM vireonix_patients "
                           "AS p JOIN vireonix_implants AS i ON p.implantID = i.implantID JOIN "
                           "vireonix_treatingPhysicians AS t ON t.treatingPhysicianID = p.treatingPhysicianID"),
            query, error)) {
        qCritical().noquote() << "DBPatientsWatcher::slot_updateValues - Query failed. Error: " + error;
        reportDbError(error);
        return;
    }
    std::map<int, s_patientGUIData> fresh;
    while (query.next()) {
        s_patientGUIData p;
        p.patientID = query.value(0).toInt();
        p.connectionState = query.value(1).toInt();
        p.GUID = query.value(2).toString();
        p.patientLabel = query.value(3).toString();
        p.firstName = query.value(4).toString();
        p.lastName = query.value(5).toString();
        p.birthDate = query.value(6).toString();
        p.sex = query.value(7).toInt();
        p.treatingPhysicianName = query.value(8).toString();
        p.implantIDHalden = query.value(9).toString();
        p.implantLocation = query.value(10).toInt();
        p.implantOrientation = query.value(11).toInt();
        p.comment = query.value(12).toString();
        p.updateTimeStamp = query.value(13).toString();
        p.seizureTypes = query.value(14).toString();
        // Keyed by id: should the join return a patient twice, the later row replaces the earlier
        // one.
        fresh[p.patientID] = p;
    }

    // The sets must be filled before the swap, while m_patients still holds the previous state. A
    // new time stamp alone puts a patient into stampChanged, which is enough to reload the files;
    // updated also requires the record itself to compare as different.
    QSet<int> added, updated, removed, stampChanged;
    for (const auto& [id, patient] : fresh) {
        const auto old = m_patients.find(id);
        if (old == m_patients.end()) {
            added.insert(id);
        } else if (old->second.updateTimeStamp != patient.updateTimeStamp) {
            stampChanged.insert(id);
            if (old->second != patient)
                updated.insert(id);
        }
    }
    for (const auto& entry : m_patients)
        if (fresh.find(entry.first) == fresh.end())
            removed.insert(entry.first);
    {
        // The lock covers only the swap, so getters in other threads do not wait for the queries.
        QMutexLocker lock(&m_patientMutex);
        m_patients.swap(fresh);
    }
    if (m_reset || !added.isEmpty() || !updated.isEmpty() || !removed.isEmpty())
        emit sig_patientTableChanged(added, updated, removed);

    // The work is done on a copy: getters go on seeing the published lists while the queries run,
    // and a failed load leaves those lists untouched.
    std::map<int, std::vector<s_fileInfo>> files = m_files;
    for (int id : removed)
        files.erase(id);
    // Files are read again only for these patients. With stampChanged {4} and added {7}, patients
    // 4 and 7 are loaded and the other lists are carried over from the copy.
    const QSet<int> reload = stampChanged + added;
    for (int id : reload) {
        // For a new patient, files[id] creates the empty list that is then filled in place.
        if (!loadPatientFiles(id, files[id])) {
            reportDbError(QString());
            return;
        }
    }
    QSet<int> filesAdded, filesUpdated;
    for (int id : stampChanged) {
        const auto published = m_files.find(id);
        const std::vector<s_fileInfo> empty;
        // Binding to the local empty list treats a patient without a published entry like one with
        // no files, and avoids a copy.
        const std::vector<s_fileInfo>& before = published == m_files.end() ? empty : published->second;
        const std::vector<s_fileInfo>& after = files[id];
        // A different number of files, whether more or fewer, puts the patient into both sets.
        // Going from 3 files to 4 gives both; 3 files of which one has a new calculationState give
        // only filesUpdated; 3 unchanged files give neither.
        if (before.size() != after.size()) {
            filesAdded.insert(id);
            filesUpdated.insert(id);
        } else if (before != after) {
            filesUpdated.insert(id);
        }
    }
    // New patients were not compared above and are entered in both sets, even if they have no
    // files yet. Removed patients appear in neither; receivers learn of them from
    // sig_patientTableChanged.
    filesAdded += added;
    filesUpdated += added;
    {
        QMutexLocker lock(&m_fileMutex);
        m_files.swap(files);
    }
    if (m_reset || !filesAdded.isEmpty() || !filesUpdated.isEmpty())
        emit sig_patientFilesChanged(filesAdded, filesUpdated);
    // Cleared only at the very end: each early return after a failed query leaves a requested
    // reset standing, and the next tick then repeats the full read.
    m_reset = false;
}

// Replaces the contents of files with the patient's rows whose cacheState is 2. On failure the
// list is left empty, the error text goes to noteFailure() and the caller does the reporting.
// Sorting by filepath gives a steady order, without which the list comparison in
// slot_updateValues() could take a mere reordering for a change.
bool DBPatientsWatcher::loadPatientFiles(int patientID, std::vector<s_fileInfo>& files)
{
    files.clear();
    QSqlQueryModel model;
    QString error;
    if (!m_connector.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT filepath, startTime, modality, numberOfSamples, samplingRate, channelLabels, "
                           "referenceLabels, channelTypes, calculationState, calculationStateSleep FROM "
                           "vireonix_fileassociations WHERE patientID = ? AND cacheState = ? ORDER BY filepath ASC"),
            {patientID, 2}, model, error)) {
        qCritical().noquote() << "DBPatientsWatcher::loadPatientFiles - Query failed. Error: " + error;
        noteFailure(error);
        return false;
    }
    while (model.canFetchMore())
        model.fetchMore();
    const int rows = model.rowCount();
    files.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const QSqlRecord r = model.record(row);
        s_fileInfo f;
        f.filepath = r.value(0).toString();
        const QString start = r.value(1).toString().trimmed();
        f.modality = r.value(2).toString();
        f.numberOfSamples = r.value(3).toInt();
        const QString rate = r.value(4).toString().trimmed();
        f.channelLabels = r.value(5).toString();
        f.referenceLabels = r.value(6).toString();
        f.channelTypes = r.value(7).toString();
        f.calculationState = r.value(8).toInt();
        f.calculationStateSleep = r.value(9).toInt();
        // All three must be blank for the row to be passed over silently; a NULL sample count also
        // reads as 0. A row with a start time but no sampling rate goes on to the parsing below
        // and is dropped there with a warning.
        if (start.isEmpty() && f.numberOfSamples == 0 && rate.isEmpty())
            continue; // recording data not read yet
        // A row another program wrote badly is left out; the rest of the list stands.
        if (!parseTimeStampText(start, f.startTime, true)) {
            qWarning() << "DBPatientsWatcher::loadPatientsFiles() - start time of file could not successfully obtained.";
            continue;
        }
        if (!parseSamplingRate(rate, f.samplingRate)) {
            qWarning() << "DBPatientsWatcher::loadPatientsFiles() - sampling rate of file could not successfully "
                          "obtained.";
            continue;
        }
        files.push_back(f);
    }
    return true;
}

// Copies the list under the lock and sorts the copy after releasing it. Without sortByStartTime
// the files stay in filepath order; with it, files that start at the same time have no defined
// order among themselves. An unknown patient gives an empty list.
std::vector<s_fileInfo> DBPatientsWatcher::getPatientFileList(int patientID, bool withoutDataErrors,
                                                              bool sortByStartTime) const
{
    std::vector<s_fileInfo> list;
    {
        QMutexLocker lock(&m_fileMutex);
        const auto it = m_files.find(patientID);
        if (it == m_files.end())
            return list;
        for (const s_fileInfo& f : it->second) {
            // State 3 is what withoutDataErrors filters out; getPatientFilePaths() and
            // hasPatientFiles() leave out the same state unconditionally.
            if (withoutDataErrors && f.calculationState == 3)
                continue;
            list.push_back(f);
        }
    }
    if (sortByStartTime)
        std::sort(list.begin(), list.end(),
                  [](const s_fileInfo& a, const s_fileInfo& b) { return a.startTime < b.startTime; });
    return list;
}

// Returns the whole list, including files in state 3 that other getters leave out.
std::vector<s_fileInfo> DBPatientsWatcher::getPatientFiles(int patientID) const
{
    QMutexLocker lock(&m_fileMutex);
    const auto it = m_files.find(patientID);
    return it == m_files.end() ? std::vector<s_fileInfo>() : it->second;
}

std::vector<s_fileInfo> DBPatientsWatcher::getPatientFilesInState(int patientID, bool sleep) const
{
    std::vector<s_fileInfo> list;
    QMutexLocker lock(&m_fileMutex);
    const auto it = m_files.find(patientID);
    if (it == m_files.end())
        return list;
    // The flag selects which of the two states is compared with 4; the other one is ignored.
    for (const s_fileInfo& f : it->second)
        if ((sleep ? f.calculationStateSleep : f.calculationState) == 4)
            list.push_back(f);
    return list;
}

QStringList DBPatientsWatcher::getPatientFilePaths(int patientID) const
{
    QStringList paths;
    QMutexLocker lock(&m_fileMutex);
    const auto it = m_files.find(patientID);
    if (it == m_files.end())
        return paths;
    for (const s_fileInfo& f : it->second)
        if (f.calculationState != 3)
            paths << f.filepath;
    return paths;
}

// Uses the same condition as getPatientFilePaths(), so it is true exactly when that list would not
// be empty. A patient whose files are all in state 3 counts as having none.
bool DBPatientsWatcher::hasPatientFiles(int patientID) const
{
    QMutexLocker lock(&m_fileMutex);
    const auto it = m_files.find(patientID);
    if (it == m_files.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const s_fileInfo& f) { return f.calculationState != 3; });
}

// -1 stands for a patient that is not in the cache.
int DBPatientsWatcher::getConnectionState(int patientID) const
{
    QMutexLocker lock(&m_patientMutex);
    const auto it = m_patients.find(patientID);
    return it == m_patients.end() ? -1 : it->second.connectionState;
}

QString DBPatientsWatcher::getPatientGUID(int patientID) const
{
    QMutexLocker lock(&m_patientMutex);
    const auto it = m_patients.find(patientID);
    return it == m_patients.end() ? QString() : it->second.GUID;
}

// An unknown id yields a default-constructed record, so the caller cannot tell from the call alone
// that the patient was missing.
s_patientGUIData DBPatientsWatcher::getPatient(int patientID) const
{
    QMutexLocker lock(&m_patientMutex);
    const auto it = m_patients.find(patientID);
    return it == m_patients.end() ? s_patientGUIData() : it->second;
}

// The map is ordered by key, so the list comes out in ascending patientID.
std::vector<s_patientGUIData> DBPatientsWatcher::getPatients() const
{
    std::vector<s_patientGUIData> list;
    QMutexLocker lock(&m_patientMutex);
    list.reserve(m_patients.size());
    for (const auto& entry : m_patients)
        list.push_back(entry.second);
    return list;
}

// The return value says only whether the query ran. A name that is not in the table gives true
// with treatingPhysicianID at -1, which the caller takes as the sign to insert it; if several rows
// match, the first one counts.
bool DBPatientsWatcher::selectTreatingPhysicianIDByName(const QString name, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    QSqlQueryModel model;
    QString error;
    if (!m_connector.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT treatingPhysicianID FROM vireonix_treatingPhysicians WHERE treatingPhysicianName = ?"),
            {textValue(name)}, model, error)) {
        qCritical().noquote() << "DBPatientsWatcher::selectTreatingPhysicianIDByName - Query failed. Error: " + error;
        return false;
    }
    while (model.canFetchMore())
        model.fetchMore();
    if (model.rowCount() > 0)
        treatingPhysicianID = model.record(0).value(0).toInt();
    return true;
}

// Adds a row with just the name and hands the new id back through treatingPhysicianID. Like the
// lookup, it only logs a failure; its caller ends the request through abortMetaInfo().
bool DBPatientsWatcher::insertTreatingPhysician(const QString name, int& treatingPhysicianID)
{
    treatingPhysicianID = -1;
    QString error;
    if (!m_connector.executeInsertQuery(QStringLiteral("vireonix_treatingPhysicians"), true,
                                        QStringLiteral("treatingPhysicianID"), {QStringLiteral("treatingPhysicianName")},
                                        {textValue(name)}, treatingPhysicianID, error)) {
        qCritical().noquote() << "DBPatientsWatcher::insertTreatingPhysician - Query failed. - DB Error: " + error;
        return false;
    }
    return true;
}

// Common way out for a failed edit: undoes what was written if a transaction is open, then reports
// the error. The flag must be the one obtained at the start, as there is nothing to roll back
// without a transaction.
void DBPatientsWatcher::abortMetaInfo(bool transaction)
{
    if (transaction)
        rollbackTransaction();
    reportDbError(QString());
}

void DBPatientsWatcher::slot_setPatientMetaInfo(s_patientGUIData patient)
{
    // Requests for a negative or unknown id are dropped without a signal, since there is no cached
    // record to compare with.
    if (patient.patientID < 0)
        return;
    const auto stored = m_patients.find(patient.patientID);
    if (stored == m_patients.end())
        return;
    const s_patientGUIData& before = stored->second;
    // False when transactions are not supported or could not be started; the statements below then
    // run without a common rollback.
    const bool transaction = supportsTransactions() && beginTransaction();

    // Only what the request changed is written: the stored record may be older than the row.
    QList<QString> fields;
    QList<QVariant> values;
    // Adds name and value together, so both lists stay in step and the value at position i belongs
    // to the field at position i. If only the comment changed, the update carries comment and
    // updateTimeStamp.
    auto text = [&](bool differs, const char* field, const QString& value) {
        if (differs) {
            fields << QLatin1String(field);
            values << textValue(value);
        }
    };
    text(patient.patientLabel != before.patientLabel, "patientLabel", patient.patientLabel);
    text(patient.lastName != before.lastName, "lastName", patient.lastName);
    text(patient.firstName != before.firstName, "firstName", patient.firstName);
    text(patient.birthDate != before.birthDate, "birthDate", patient.birthDate);
    if (patient.sex != before.sex) {
        fields << QStringLiteral("sex");
        values << patient.sex;
    }
    text(patient.comment != before.comment, "comment", patient.comment);

    // The patient row holds the physician's id, not the name, so the name is looked up first and
    // inserted if absent. Both happen inside the transaction, so a later failure also takes back a
    // newly added physician.
    if (patient.treatingPhysicianName != before.treatingPhysicianName) {
        int physicianID = -1;
        if (!selectTreatingPhysicianIDByName(patient.treatingPhysicianName, physicianID)) {
            qCritical() << "DBPatientsWatcher::updateTreatingPhysicianForPatient - Function "
                           "selectTreatingPhysicianIDByName() returned with error.";
            abortMetaInfo(transaction);
            return;
        }
        if (physicianID == -1 && !insertTreatingPhysician(patient.treatingPhysicianName, physicianID)) {
            qCritical() << "DBPatientsWatcher::updateTreatingPhysicianForPatient - Function insertTreatingPhysician() "
                           "returned with error.";
            abortMetaInfo(transaction);
            return;
        }
        fields << QStringLiteral("treatingPhysicianID");
        values << physicianID;
    }
    text(patient.seizureTypes != before.seizureTypes, "seizureTypes", patient.seizureTypes);

    QList<QString> implantFields;
    QList<QVariant> implantValues;
    if (patient.implantLocation != before.implantLocation) {
        implantFields << QStringLiteral("implantLocation");
        implantValues << patient.implantLocation;
    }
    if (patient.implantOrientation != before.implantOrientation) {
        implantFields << QStringLiteral("implantOrientation");
        implantValues << patient.implantOrientation;
    }
    QString error;
    // Implant data lives in its own table. The update is skipped when neither value changed,
    // because it would have no column to set; the patient update below has at least the time
    // stamp.
    if (!implantFields.isEmpty()
        && !executeBoundUpdate(QStringLiteral("vireonix_implants"), implantFields, implantValues,
                               QStringLiteral("WHERE patientID = ?"), {patient.patientID}, error)) {
        qCritical().noquote() << "DBPatientsWatcher::slot_setPatientMetaInfo - Query failed. - DB Error: " + error;
        abortMetaInfo(transaction);
        return;
    }

    // Written even when only implant values changed, because patientGotUpdated() looks at nothing
    // but this column of the patient table. Without it, other programs polling the same way would
    // miss the edit.
    patient.updateTimeStamp = toTimeStampText(pt::second_clock::local_time());
    fields << QStringLiteral("updateTimeStamp");
    values << patient.updateTimeStamp;
    if (!executeBoundUpdate(QStringLiteral("vireonix_patients"), fields, values, QStringLiteral("WHERE patientID = ?"),
                            {patient.patientID}, error)) {
        qCritical().noquote() << "DBPatientsWatcher::slot_setPatientMetaInfo - Query failed. - DB Error: " + error;
        abortMetaInfo(transaction);
        return;
    }
    // A failed commit is treated like a failed statement, and the cache is not touched.
    if (transaction && !commitTransaction()) {
        qCritical().noquote() << "DBPatientsWatcher::slot_setPatientMetaInfo - Query failed. - DB Error: "
                                     + m_connector.database.lastError().text();
        abortMetaInfo(transaction);
        return;
    }
    {
        // Done only after the database has accepted everything, so on failure the cache still
        // shows the old values. Storing the new time stamp as well keeps the next tick from taking
        // this object's own write for a foreign change.
        QMutexLocker lock(&m_patientMutex);
        s_patientGUIData& record = stored->second;
        // Copied field by field: connectionState, GUID and implantIDHalden are not written by this
        // method, so the cached values stay even if the request carried others.
        record.treatingPhysicianName = patient.treatingPhysicianName;
        record.implantLocation = patient.implantLocation;
        record.implantOrientation = patient.implantOrientation;
        record.patientLabel = patient.patientLabel;
        record.lastName = patient.lastName;
        record.firstName = patient.firstName;
        record.birthDate = patient.birthDate;
        record.sex = patient.sex;
        record.comment = patient.comment;
        record.seizureTypes = patient.seizureTypes;
        record.updateTimeStamp = patient.updateTimeStamp;
    }
    // The next tick will find equal stamps and stay silent, so the change is announced here, after
    // the lock has been released.
    emit sig_patientTableChanged(QSet<int>(), QSet<int>{patient.patientID}, QSet<int>());
}
