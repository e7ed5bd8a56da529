#include <databaseconnector/DatabaseConn.h>

#include <QRegularExpression>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace {

constexpr SQLSMALLINT kBufferChars = 1024;

// One ODBC environment (version 3.80) for the lifetime of the object.
class OdbcEnvironment
{
public:
    OdbcEnvironment()
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
            m_env = SQL_NULL_HENV;
            return;
        }
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3_80)), 0))) {
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            m_env = SQL_NULL_HENV;
        }
    }
    ~OdbcEnvironment()
    {
        if (m_env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

    SQLHENV handle() const { return m_env; }

private:
    SQLHENV m_env = SQL_NULL_HENV;
};

QString fromWide(const SQLWCHAR* text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
}

// SQLDriversW and SQLDataSourcesW: one entry of a driver-manager list, two texts.
using OdbcListFetch = SQLRETURN (*)(SQLHENV, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLWCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*);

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
    const bool listed = walkOdbcList(environment, &SQLDriversW, [&](const QString& name) {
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
    walkOdbcList(environment, &SQLDataSourcesW, [&](const QString& dataSource) {
        exists = dataSource.toUtf8() == wanted;
        return exists;
    });
    return exists;
}
