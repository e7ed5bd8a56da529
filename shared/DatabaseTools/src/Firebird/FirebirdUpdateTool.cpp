#include <databasetools/FirebirdUpdateTool.h>

#include <databasetools/DatabasePreparation.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDebug>

const QList<int>& FirebirdUpdateTool::supportedODSVersions()
{
    static const QList<int> versions{11, 12};
    return versions;
}

int majorVersionNumber(const QString& version)
{
    const int dot = version.indexOf(QLatin1Char('.'));
    bool ok = false;
    const int major = (dot < 0 ? version : version.left(dot)).toInt(&ok, 10);
    return ok ? major : 0;
}

bool FirebirdUpdateTool::isODSUpdateNeeded(const DBConnectionArgs& args)
{
    if (!args.isFirebird())
        return false;
    const QString path = args.firebirdFilePath();
    const int major = majorVersionNumber(getODSVersionWithBundledTool(path));
    if (major == 0) {
        qCritical().noquote() << "FirebirdUpdate::isODSUpdateNeeded: " + path
                                     + " cannot read the ODS version of the Firebird database.";
        return false;
    }
    const QList<int>& supported = supportedODSVersions();
    if (major == supported.last())
        return false;
    if (supported.contains(major))
        return true;
    qCritical().noquote() << "FirebirdUpdate::isODSUpdateNeeded: " + path + " has the ODS version "
                                 + QString::number(major) + " which is not supported.";
    return false;
}
