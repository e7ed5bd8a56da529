/*
 * Builds the texts the distributor shows at its tray icon and pops up the listening address when
 * the mouse reaches the icon.
 */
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
        // The 1000 is the display time in milliseconds, which the desktop may treat as a mere
        // hint.
        showMessage(QStringLiteral("VireonixHub"), listeningText(), QSystemTrayIcon::Information, 1000);
        return true;
    default:
        return QObject::event(event);
    }
}

// An entry "7", "4242" becomes "Plugin ID: 7; Process ID: 4242". An entry with one text leaves the
// process out, and an empty one yields an empty id. The lines follow the hash, so their order is
// not fixed.
QString trayStatusText(const QHostAddress& address, quint16 port, bool multiUser, const QHash<int, QStringList>& running)
{
    QString text = (multiUser ? QStringLiteral("Listening to '%1' port '%2' (in multiuser mode)\nConnected plugins:")
                              : QStringLiteral("Listening to '%1' port '%2'\nConnected plugins:"))
                       .arg(address.toString())
                       .arg(port);
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        text += QStringLiteral("\nPlugin ID: ") + it.value().value(0);
        if (it.value().size() >= 2)
            text += QStringLiteral("; Process ID: ") + it.value().at(1);
    }
    return text;
}

QString availablePluginsText(const QString& types)
{
    QString text = QStringLiteral("Distributor with GIT revision 67b6223\n\nAvailable plugins:");
    // Empty pieces are kept: "A;B" gives two lines, "A;B;" a third, empty one.
    for (const QString& piece : types.split(QLatin1Char(';')))
        text += QStringLiteral("\n") + piece;
    return text;
}
