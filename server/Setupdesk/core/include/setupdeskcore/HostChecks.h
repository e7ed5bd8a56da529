#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

// The host page's network checks, without widgets.
namespace setupdesk {

// The addresses of this machine's network interfaces, in their order.
QList<QHostAddress> machineAddresses();
// Tests: while set, machineAddresses() answers this instead. An empty function removes it.
void setMachineAddressesForTests(std::function<QList<QHostAddress>()> addresses);

// True when `url` names this machine by "localhost" (any case) or by an address "://127.",
// "://0." or "://255.".
bool isLocalHostUrl(const QString& url);

// `url` with its host replaced by the last global IPv4 address of `addresses` that is not the
// loopback and does not begin with "192.168."; scheme kept, anything after the host dropped.
// `mapped` false (and `url` returned unchanged) when no address qualifies.
QString mapLocalHostUrl(const QString& url, const QList<QHostAddress>& addresses, bool& mapped);

// True when a TCP server can listen on `host` (a URL or an address; "localhost" is the IPv4
// loopback) and `port` (0, any free port, when not a number). Listens and closes within the call.
bool isPortAvailable(QString host, QString port);

} // namespace setupdesk
