#include <commonconfig/DBConnectionArgs.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/LiteralAddress.h>
#include <commonconfig/StoredPassword.h>

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

bool DBConnectionArgs::isFirebird() const
{
    if (!valid)
        return false;
    const QString& name = databaseName.isEmpty() ? host : databaseName;
    return name.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive);
}

bool DBConnectionArgs::isSqlServer() const
{
    if (!valid || isFirebird())
        return false;
    return !vx::isLiteralIpAddress(host);
}

QString DBConnectionArgs::firebirdFilePath() const
{
    if (!isFirebird())
        return QString();
    QString path = databaseName.isEmpty() ? host : host + QLatin1Char('/') + databaseName;
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

bool DBConnectionArgs::operator==(const DBConnectionArgs& other) const
{
    return host == other.host && databaseName == other.databaseName && port == other.port
        && user == other.user && password == other.password
        && trustServerCertificate == other.trustServerCertificate
        && windowsAuthenticationFallback == other.windowsAuthenticationFallback && valid == other.valid;
}

int registerDBConnectionArgsMetaType()
{
    static const int id = qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    return id;
}

namespace {
const int registeredAtLoad = registerDBConnectionArgsMetaType();

// A plain user name would connect as nobody (the server takes the system user): say so.
void warnUnlessStored(QSettings& settings, const char* key)
{
    if (!isStoredForm(settings.value(QLatin1String(key)).toString()))
        qCritical().noquote() << storedFormRefusal(QLatin1String(key));
}
} // namespace

DBConnectionArgs readDBConnectionArgs(QSettings& settings)
{
    registerDBConnectionArgsMetaType();
    DBConnectionArgs args;
    if (getStorageMode(settings).compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0) {
        // A Firebird file: folders inside the name move into the host.
        const QFileInfo file(getDatabaseLocation(settings) + QLatin1Char('/') + getDatabaseName(settings));
        args.host = file.absolutePath();
        if (!args.host.endsWith(QLatin1Char('/')))
            args.host += QLatin1Char('/');
        args.databaseName = file.fileName();
        args.trustServerCertificate = false;
    } else {
        args.host = getDatabaseHostname(settings);
        args.databaseName = getDatabaseName(settings);
        args.port = getDatabasePort(settings);
        warnUnlessStored(settings, "DatabaseConfig/DatabaseUser");
        warnUnlessStored(settings, "DatabaseConfig/DatabasePassword");
        args.user = decryptStoredPassword(getDatabaseUser(settings).trimmed());
        args.password = decryptStoredPassword(getDatabasePassword(settings).trimmed());
        args.trustServerCertificate = getTrustServerCertificate(settings);
    }
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();
    return args;
}
