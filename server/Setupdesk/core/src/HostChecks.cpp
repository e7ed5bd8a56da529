#include <setupdeskcore/HostChecks.h>

#include <QNetworkInterface>
#include <QTcpServer>

namespace setupdesk {

namespace {

std::function<QList<QHostAddress>()>& addressesOverride()
{
    static std::function<QList<QHostAddress>()> function;
    return function;
}

} // namespace

QList<QHostAddress> machineAddresses()
{
    if (addressesOverride())
        return addressesOverride()();
    return QNetworkInterface::allAddresses();
}

void setMachineAddressesForTests(std::function<QList<QHostAddress>()> addresses)
{
    addressesOverride() = std::move(addresses);
}

bool isLocalHostUrl(const QString& url)
{
    return url.contains(QLatin1String("localhost"), Qt::CaseInsensitive) || url.contains(QLatin1String("://127."))
        || url.contains(QLatin1String("://0.")) || url.contains(QLatin1String("://255."));
}

QString mapLocalHostUrl(const QString& url, const QList<QHostAddress>& addresses, bool& mapped)
{
    mapped = false;
    QString result = url;
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    const QString scheme = schemeEnd < 0 ? url : url.left(schemeEnd);
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address == QHostAddress(QHostAddress::LocalHost)
            || !address.isGlobal() || address.toString().startsWith(QLatin1String("192.168.")))
            continue;
        result = scheme + QStringLiteral("://") + address.toString();
        mapped = true;
    }
    return result;
}

bool isPortAvailable(QString host, QString port)
{
    const int slashes = host.lastIndexOf(QLatin1String("//"));
    if (slashes >= 0)
        host = host.mid(slashes + 2);
    const QHostAddress address = host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                                     : QHostAddress(host);
    bool isNumber = false;
    const uint number = port.toUInt(&isNumber);
    QTcpServer server;
    const bool listening =
        server.listen(address, isNumber && number <= 65535 ? static_cast<quint16>(number) : 0) && server.isListening();
    server.close();
    return listening;
}

} // namespace setupdesk
