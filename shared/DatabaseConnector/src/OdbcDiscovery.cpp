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
    OdbcEnvironment environment;
    if (environment.handle() == SQL_NULL_HENV)
        return QString();
    static const QRegularExpression pattern(
        QStringLiteral("^ODBC Driver (1[7-9]|[2-9]\\d|[1-9]\\d{2,}) for SQL Server$"));
    QStringList found;
    SQLWCHAR description[kBufferChars];
    SQLWCHAR attributes[kBufferChars];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = SQLDriversW(environment.handle(), direction, description, kBufferChars,
                                         &descriptionLength, attributes, kBufferChars, &attributesLength);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return QString();
        const QString name = fromWide(description);
        if (pattern.match(name).hasMatch())
            found << name;
        direction = SQL_FETCH_NEXT;
    }
    if (found.isEmpty())
        return QString();
    std::stable_sort(found.begin(), found.end(), &DatabaseConn::compareOdbcDriverVersions);
    return found.last();
}

bool DatabaseConn::existsOdbcSystemDataSource(const QString& name)
{
    OdbcEnvironment environment;
    if (environment.handle() == SQL_NULL_HENV)
        return false;
    const QByteArray wanted = name.toUtf8();
    SQLWCHAR dataSource[kBufferChars];
    SQLWCHAR description[kBufferChars];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(environment.handle(), direction, dataSource, kBufferChars,
                                             &nameLength, description, kBufferChars, &descriptionLength);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            return false;
        if (fromWide(dataSource).toUtf8() == wanted)
            return true;
        direction = SQL_FETCH_NEXT;
    }
}
