/*
 * Builds the messages sent to the worker and the temporary Firebird database its tests run on. The
 * free functions and InitialConfig::message() only turn values into bytes, while ImplantDatabase
 * holds the state: a database, a folder of generated recordings and the plan describing them.
 * prepare() has to succeed first, since it creates the tables, the patient row and the file list
 * the other methods rely on. rows() and exec() each open their own connection per call, and
 * scalar() and registerFiles() go through them.
 */
#include "SeizureWorker.h"

#include <databaseconnector/DatabaseConn.h>
#include <databasecreator/DatabaseCreator.h>
#include <fixturegen/Fixtures.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vxseiz {

SeizureWorker::SeizureWorker(const QStringList& arguments)
    : WorkerProcess(QStringLiteral("VireonixPlugin"), arguments, QCoreApplication::applicationDirPath())
{
}

QByteArray ack(const QByteArray& command)
{
    // For "exitPlugin" the two fields are "0" and "exitPluginAck".
    return record({"0", command + "Ack"});
}

QByteArray errorRecord(const QByteArray& text)
{
    return record({"Error: " + text});
}

QByteArray beginTimeConfig(const QByteArray& time)
{
    // The time goes in unchecked, so tests can also send malformed ones.
    return configMessage("pluginBeginTimeConfig", document("BeginTimeConfig", "<BeginTime>" + time + "</BeginTime>"));
}

QByteArray InitialConfig::message() const
{
    // Values are inserted without XML escaping, so they must hold no markup characters.
    QByteArray body = "<SessionInformation><PatientID>" + patientID.toUtf8() + "</PatientID><ResultStorageLocation>"
                      + database.host.toUtf8() + "</ResultStorageLocation><DatabaseName>"
                      + database.databaseName.toUtf8() + "</DatabaseName><TrustServerCertificate>false"
                        "</TrustServerCertificate></SessionInformation><PluginControl><EEGDataTransferFromOutside>off"
                        "</EEGDataTransferFromOutside></PluginControl><PatientSourceDataInformation><SamplesPerSecond>"
                      + rate.toUtf8() + "</SamplesPerSecond><BeginTime>" + begin.toUtf8()
                      + "</BeginTime><ChannelSetup>";
    for (const auto& c : channels)
        body += "<Channel posLabel=\"" + c.first.toUtf8() + "\" negLabel=\"" + c.second.toUtf8()
                + "\" channelType=\"EEG\"/>";
    // The extra text lands after the last section, as its sibling under the root.
    body += "</ChannelSetup></PatientSourceDataInformation>" + extra;
    return configMessage("pluginConfig", document("InitialConfig", body));
}

ImplantDatabase::ImplantDatabase() = default;

// Meant for one call per object: m_files is appended to and the patient ID is fixed. On failure
// *error holds the reason, so the pointer must not be null.
bool ImplantDatabase::prepare(QString* error, double hours, int daysApart)
{
    vx::test::ensureFirebirdEnvironment();
    QString text;
    if (!m_db.isValid() || !m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Success is 0 here, whereas generateFixtures() below returns true.
    if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), m_db.args(), text) != 0) {
        *error = text;
        return false;
    }
    vx::fixture::FixtureOptions options;
    options.key = QByteArray(32, 'k');
    options.kinds = QStringList{QStringLiteral("implant")};
    options.implantHours = hours;
    options.implantDaysApart = daysApart;
    QStringList written;
    if (!vx::fixture::generateFixtures(m_folder.path(), options, written, text)) {
        *error = text;
        return false;
    }
    // Rebuilt from the same hours, seed and day gap as the generated files, so that names, starts
    // and lengths in the plan match what is on disk.
    m_plan = vx::fixture::makeImplantPlan(hours, options.seed, {}, {}, daysApart);
    for (const auto& f : m_plan.files)
        m_files << m_folder.path() + QStringLiteral("/implant/") + f.name;
    if (!exec(QStringLiteral("INSERT INTO vireonix_patients (patientID, patientLabel) VALUES (12, 'P')"))) {
        *error = QStringLiteral("patient row");
        return false;
    }
    return true;
}

QString ImplantDatabase::firstStart() const
{
    return m_plan.files.front().start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool ImplantDatabase::registerFiles(const QStringList& files, int calculationState)
{
    // As the file manager registers a recording: its start, rate and length with the path.
    for (const QString& f : files) {
        QString start;
        qint64 samples = 0;
        // The leading slash makes the whole file name match, not just the tail of a longer one. A
        // path outside the plan is still inserted, with a null start and 0 samples.
        for (const auto& file : m_plan.files)
            if (f.endsWith(QLatin1Char('/') + file.name)) {
                start = file.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                samples = file.samples();
            }
        if (!exec(QStringLiteral("INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, "
                                 "calculationState, startTime, samplingRate, numberOfSamples) VALUES (12, ?, 'EEG', 2, "
                                 "?, ?, '26500/128', ?)"),
                  {f, calculationState, start, samples}))
            return false;
    }
    return true;
}

QList<QVariantList> ImplantDatabase::rows(const QString& sql, const QList<QVariant>& values)
{
    // A failure comes back as a single row holding its text, so it shows up in a test's
    // comparison; read through scalar().toInt() it becomes 0.
    QList<QVariantList> out;
    {
        DatabaseConn conn;
        if (!conn.openDatabase(m_db.args(), QStringLiteral("SeizureTestRead"), true))
            return {QVariantList{QStringLiteral("OPEN FAILED: ") + conn.lastErrorText()}};
        // Declared after the connection so that it is destroyed first.
        QSqlQuery query(conn.database);
        if (!query.prepare(sql))
            return {QVariantList{QStringLiteral("PREPARE FAILED: ") + query.lastError().text()}};
        for (const QVariant& v : values)
            query.addBindValue(v);
        if (!query.exec())
            return {QVariantList{QStringLiteral("EXEC FAILED: ") + query.lastError().text()}};
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            out << row;
        }
    }
    return out;
}

QVariant ImplantDatabase::scalar(const QString& sql, const QList<QVariant>& values)
{
    const auto r = rows(sql, values);
    // No row gives an invalid QVariant, which reads as null or 0.
    return r.isEmpty() || r.front().isEmpty() ? QVariant() : r.front().front();
}

bool ImplantDatabase::exec(const QString& sql, const QList<QVariant>& values)
{
    DatabaseConn conn;
    if (!conn.openDatabase(m_db.args(), QStringLiteral("SeizureTestWrite"), true))
        return false;
    QSqlQuery query(conn.database);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    const bool ok = query.exec();
    // The worker is a separate process and sees the change only once it is committed.
    if (conn.database.driver()->hasFeature(QSqlDriver::Transactions))
        conn.database.commit();
    return ok;
}

} // namespace vxseiz
