#pragma once

#include <QHostAddress>
#include <QSystemTrayIcon>

#include <QHash>
#include <QStringList>

// The text of a click on the icon: where the distributor listens and the connected plug-ins
// (one entry per instance: target id, process id, status).
QString trayStatusText(const QHostAddress& address, quint16 port, bool multiUser,
                       const QHash<int, QStringList>& running);

// The text of "Available plugins": the revision line, then one line per type.
QString availablePluginsText(const QString& types);

// The distributor's icon in the notification area; pointing at it shows where it listens.
class TrayIconMessageProvider : public QSystemTrayIcon
{
    Q_OBJECT

public:
    TrayIconMessageProvider(const QHostAddress& address, quint16 port);

    bool event(QEvent* event) override;
    QString listeningText() const;

private:
    QHostAddress address;
    quint16 port = 0;
};
