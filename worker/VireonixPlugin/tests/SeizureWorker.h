#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <fixturegen/ImplantSignal.h>
#include <testdatabase/TestDatabase.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace vxseiz {

// The seizure worker program as the distributor runs it (ids 5 and 7), over real pipes, with
// a data folder of its own for its log.
class SeizureWorker
{
public:
    explicit SeizureWorker(const QStringList& arguments = {QStringLiteral("5"), QStringLiteral("7")});
    ~SeizureWorker();

    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    bool start();
    void write(const QByteArray& bytes);
    bool waitForOutput(const QByteArray& fragment, int timeoutMs = 30000, int from = 0);
    void collect(int ms);
    bool waitForExit(int timeoutMs, int* exitCode = nullptr);
    QByteArray output() const { return m_output; }
    QByteArray errorOutput() { return m_error += m_process.readAllStandardError(); }
    QString log() const;
    QString dataFolder() const { return m_data.path(); }
    qint64 pid() const { return m_process.processId(); }

private:
    QStringList m_arguments;
    QProcessEnvironment m_env;
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_error;
};

QByteArray record(const QList<QByteArray>& fields);
QByteArray ack(const QByteArray& command);
QByteArray errorRecord(const QByteArray& text);
QByteArray command(const QByteArray& word);
QByteArray configMessage(const QByteArray& messageType, const QByteArray& xml);
QByteArray document(const QByteArray& kind, const QByteArray& body);
QByteArray beginTimeConfig(const QByteArray& time);

// An initial configuration as the calculation manager writes it: database section, external
// EEG off, the sampling rate, the begin and the channels (posLabel/negLabel pairs).
struct InitialConfig
{
    QString patientID = QStringLiteral("12");
    DBConnectionArgs database;
    QString rate = QStringLiteral("26500/128");
    QString begin;
    QList<QPair<QString, QString>> channels = {
        {QStringLiteral("__TesselHalden__KX_P"), QStringLiteral("__TesselHalden__KX_C")},
        {QStringLiteral("__TesselHalden__KX_D"), QStringLiteral("__TesselHalden__KX_C")}};
    QByteArray extra; // appended to the root
    QByteArray message() const;
};

// A layout-2.2 Firebird database with the implant fixture (two 10-minute files) of patient 12
// registered as cached and not yet calculated.
class ImplantDatabase
{
public:
    ImplantDatabase();
    // hours 0: two 10-minute files with a gap; more: one file of that length.
    bool prepare(QString* error, double hours = 0.0);
    DBConnectionArgs args() const { return m_db.args(); }
    QStringList files() const { return m_files; }
    const vx::fixture::ImplantPlan& plan() const { return m_plan; }
    // "yyyy-MM-dd HH:mm:ss" of the first file's start.
    QString firstStart() const;
    bool registerFiles(const QStringList& files, int calculationState = 0);
    QList<QVariantList> rows(const QString& sql, const QList<QVariant>& values = {});
    QVariant scalar(const QString& sql, const QList<QVariant>& values = {});
    bool exec(const QString& sql, const QList<QVariant>& values = {});

private:
    vx::test::FirebirdTestDatabase m_db;
    QTemporaryDir m_folder;
    QStringList m_files;
    vx::fixture::ImplantPlan m_plan;
};

} // namespace vxseiz
