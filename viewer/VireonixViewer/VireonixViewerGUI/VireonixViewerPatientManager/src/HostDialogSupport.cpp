/*
 * Prepares a host client from database settings: address first, then the decrypted user name, then
 * init(), stopping at the first failure.
 */
#include <vireonixviewerpatientmanager/HostDialogSupport.h>

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/StoredPassword.h>

#include <QDebug>
#include <QUrl>

// owner is only the prefix of the log messages. After a false return the client may already hold
// the new address or user name, since nothing is rolled back.
bool configureHostClient(DatabaseQueryHandler& handler, HaldenHostClient& client, const QString& owner)
{
    QString hostName, port;
    if (!handler.selectHaldenHostConfiguration(hostName, port)) {
        qCritical().noquote() << owner + QStringLiteral(" : Function databaseQueryHandler.selectHaldenHostConfiguration() "
                                                        "returned with error.");
        return false;
    }
    QString address;
    // "srv" and "8080" give "srv:8080". If either part is empty, the address stays empty, skips
    // the URL check and is still handed to the client, so a missing host entry is not an error at
    // this point.
    if (!hostName.isEmpty() && !port.isEmpty()) {
        address = hostName + QStringLiteral(":") + port;
        if (!QUrl(address, QUrl::TolerantMode).isValid()) {
            qCritical().noquote() << owner + QStringLiteral(": halden url retrieved from database seems not to be "
                                                            "valid. Url retrieved from corvane database: ")
                                         + address;
            return false;
        }
    }
    client.setHostURL(address);
    QString storedUserName;
    if (!handler.selectHaldenHostViewerUserName(storedUserName)) {
        qCritical().noquote() << owner + QStringLiteral(": Function databaseQueryHandler.selectHaldenHostViewerUserName() "
                                                        "returned with error.");
        return false;
    }
    client.setUserName(decryptStoredPassword(storedUserName));
    if (!client.init()) {
        qCritical().noquote() << owner + QStringLiteral(": Function haldenHostClient.init() returned with error.");
        return false;
    }
    return true;
}
