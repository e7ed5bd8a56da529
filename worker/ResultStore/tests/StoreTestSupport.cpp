/*
 * Gives each test a database with the 2.2 layout and helpers to query it, fill it and make its
 * writes fail on demand. prepare() has to succeed first, since it opens the verifier connection
 * that the other statements run on. Firebird tests copy a template file built once, while MariaDB
 * tests run the layout creation for each new database. Statement errors come back as text or as
 * result values rather than exceptions.
 */
#include "StoreTestSupport.h"

#include <databasecreator/DatabaseCreator.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace vx::test {

namespace {

// The Firebird template of this process: created once, copied for each test.
QString firebirdTemplate(QString* error)
{
    // Both statics outlive the single test. The pointer is set even when the layout fails, so
    // creation is tried once and later calls report the stored failure.
    static std::unique_ptr<FirebirdTestDatabase> templ;
    static QString failure;
    if (!templ) {
        ensureFirebirdEnvironment();
        templ = std::make_unique<FirebirdTestDatabase>(QStringLiteral("template.FDB"));
        QString text;
        if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), templ->args(), text) != 0)
            failure = QStringLiteral("template layout: ") + text;
    }
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return QString();
    }
    return templ->filePath();
}

// Numbers the connection names, so two verifiers in one process do not share one.
int g_connection = 0;

} // namespace

StoreDatabase::StoreDatabase(Backend backend)
    : m_backend(backend)
{
}

StoreDatabase::~StoreDatabase()
{
    // This runs before the members are destroyed, so the connection closes while the Firebird
    // database object still exists.
    m_verifier.closeDatabase();
}

bool StoreDatabase::prepare(QString* error)
{
    if (m_backend == Backend::Firebird) {
        // On failure the reason is already in error.
        const QString templ = firebirdTemplate(error);
        if (templ.isEmpty())
            return false;
        m_firebird = std::make_unique<FirebirdTestDatabase>(QStringLiteral("vireonix_store.FDB"));
        // QFile::copy does not overwrite, so an existing target file also ends up here.
        if (!QFile::copy(templ, m_firebird->filePath())) {
            if (error)
                *error = QStringLiteral("cannot copy the template");
            return false;
        }
        m_args = m_firebird->args();
    } else {
        MariaDbServer& server = MariaDbServer::shared();
        m_mariaName = MariaDbServer::uniqueName(QStringLiteral("store"));
        if (!server.createDatabase(m_mariaName, error))
            return false;
        m_args = server.args(m_mariaName);
        QString text;
        if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), m_args, text) != 0) {
            if (error)
                *error = QStringLiteral("layout: ") + text;
            return false;
        }
    }
    if (!m_verifier.openDatabase(m_args, QStringLiteral("StoreVerifier%1").arg(++g_connection), false)) {
        if (error)
            *error = m_verifier.lastErrorText();
        return false;
    }
    return true;
}

QString StoreDatabase::exec(const QString& sql)
{
    QSqlQuery query(m_verifier.database);
    if (query.exec(sql))
        return QString();
    return query.lastError().text();
}

// Values bind to the question marks in order. A failure returns one row with one text cell, so a
// comparison with expected rows shows the database's message.
QList<QVariantList> StoreDatabase::rows(const QString& sql, const QList<QVariant>& values)
{
    QList<QVariantList> out;
    QSqlQuery query(m_verifier.database);
    if (!query.prepare(sql)) {
        out << QVariantList{QStringLiteral("PREPARE FAILED: ") + query.lastError().text()};
        return out;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        out << QVariantList{QStringLiteral("EXEC FAILED: ") + query.lastError().text()};
        return out;
    }
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        out << row;
    }
    return out;
}

// No row gives an invalid QVariant; a failed statement gives its failure text as the value.
QVariant StoreDatabase::scalar(const QString& sql, const QList<QVariant>& values)
{
    const QList<QVariantList> all = rows(sql, values);
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

// Returns -2 when the insert fails; -1 remains when it succeeds without setting an id. An empty
// key asks for no generated id.
int StoreDatabase::insert(const QString& table, const QStringList& fields, const QList<QVariant>& values,
                          const QString& key)
{
    int id = -1;
    QString error;
    if (!m_verifier.executeInsertQuery(table, !key.isEmpty(), key, fields, values, id, error))
        return -2;
    return id;
}

// The trigger name is fixed, so one injected failure can exist at a time; call removeFailure()
// before the next. The condition is pasted into the SQL as it stands and must suit the back end.
QString StoreDatabase::injectFailure(const QString& table, const QString& condition, bool onUpdate)
{
    m_trigger = QStringLiteral("vx_fail_trigger");
    m_triggerTable = table;
    const QString event = onUpdate ? QStringLiteral("UPDATE") : QStringLiteral("INSERT");
    if (m_backend == Backend::Firebird) {
        // The result is ignored because removeFailure() drops only the trigger: on a second call
        // the exception already exists, this statement fails, and the new trigger still finds it.
        exec(QStringLiteral("CREATE EXCEPTION vx_injected 'injected failure'"));
        return exec(QStringLiteral("CREATE TRIGGER ") + m_trigger + QStringLiteral(" FOR ") + table
                    + QStringLiteral(" ACTIVE BEFORE ") + event + QStringLiteral(" POSITION 10 AS BEGIN IF (")
                    + condition + QStringLiteral(") THEN EXCEPTION vx_injected; END"));
    }
    return exec(QStringLiteral("CREATE TRIGGER ") + m_trigger + QStringLiteral(" BEFORE ") + event
                + QStringLiteral(" ON ") + table + QStringLiteral(" FOR EACH ROW BEGIN IF ") + condition
                + QStringLiteral(" THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected failure'; END IF; END"));
}

// Does nothing without a recorded trigger. The name is cleared even if the drop fails, so a
// repeated call returns an empty text.
QString StoreDatabase::removeFailure()
{
    if (m_trigger.isEmpty())
        return QString();
    const QString error = exec(QStringLiteral("DROP TRIGGER ") + m_trigger);
    m_trigger.clear();
    return error;
}

// The order matters: the trigger names the sequence and the exception, so both must exist before
// it. GEN_ID with step 0 reads the switch without advancing it. The first failing statement ends
// the set-up and its text is returned.
QString StoreDatabase::refuseCommits(const QString& condition)
{
    if (m_backend != Backend::Firebird)
        return QStringLiteral("MariaDB has no commit trigger.");
    // The switch is a generator: its value is seen at once by every attachment, which read the
    // trigger itself when they opened.
    for (const QString& statement :
         {QStringLiteral("CREATE SEQUENCE vx_refusing"), QStringLiteral("ALTER SEQUENCE vx_refusing RESTART WITH 1"),
          QStringLiteral("CREATE EXCEPTION vx_commit_refused 'commit refused'"),
          QStringLiteral("CREATE TRIGGER vx_refuse_commit ACTIVE ON TRANSACTION COMMIT AS BEGIN IF (GEN_ID(vx_refusing, "
                         "0) = 1 AND (")
              + condition + QStringLiteral(")) THEN EXCEPTION vx_commit_refused; END")}) {
        const QString error = exec(statement);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

// The trigger stays in place; with the switch at 0 its test for 1 is false, whatever the condition
// says.
QString StoreDatabase::allowCommits()
{
    return exec(QStringLiteral("ALTER SEQUENCE vx_refusing RESTART WITH 0"));
}

} // namespace vx::test
