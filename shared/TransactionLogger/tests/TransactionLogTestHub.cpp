// Stand-in for the distributor's creation mode in the transaction-log tests: creates the
// tables the log needs. VX_TLOG_HUB_RECORD names a file that receives the arguments.
#include "TransactionLogLayout.h"

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

// The exit code is the whole answer: 3 for arguments it cannot use, 2 when the open or the table
// creation fails, 0 when the layout is in place.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString recordPath = qEnvironmentVariable("VX_TLOG_HUB_RECORD");
    // Recorded before the arguments are checked, so the file shows that the program ran even when
    // it then returns 3.
    if (!recordPath.isEmpty()) {
        QFile record(recordPath);
        if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
            record.write(arguments.mid(1).join(QLatin1Char('\n')).toUtf8());
    }
    // Both branches read entry 4, and the program path is entry 0, so five entries are the
    // minimum.
    if (arguments.size() < 5 || arguments.at(1) != QLatin1String("createsilent"))
        return 3;
    DBConnectionArgs args;
    DatabaseConn connector;
    if (arguments.at(2) == QLatin1String("firebird")) {
        args.host = arguments.at(3);
        args.databaseName = arguments.at(4);
        connector.databaseDriver = QStringLiteral("QIBASE");
    } else if (arguments.at(2) == QLatin1String("mysql") && arguments.size() >= 8) {
        args.host = arguments.at(3);
        args.port = arguments.at(4);
        args.user = arguments.at(5);
        // The password comes through the environment, not the argument list; entry 6 is skipped,
        // and the database name at entry 7 explains the minimum of eight.
        args.password = qEnvironmentVariable(DatabaseConn::PasswordEnvironmentVariable);
        args.databaseName = arguments.at(7);
        connector.databaseDriver = QStringLiteral("QMYSQL");
    } else {
        return 3;
    }
    args.valid = true;
    if (!connector.openDatabase(args, QStringLiteral("TransactionLogTestHub"), false))
        return 2;
    QString error;
    return createTransactionLogLayout(connector, error) ? 0 : 2;
}
