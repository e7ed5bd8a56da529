// A second and third process on one embedded Firebird file, for the connector's tests.
//   FirebirdShareProbe write <file> <tag> <rows> <peerRows>
//     inserts <rows> rows (each its own transaction) into SHARE_ROWS, prints "inserted", waits
//     until it sees <peerRows> rows of other writers (up to 60 s), prints "peer <count>", then
//     holds the database until a line arrives on standard input.
//   FirebirdShareProbe hold <file> <tag> <rows>
//     inserts <rows> committed rows, then five more inside a transaction that it never ends,
//     prints "holding" and waits to be killed.
//   FirebirdShareProbe cycle <file> <tag> <ms>
//     for <ms> milliseconds opens the database, inserts one row and closes it again; then prints
//     "cycles <opens> rows <committed> removed <opens that found the lock file removed>".
//   FirebirdShareProbe read <file> <tag> 0
//     opens the database once, prints "reading", and on a line on standard input prints
//     "rows <rows of other writers> removed <0|1>".
//   FirebirdShareProbe stale <file> <tag> 0
//     holds a removed file named like the engine's lock file, as a process on a lock table of its
//     own would, opens the database and prints "open failed: <error>" or "opened".
//   FirebirdShareProbe busy <file> <tag> <rows>
//     until killed: in one transaction each, copies the <rows> rows tagged "seed" under <tag> in
//     one statement and adds one to the row tagged "counter", commits, and prints
//     "committed <rows of tag>" (statements of some milliseconds each, to be killed in).
//   FirebirdShareProbe exit <file> <tag> 0
//     opens the database, prints "opened" and on a line on standard input ends with it still open
//     (the client library detaches at exit; a handler registered before the first open takes the
//     attach lock again there, as a static connector's destructor would).
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/EmbeddedFirebird.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool insertRow(DatabaseConn& conn, const QString& tag, int n)
{
    int key = 0;
    QString error;
    if (conn.executeInsertQuery(QStringLiteral("SHARE_ROWS"), false, QString(), {QStringLiteral("tag"), QStringLiteral("n")},
                                {tag, n}, key, error))
        return true;
    std::fprintf(stderr, "insert failed: %s\n", error.toLocal8Bit().constData());
    return false;
}

int rowsOfOthers(DatabaseConn& conn, const QString& tag)
{
    QSqlQuery query(conn.database);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM SHARE_ROWS WHERE tag <> ?"));
    query.addBindValue(tag);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An open that found the process's lock file removed: refused by the connector, or, where the
// connector let it through, found here.
bool removedAfterOpen(bool opened, const DatabaseConn& conn)
{
    if (!opened)
        return conn.lastErrorText().contains(QLatin1String("lock file was removed"));
    return !vx::removedEmbeddedFirebirdLockFile().isEmpty();
}

int cycle(const DBConnectionArgs& args, const QString& tag, int ms)
{
    int opens = 0;
    int committed = 0;
    int removed = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && removed == 0) {
        DatabaseConn conn;
        const bool opened = conn.openDatabase(args, QStringLiteral("ShareCycle"), false);
        ++opens;
        if (removedAfterOpen(opened, conn))
            ++removed;
        if (!opened) {
            if (removed == 0) {
                std::fprintf(stderr, "open failed: %s\n", conn.lastErrorText().toLocal8Bit().constData());
                return 3;
            }
            break;
        }
        if (!insertRow(conn, tag, committed))
            return 4;
        ++committed;
    }
    std::printf("cycles %d rows %d removed %d\n", opens, committed, removed);
    std::fflush(stdout);
    return 0;
}

int read(const DBConnectionArgs& args, const QString& tag)
{
    DatabaseConn conn;
    const bool opened = conn.openDatabase(args, QStringLiteral("ShareRead"), false);
    const bool removed = removedAfterOpen(opened, conn);
    if (!opened && !removed) {
        std::fprintf(stderr, "open failed: %s\n", conn.lastErrorText().toLocal8Bit().constData());
        return 3;
    }
    say("reading");
    std::string line;
    std::getline(std::cin, line);
    std::printf("rows %d removed %d\n", opened ? rowsOfOthers(conn, tag) : -1, removed ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

int busy(const DBConnectionArgs& args, const QString& tag)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("ShareBusy"), false)) {
        std::fprintf(stderr, "open failed: %s\n", conn.lastErrorText().toLocal8Bit().constData());
        return 3;
    }
    const auto failed = [](const QSqlQuery& query) {
        std::fprintf(stderr, "statement failed: %s\n", query.lastError().text().toLocal8Bit().constData());
        return 4;
    };
    long long committed = 0;
    for (;;) {
        if (!conn.database.transaction())
            return 5;
        QSqlQuery copy(conn.database);
        copy.prepare(QStringLiteral(
            "INSERT INTO SHARE_ROWS (tag, n) SELECT CAST(? AS VARCHAR(20)), n FROM SHARE_ROWS WHERE tag = 'seed'"));
        copy.addBindValue(tag);
        if (!copy.exec())
            return failed(copy);
        const int rows = copy.numRowsAffected();
        QSqlQuery count(conn.database);
        if (!count.exec(QStringLiteral("UPDATE SHARE_ROWS SET n = n + 1 WHERE tag = 'counter'")))
            return failed(count);
        if (!conn.database.commit())
            return 5;
        committed += rows;
        std::printf("committed %lld\n", committed);
        std::fflush(stdout);
    }
}

int openBesideARemovedLockFile(const DBConnectionArgs& args)
{
    QTemporaryDir dir;
    QFile removed(dir.path() + QStringLiteral("/fb_lock_stale"));
    if (!dir.isValid() || !removed.open(QIODevice::ReadWrite) || !QFile::remove(removed.fileName()))
        return 5;
    DatabaseConn conn;
    if (conn.openDatabase(args, QStringLiteral("ShareStale"), false))
        say("opened");
    else
        std::printf("open failed: %s\n", conn.lastErrorText().toLocal8Bit().constData());
    std::fflush(stdout);
    return 0;
}

int endWithTheDatabaseOpen(const DBConnectionArgs& args)
{
    std::atexit([] { const vx::EmbeddedFirebirdAttachLock again; });
    auto* conn = new DatabaseConn; // never closed
    if (!conn->openDatabase(args, QStringLiteral("ShareExit"), false))
        return 3;
    say("opened");
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5)
        return 2;
    const QString mode = arguments.at(1);
    const QFileInfo file(arguments.at(2));
    const QString tag = arguments.at(3);
    const int rows = arguments.at(4).toInt();

    DBConnectionArgs args;
    args.host = file.absolutePath() + QLatin1Char('/');
    args.databaseName = file.fileName();
    args.valid = true;
    if (mode == QLatin1String("cycle"))
        return cycle(args, tag, rows);
    if (mode == QLatin1String("read"))
        return read(args, tag);
    if (mode == QLatin1String("exit"))
        return endWithTheDatabaseOpen(args);
    if (mode == QLatin1String("busy"))
        return busy(args, tag);
    if (mode == QLatin1String("stale"))
        return openBesideARemovedLockFile(args);
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("ShareProbe"), false)) {
        std::fprintf(stderr, "open failed: %s\n", conn.lastErrorText().toLocal8Bit().constData());
        return 3;
    }
    for (int i = 0; i < rows; ++i) {
        if (!insertRow(conn, tag, i))
            return 4;
        QThread::msleep(5);
    }

    if (mode == QLatin1String("hold")) {
        if (!conn.database.transaction())
            return 5;
        for (int i = 0; i < 5; ++i)
            if (!insertRow(conn, tag + QStringLiteral("-open"), i))
                return 4;
        say("holding");
        for (;;)
            QThread::sleep(1);
    }

    say("inserted");
    const int peerRows = arguments.size() > 5 ? arguments.at(5).toInt() : 0;
    QElapsedTimer clock;
    clock.start();
    int seen = rowsOfOthers(conn, tag);
    while (seen < peerRows && clock.elapsed() < 60000) {
        QThread::msleep(20);
        seen = rowsOfOthers(conn, tag);
    }
    std::printf("peer %d\n", seen);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return seen >= peerRows ? 0 : 6;
}
