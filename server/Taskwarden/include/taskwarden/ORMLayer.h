#pragma once

#include <taskwarden/CalculationPatientInfo.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <vector>

class QSqlQuery;

// SQL layer of the calculation queue: which patient of this host has cached recordings to
// calculate, its pending, in-progress and calculated files, the workers' still-alive times; and
// the manager's decisions written back (error states, the last file set back in progress, the
// patient's update time, cleared calculation flags). Every varying value is bound.
class ORMLayer : public QObject
{
    Q_OBJECT

public:
    enum class Backend { Firebird, SqlServer, MySql };
    enum class FileKey { FileAssocId, FilePath };

    ORMLayer(const DBConnectionArgs& args, QString connectionName, QString hostName);
    ~ORMLayer() override;

    bool openDatabase(bool silent);
    void closeDatabase();
    bool isDBValid();
    bool checkIfDBIsStandBy();
    // The next pending patient of this host; patients in `behind` only when no other is pending.
    bool getNewPatientInfoVector(std::vector<CalculationPatientInfo>& patients, const QSet<QString>& behind = {});
    bool updateFileInfoVector(CalculationPatientInfo* patient);
    std::vector<QString> getAllOrderedFilesForPatient(QString patientId, int column);
    QString getFilesInProgress(QString patientId);
    QString getStillAliveTimeFor(QString patientId, QString pluginName);
    void resetIsCalculationFlags(QString patientId);
    void labelCalculationErrorFiles(QString patientId, QString ids);
    void labelDataErrorFiles(QString patientId, QString paths);
    void setErrorFor(QString patientId, QString list, int state, FileKey key);
    void setLastWorkingFileInProgress(QString patientId);
    void setPatientUpdateTimeStamp(QString patientId);

    bool isOpen() const { return open; }
    Backend backend() const;

    // Statement texts per back end (also checked as text for SQL Server).
    static QString orderExpression(Backend backend);
    static QString newPatientsStatement();
    static QString fileInfoStatement(Backend backend);
    static QString orderedFilesStatement(Backend backend);
    static QString lastWorkingFilesStatement(Backend backend);
    static QString setErrorStatement(FileKey key, int parts);

signals:
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

private:
    bool exec(QSqlQuery& query, const QString& statement, const QList<QVariant>& values, QString& error);
    bool select(QSqlQuery& query, const QString& statement, const QList<QVariant>& values);
    void warnFailed(const QString& statement, const QString& error) const;
    void report(const QString& message);
    QString describeConnection() const;

    DatabaseConn connection;
    bool open = false;
    DBConnectionArgs connectionArgs;
    QString connectionName;
    QString hostName;
};
