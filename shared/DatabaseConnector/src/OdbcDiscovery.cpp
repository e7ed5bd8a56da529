#include <databaseconnector/DatabaseConn.h>

#include <QLibrary>
#include <QRegularExpression>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr SQLSMALLINT kBufferChars = 1024;

// SQLDriversW and SQLDataSourcesW: one entry of a driver-manager list, two texts.
using OdbcListFetch = SQLRETURN (*)(SQLHENV, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLWCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*);

// The driver manager's functions, loaded at the first discovery: a program that opens no SQL
// Server database (every start of the sleep-marker detector on the embedded database) does not
// load the driver manager and what it brings. All null when it cannot be loaded; the discovery
// then finds nothing, as when its calls fail.
struct OdbcApi
{
    SQLRETURN (*allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN (*setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN (*freeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;
    OdbcListFetch drivers = nullptr;
    OdbcListFetch dataSources = nullptr;

    bool complete() const { return allocHandle && setEnvAttr && freeHandle && drivers && dataSources; }
};

const OdbcApi& odbcApi()
{
    static OdbcApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        static QLibrary library(QStringLiteral("odbc"), 2); // loaded for the rest of the process
        if (!library.load())
            return;
        OdbcApi loaded;
        loaded.allocHandle = reinterpret_cast<decltype(loaded.allocHandle)>(library.resolve("SQLAllocHandle"));
        loaded.setEnvAttr = reinterpret_cast<decltype(loaded.setEnvAttr)>(library.resolve("SQLSetEnvAttr"));
        loaded.freeHandle = reinterpret_cast<decltype(loaded.freeHandle)>(library.resolve("SQLFreeHandle"));
        loaded.drivers = reinterpret_cast<OdbcListFetch>(library.resolve("SQLDriversW"));
        loaded.dataSources = reinterpret_cast<OdbcListFetch>(library.resolve("SQLDataSourcesW"));
        if (loaded.complete())
            api = loaded;
    });
    return api;
}

// One ODBC environment (version 3.80) for the lifetime of the object.
class OdbcEnvironment
{
public:
    OdbcEnvironment() : m_api(odbcApi())
    {
        if (!m_api.complete())
            return;
        if (!SQL_SUCCEEDED(m_api.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
            m_env = SQL_NULL_HENV;
            return;
        }
        if (!SQL_SUCCEEDED(m_api.setEnvAttr(m_env, SQL_ATTR_ODBC_VERSION,
                                            reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3_80)), 0))) {
            m_api.freeHandle(SQL_HANDLE_ENV, m_env);
            m_env = SQL_NULL_HENV;
        }
    }
    ~OdbcEnvironment()
    {
        if (m_env != SQL_NULL_HENV)
            m_api.freeHandle(SQL_HANDLE_ENV, m_env);
    }
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

    SQLHENV handle() const { return m_env; }
    const OdbcApi& api() const { return m_api; }

private:
    const OdbcApi& m_api;
    SQLHENV m_env = SQL_NULL_HENV;
};

QString fromWide(const SQLWCHAR* text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
}

// Walks a driver-manager list from its first entry, handing each entry's name (its first text)
// to `visit` until that returns true. False when an ODBC call fails.
template <typename Visit>
bool walkOdbcList(const OdbcEnvironment& environment, OdbcListFetch fetch, Visit visit)
{
    if (environment.handle() == SQL_NULL_HENV)
        return false;
    SQLWCHAR name[kBufferChars];
    SQLWCHAR description[kBufferChars];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = fetch(environment.handle(), direction, name, kBufferChars, &nameLength, description,
                                   kBufferChars, &descriptionLength);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (visit(fromWide(name)))
            return true;
        direction = SQL_FETCH_NEXT;
    }
}

} // namespace

bool DatabaseConn::compareOdbcDriverVersions(const QString& first, const QString& second)
{
    const QStringList a = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList b = second.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int va = a.size() > 2 ? a.at(2).toInt() : 0;
    const int vb = b.size() > 2 ? b.at(2).toInt() : 0;
    return va < vb;
}

QString DatabaseConn::findOdbcSqlServerDriver()
{
    static const QRegularExpression pattern(
        QStringLiteral("^ODBC Driver (1[7-9]|[2-9]\\d|[1-9]\\d{2,}) for SQL Server$"));
    OdbcEnvironment environment;
    QStringList found;
    const bool listed = walkOdbcList(environment, environment.api().drivers, [&](const QString& name) {
        if (pattern.match(name).hasMatch())
            found << name;
        return false;
    });
    if (!listed || found.isEmpty())
        return QString();
    std::stable_sort(found.begin(), found.end(), &DatabaseConn::compareOdbcDriverVersions);
    return found.last();
}

bool DatabaseConn::existsOdbcSystemDataSource(const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    OdbcEnvironment environment;
    bool exists = false;
    walkOdbcList(environment, environment.api().dataSources, [&](const QString& dataSource) {
        exists = dataSource.toUtf8() == wanted;
        return exists;
    });
    return exists;
}
