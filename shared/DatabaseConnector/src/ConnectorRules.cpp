#include <databaseconnector/ConnectorRules.h>

namespace vx::db {

QString sqlServerOptionTail(bool encrypt, bool trustServerCertificate)
{
    return QStringLiteral(";MARS_Connection=yes;Encrypt=") + (encrypt ? QStringLiteral("yes") : QStringLiteral("no"))
           + QStringLiteral(";TrustServerCertificate=")
           + (trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char(';');
}

QString odbcAttributeValue(const QString& value)
{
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
