#include "TrayIconMessageProvider.h"

#include <QEvent>

TrayIconMessageProvider::TrayIconMessageProvider(const QHostAddress& listeningAddress, quint16 listeningPort)
    : QSystemTrayIcon(nullptr), address(listeningAddress), port(listeningPort)
{
}

QString TrayIconMessageProvider::listeningText() const
{
    return QStringLiteral("VireonixHub on IP %1 port %2").arg(address.toString()).arg(port);
}

bool TrayIconMessageProvider::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        showMessage(QStringLiteral("VireonixHub"), listeningText(), QSystemTrayIcon::Information, 1000);
        return true;
    default:
        return QObject::event(event);
    }
}
