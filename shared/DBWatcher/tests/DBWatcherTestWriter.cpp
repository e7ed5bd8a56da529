// A second process on the watched embedded Firebird file: opens it, prints "ready", then runs
// one statement per line of standard input (autocommit) and answers "ok" or "error <text>".
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: DBWatcherTestWriter <firebird file>\n");
        return 2;
    }
    const QFileInfo file(app.arguments().at(1));
    DBConnectionArgs args;
    args.host = file.absolutePath() + QLatin1Char('/');
    args.databaseName = file.fileName();
    args.valid = true;
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("SecondProcess"), false)) {
        std::printf("error %s\n", conn.lastErrorText().toLocal8Bit().constData());
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        QSqlQuery query(conn.database);
        if (query.exec(QString::fromStdString(line)))
            std::printf("ok\n");
        else
            std::printf("error %s\n", query.lastError().text().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return 0;
}
