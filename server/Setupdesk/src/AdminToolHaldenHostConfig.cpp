#include "AdminToolHaldenHostConfig.h"

#include "SetupdeskResources.h"

#include <setupdeskcore/ConfigData.h>
#include <setupdeskcore/HostChecks.h>

#include <vireonixservercommon/CommonServerFunctions.h>

#include <platform/FailureBox.h>

#include <QDebug>
#include <QDir>
#include <QFileDialog>

AdminToolHaldenHostConfig::AdminToolHaldenHostConfig(ConfigData* configData)
    : QWidget(nullptr)
    , configData(configData)
{
    initSetupdeskResources();
    setupUi(this);
    // The form fixes only a minimum size; the long explanations need their full width.
    resize(sizeHint().expandedTo(minimumSize()));
}

bool AdminToolHaldenHostConfig::initializeValues()
{
    qInfo().noquote() << "AdminToolHaldenHostConfig::initializeValues()";
    if (!connectionsMade)
        connectionsMade = connect(backButton2, &QPushButton::released, this,
                                  &AdminToolHaldenHostConfig::slot_handleBackButton)
            && connect(runServerButton, &QPushButton::released, this,
                       &AdminToolHaldenHostConfig::slot_handleStartServerButton)
            && connect(fileLocationBtn, &QPushButton::released, this,
                       &AdminToolHaldenHostConfig::slot_handleFileLocationButton);
    haldenHostName->setText(configData->getHostServiceName());
    haldenPort->setText(configData->getHostServicePort());
    fileLocation->setText(configData->getFileCachePath());
    if (!configData->getSpyHost().isEmpty())
        spyHostName->setText(configData->getSpyHost());
    if (!configData->getSpyPort().isEmpty())
        spyPort->setText(configData->getSpyPort());
    ConfigData::hideIdentificationWidgets(udiSignWidget, udiLabel);
    return connectionsMade;
}

void AdminToolHaldenHostConfig::warn(const QString& text)
{
    vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Vireonix Server:"), text, this);
}

bool AdminToolHaldenHostConfig::handleInputs(bool checkFileCache)
{
    qInfo().noquote() << "AdminToolHaldenHostConfig::handleInputs()";
    QString hostUrl = haldenHostName->text().trimmed();
    const QString serverUrl = spyHostName->text().trimmed();
    if ((!serverUrl.isEmpty() && !serverUrl.contains(QLatin1String("http")))
        || (!hostUrl.isEmpty() && !hostUrl.contains(QLatin1String("http")))) {
        warn(QStringLiteral("Please provide a valid URL starting with http:// or https:// for both Vireonix "
                            "Server and Halden host"));
        return false;
    }

    if (setupdesk::isLocalHostUrl(hostUrl)) {
        bool mapped = false;
        const QString rewritten = setupdesk::mapLocalHostUrl(hostUrl, setupdesk::machineAddresses(), mapped);
        if (mapped) {
            hostUrl = rewritten;
        } else if (!vx::askYesNo(QStringLiteral("Vireonix Server"),
                                 QStringLiteral("You have configured a local Halden host IP that could not be "
                                                "mapped to a valid IPv4 address. Other computers may not be able "
                                                "to access the service.\n\nContinue?"),
                                 false, this)) {
            return false;
        }
    }
    haldenHostName->setText(hostUrl);
    configData->setHostServiceName(hostUrl);
    configData->setHostServicePort(haldenPort->text().trimmed());

    const QString folder = fileLocation->text().trimmed();
    if (checkFileCache) {
        if (folder.isEmpty()) {
            warn(QStringLiteral("The file cache path is not specified.\nPlease provide the path to a valid file "
                                "cache directory."));
            return false;
        }
        QStringList resolved;
        QString errorText;
        bool onLocalDrive = false;
        if (resolveNetworkPaths(QStringList{folder}, resolved, errorText, onLocalDrive) < 0) {
            const QString text =
                QStringLiteral("Could not obtain UNC path for the file: ") + folder + QStringLiteral("; Error: ") + errorText;
            qWarning().noquote() << text;
            warn(text);
            return false;
        }
        const QString path = resolved.isEmpty() ? QString() : resolved.first();
        if (path.isEmpty() || !QDir(path).exists()) {
            warn(QStringLiteral("The directory %1 is not reachable or doesn't exist. Please check the directory "
                                "path or select the directory manually through the browse button.")
                     .arg(path));
            return false;
        }
        if (onLocalDrive && !configData->getCalculationServerName().isEmpty())
            warn(QStringLiteral("The directory %1 is on the local drive. For setting up the calculation server it "
                                "is recommended to use a network storage path since some server components may "
                                "not function properly.")
                     .arg(path));
        configData->setFileCachePath(path);
    } else {
        configData->setFileCachePath(folder);
    }

    const QString port = spyPort->text().trimmed();
    if (!isPortAvailable(serverUrl, port)) {
        const QString text =
            QStringLiteral("The following port is busy: ") + port + QStringLiteral("; Please try another port!");
        qWarning().noquote() << text;
        warn(text);
        return false;
    }
    configData->setSpyHost(serverUrl);
    configData->setSpyPort(port);
    return true;
}

bool AdminToolHaldenHostConfig::isPortAvailable(QString host, QString port)
{
    return setupdesk::isPortAvailable(host, port);
}

void AdminToolHaldenHostConfig::slot_handleStartServerButton()
{
    qInfo().noquote() << "AdminToolHaldenHostConfig::slot_handleStartServerButton()";
    if (handleInputs(true))
        emit sig_startServer();
}

void AdminToolHaldenHostConfig::slot_handleBackButton()
{
    qInfo().noquote() << "AdminToolHaldenHostConfig::slot_handleBackButton()";
    handleInputs(false);
    emit sig_goBack();
}

void AdminToolHaldenHostConfig::slot_handleFileLocationButton()
{
    qInfo().noquote() << "AdminToolHaldenHostConfig::slot_handleFileLocationButton()";
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select directory for the temporary EEG data storage"), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty() && QDir(folder).exists())
        fileLocation->setText(folder);
}
