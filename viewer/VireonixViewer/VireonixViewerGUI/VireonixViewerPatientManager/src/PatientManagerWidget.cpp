#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

PatientManagerWidget::PatientManagerWidget(QWidget* parent) : QFrame(parent)
{
}

bool PatientManagerWidget::init(DBMarkersWatcher* watcher)
{
    markersWatcher = watcher;
    return true;
}

bool PatientManagerWidget::isHostConfigured()
{
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientManagerWidgetHost"));
    if (!handler.init())
        return false;
    QString host;
    QString port;
    const bool read = handler.selectHaldenHostConfiguration(host, port);
    return read && !host.isEmpty();
}

void PatientManagerWidget::handlePatientsChanged(QSet<int>, QSet<int>, QSet<int>)
{
}
