/*
 * Builds SQL Server connection strings and statements as plain text, and recognises certificate
 * failures in driver error texts. The functions hold no state and touch no connection.
 * openDatabase joins the results: the option tail goes behind a data source name or behind the
 * full driver text, and the USE and snapshot statements run once the connection is open.
 */
#include <databaseconnector/ConnectorRules.h>

namespace vx::db {

QString sqlServerOptionTail(bool encrypt, bool trustServerCertificate)
{
    // The tail begins and ends with a semicolon, so it fits directly behind a bare data source
    // name, and the caller can append a further attribute such as Trusted_Connection=yes; without
    // a separator.
    return QStringLiteral(";MARS_Connection=yes;Encrypt=") + (encrypt ? QStringLiteral("yes") : QStringLiteral("no"))
           + QStringLiteral(";TrustServerCertificate=")
           + (trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char(';');
}

bool isUntrustedCertificateFailure(const QString& errorText)
{
    // SEC_E_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT, CERT_E_CN_NO_MATCH as the SQL Server drivers
    // report them (decimal or hexadecimal).
    static const char* const codes[] = {"-2146893019", "0x80090325", "-2146762487", "0x800B0109",
                                        "-2146762481", "0x800B010F"};
    for (const char* code : codes) {
        if (errorText.contains(QLatin1String(code), Qt::CaseInsensitive))
            return true;
    }
    if (errorText.contains(QLatin1String("target principal name is incorrect"), Qt::CaseInsensitive))
        return true;
    // The reasons below count only in a text that also mentions a certificate: "password has
    // expired" gives false, "certificate has expired" gives true.
    if (!errorText.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
        return false;
    static const char* const reasons[] = {"not trusted", "untrusted", "verify failed", "verification failed",
                                          "self signed", "self-signed", "unable to get local issuer",
                                          "unknown ca", "has expired", "certificate expired"};
    for (const char* reason : reasons) {
        if (errorText.contains(QLatin1String(reason), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString odbcAttributeValue(const QString& value)
{
    // Braces are added just where the plain value would break the attribute list: a;b} becomes
    // {a;b}}}, while srv1 passes unchanged.
    const bool needsBraces = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
                             || value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('='))
                             || value != value.trimmed();
    if (!needsBraces)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString sqlServerConnectionText(const QString& odbcDriver, const QString& host, const QString& databaseName,
                                const QString& tail)
{
    return QStringLiteral("Driver={") + odbcDriver + QStringLiteral("};Server=") + odbcAttributeValue(host)
           + QStringLiteral(";Database=") + odbcAttributeValue(databaseName) + tail;
}

QString sqlServerIdentifier(const QString& name)
{
    QString escaped = name;
    // Only the closing bracket can end the identifier early, so only it is doubled: a]b becomes
    // [a]]b].
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

QString sqlServerUseStatement(const QString& databaseName)
{
    return QStringLiteral("USE ") + sqlServerIdentifier(databaseName);
}

QString sqlServerSnapshotStatement(const QString& databaseName)
{
    return QStringLiteral("ALTER DATABASE ")
           + (databaseName.isEmpty() ? QStringLiteral("CURRENT") : sqlServerIdentifier(databaseName))
           + QStringLiteral(" SET READ_COMMITTED_SNAPSHOT ON");
}

} // namespace vx::db
