#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <string>
#include <sys/types.h>

namespace vx::test {

// Prepares the embedded Firebird engine for this process, once, before the first attachment:
// the programs' own engine configuration (vx::useSharedEmbeddedFirebird, shared server mode)
// and, when not running as root, FIREBIRD_LOCK at a private temporary folder. Child processes
// inherit both, so they share the test's files with it.
void ensureFirebirdEnvironment();

// An embedded Firebird database file in its own temporary folder (removed with the object).
// The file itself is not created until create() (or a connector's open) makes it.
class FirebirdTestDatabase
{
public:
    explicit FirebirdTestDatabase(const QString& fileName = QStringLiteral("vireonix_test.FDB"),
                                  const QString& parentFolder = QString());

    bool isValid() const { return m_dir.isValid(); }
    QString folder() const;   // absolute folder, ending with "/"
    QString filePath() const; // absolute path of the file
    // host = folder(), databaseName = file name, valid; user and password empty (SYSDBA).
    DBConnectionArgs args() const;
    // Creates the empty database file (PAGE_SIZE 16384, UNICODE_FSS) as SYSDBA.
    bool create(QString* error = nullptr) const;

private:
    QTemporaryDir m_dir;
    QString m_fileName;
};

// A small file system of its own (tmpfs of `bytes`) in a temporary folder, to fill up in tests
// of a full disk. Needs root and a kernel that lets it mount; isMounted() tells. Unmounted and
// removed with the object.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return m_mounted; }
    bool resize(qint64 bytes); // makes room again (or takes it away)
    QString path() const { return m_dir.path(); }
    QString failure() const { return m_failure; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_failure;
};

// A private MariaDB server: mariadb-install-db into a temporary data folder, mariadbd on a free
// loopback port (and a socket in the same folder), a root password and a test user with all
// privileges, both random. Started means a login answers; a start that fails names the
// server's log, which is kept. Stopped and removed with the object; the server also ends when the
// test process dies.
class MariaDbServer
{
public:
    // The server's folders (data, socket, logs) lie in a new folder inside `parentFolder`, or in
    // the system's temporary folder.
    explicit MariaDbServer(const QString& parentFolder = QString());
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // The server shared by the tests of this process, started on first use. MYSQL_UNIX_PORT
    // names its socket, so that clients of host "localhost" reach it too.
    static MariaDbServer& shared();

    // False with skipReason() when the server programs are not installed.
    static bool binariesAvailable(QString* skipReason = nullptr);

    // Further server options (for example TLS files) for the next start.
    void setExtraArguments(const QStringList& arguments) { m_extraArguments = arguments; }
    bool start(QString* error = nullptr); // installs the data folder on the first start
    // Clean shutdown (start() again reuses the data); with discardData the process is killed.
    void stop(bool discardData = false);
    bool isRunning() const { return m_pid > 0; }
    QString startError() const { return m_startError; }
    // The end of the server's error log (for failure messages).
    QString errorLogTail(int characters = 3000) const;
    // Whether the server process is still alive (not only started by this object).
    bool processAlive();
    // Whether a fresh root login through the socket answers a statement within a few seconds.
    bool answers();
    // Makes sure the server answers again (after a full disk, say): waits up to `graceMs` for one
    // that is still ending or recovering, then ends one that hangs and starts it anew on its data
    // and port.
    bool ensureAnswering(QString* error = nullptr, int graceMs = 30000);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("vxtest"); }
    QString password() const { return m_password; }
    QString socketPath() const;

    // Arguments of the test user for database `name` on this server.
    DBConnectionArgs args(const QString& databaseName) const;

    // A fresh database name, unique in this process ("vx_<prefix>_<n>").
    static QString uniqueName(const QString& prefix);

    // Statements as root (through the socket).
    bool execAsRoot(const QString& sql, QString* error = nullptr);
    bool createDatabase(const QString& name, QString* error = nullptr);

private:
    bool install(QString* error);
    bool launch(int port, QString* error); // port 0: a free one
    bool waitUntilReady(int timeoutMs, QString* error);
    // The first column of the first row of `sql` as root through the socket (a fresh login
    // with short time-outs); invalid with `error` when there is none.
    QVariant queryAsRoot(const QString& sql, QString* error = nullptr);
    static int startDeadlineMs();
    static int choosePort();
    bool setUpAccounts(QString* error);
    void stopProcess(bool discardData);
    QString privateTmp() const;
    static QStringList serverTuning();

    QTemporaryDir m_dir;
    bool m_installed = false;
    bool m_accountsReady = false;
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_rootPassword;
    QString m_password;
    QString m_startError;
    QStringList m_extraArguments;
    QString m_adminConnection;
    std::string m_dirPath;
    QString m_socketPath;
    std::string m_socketDirPath; // a short folder for the socket, when m_dir is too deep
};

} // namespace vx::test

// Skips the current test when the MariaDB server programs are missing, fails it when the
// shared server does not start. Leaves `server` (MariaDbServer&) in scope.
#define VX_REQUIRE_MARIADB(server)                                                                 \
    QString vxMariaDbSkip_;                                                                        \
    if (!::vx::test::MariaDbServer::binariesAvailable(&vxMariaDbSkip_))                            \
        GTEST_SKIP() << vxMariaDbSkip_.toStdString();                                              \
    ::vx::test::MariaDbServer& server = ::vx::test::MariaDbServer::shared();                        \
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString()
