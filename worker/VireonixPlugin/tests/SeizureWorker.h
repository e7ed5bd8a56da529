#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <fixturegen/ImplantSignal.h>
#include <testdatabase/TestDatabase.h>

#include "WorkerProcess.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace vxseiz {

// The seizure worker program as the distributor runs it (ids 5 and 7), over real pipes, with
// a data folder of its own for its log.
class SeizureWorker : public vx::test::WorkerProcess
{
public:
    explicit SeizureWorker(const QStringList& arguments = {QStringLiteral("5"), QStringLiteral("7")});

    bool waitForOutput(const QByteArray& fragment, int timeoutMs = 30000, int from = 0)
    {
        return WorkerProcess::waitForOutput(fragment, timeoutMs, from);
    }
};

using vx::test::command;
using vx::test::configMessage;
using vx::test::document;
using vx::test::record;
QByteArray ack(const QByteArray& command);
QByteArray errorRecord(const QByteArray& text);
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
    // hours 0: two 10-minute files with a gap (`daysApart` days more before the second); more:
    // one file of that length.
    bool prepare(QString* error, double hours = 0.0, int daysApart = 0);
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
