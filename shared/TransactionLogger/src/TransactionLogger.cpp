/*
 * Writes audit entries through one shared object that opens its database only when the first entry
 * arrives. getInstance and useDatabase decide which database that is, and bind closes the
 * connection when it changes, so the next log call opens the new one through ensureOpen. Each
 * entry then passes through messageRecord and encipher and is inserted in a transaction where the
 * driver offers one. The key and the enciphered user name are worked out once and reused.
 */
#include <transactionlogger/TransactionLogger.h>

#include <commonconfig/StoredPassword.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSysInfo>
#include <QVariant>

const char* const TransactionLogger::kTableName = "vireonix_transactionLog";
const char* const TransactionLogger::kConnectionName = "TransactionLogger";

TransactionLogger::TransactionLogger(const DBConnectionArgs& args)
    : connectionArgs(args)
{
}

TransactionLogger::~TransactionLogger()
{
    closeDatabase();
    m_key.fill('\0');
}

TransactionLogger* TransactionLogger::getInstance(const DBConnectionArgs& args)
{
    // The instance closes its connection at process exit, so Qt's registry of connections must
    // outlive it: touched first, the registry is destroyed after the instance.
    static const bool registryFirst = QSqlDatabase::contains(QString::fromLatin1(kConnectionName));
    Q_UNUSED(registryFirst);
    static TransactionLogger instance(args);
    // The constructor arguments count only at the very first call. If they were invalid, the
    // object stays unbound until a call with valid ones gets here; after that, only useDatabase
    // can change the database.
    if (!instance.connectionArgs.valid && args.valid)
        instance.bind(args);
    return &instance;
}

TransactionLogger* TransactionLogger::useDatabase(const DBConnectionArgs& args)
{
    TransactionLogger* logger = getInstance(args);
    if (args.valid)
        logger->bind(args);
    return logger;
}

void TransactionLogger::bind(const DBConnectionArgs& args)
{
    // Equal arguments keep the open connection, so repeated useDatabase calls cost no reconnect.
    if (args == connectionArgs)
        return;
    closeDatabase();
    connectionArgs = args;
}

QString TransactionLogger::messageRecord(const QString& message)
{
    // QJsonObject keeps its keys sorted, so the text has the order HN, Msg, VS whatever the order
    // of the inserts.
    QJsonObject record;
    record.insert(QStringLiteral("HN"), QSysInfo::machineHostName());
    record.insert(QStringLiteral("Msg"), message);
    record.insert(QStringLiteral("VS"), QStringLiteral(VX_VERSION_TEXT));
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString TransactionLogger::timeStampText(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

QString TransactionLogger::operatingSystemUser()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

QByteArray TransactionLogger::transactionLogKey()
{
    return readKeySetting(QString::fromLatin1(kTransactionLogKeySetting), storedPasswordKey());
}

QString TransactionLogger::encipher(const QString& text)
{
    if (m_key.isEmpty())
        m_key = transactionLogKey();
    return encryptStoredPassword(text, m_key);
}

bool TransactionLogger::ensureOpen()
{
    if (isOpen)
        return true;
    if (!connectionArgs.valid) {
        qCritical() << "TransactionLogger::log: no database is configured; the entry is lost.";
        return false;
    }
    // Runs before the open because a missing layout has to exist before the insert; a result other
    // than 0 gives up this entry, and the next log call tries again.
    if (createDatabase(connectionArgs, QString()) != 0) {
        qCritical() << "TransactionLogger::log: database create failed.";
        return false;
    }
    if (!openDatabase(connectionArgs, QString::fromLatin1(kConnectionName), false)) {
        qCritical() << "TransactionLogger::log: corvane database cannot be opened.";
        // A connection left registered by a half-finished open would block the next try.
        closeDatabase();
        return false;
    }
    return true;
}

void TransactionLogger::log(int patientID, QString message)
{
    if (!ensureOpen())
        return;

    bool inTransaction = false;
    // The transaction is optional: without driver support, or when it can't be started, the insert
    // still runs, and inTransaction keeps commit and rollback from being called without a begin.
    if (driver && driver->hasFeature(QSqlDriver::Transactions)) {
        inTransaction = driver->beginTransaction();
        if (!inTransaction)
            qWarning() << "TransactionLogger::log: beginTransaction failed; the entry is written without one.";
    }

    const QList<QString> fields = {QStringLiteral("patientID"), QStringLiteral("logTimeStamp"),
                                   QStringLiteral("logWindowsUser"), QStringLiteral("logMsg")};
    // Enciphered once and reused; this holds because m_key doesn't change after its first use
    // either.
    if (encryptedWindowsUser.isEmpty())
        encryptedWindowsUser = encipher(operatingSystemUser());
    // The values must stay in the order of the fields above, since the two lists are matched by
    // position.
    const QList<QVariant> values = {encipher(QString::number(patientID)),
                                    timeStampText(QDateTime::currentDateTime()), encryptedWindowsUser,
                                    encipher(messageRecord(message))};
    int key = -1;
    QString error;
    if (executeInsertQuery(QString::fromLatin1(kTableName), false, QString(), fields, values, key, error)) {
        if (inTransaction && !driver->commitTransaction())
            qCritical() << "TransactionLogger::log: commitTransaction failed.";
        return;
    }
    qCritical().noquote() << "TransactionLogger::log: Could not execute insert query. Error message: " + error;
    if (inTransaction)
        driver->rollbackTransaction();
}
