#pragma once

#include <QHostAddress>
#include <QSystemTrayIcon>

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
