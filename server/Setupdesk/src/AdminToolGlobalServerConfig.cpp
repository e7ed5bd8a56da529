#include "AdminToolGlobalServerConfig.h"

#include "SetupdeskResources.h"

#include <setupdeskcore/ConfigData.h>

#include <platform/FailureBox.h>

#include <QDebug>
#include <QHostInfo>

AdminToolGlobalServerConfig::AdminToolGlobalServerConfig(ConfigData* configData)
    : QWidget(nullptr)
    , configData(configData)
{
    initSetupdeskResources();
    setupUi(this);
    // The form fixes only a minimum size; the long explanations need their full width.
    resize(sizeHint().expandedTo(minimumSize()));
}

bool AdminToolGlobalServerConfig::initializeValues()
{
    qInfo().noquote() << "AdminToolGlobalServerConfig::initializeValues()";
    if (!connectionsMade)
        connectionsMade =
            connect(backButton1, &QPushButton::released, this, &AdminToolGlobalServerConfig::handleBackButton)
            && connect(nextButton2, &QPushButton::released, this, &AdminToolGlobalServerConfig::handleNextButton)
            && connect(globalServerCheckbox, &QCheckBox::released, this,
                       &AdminToolGlobalServerConfig::handleCheckbox);
    const QString name = configData->getCalculationServerName();
    labelCalculationServer->setText(QStringLiteral("Current calculation server: ")
                                    + (name.isEmpty() ? QStringLiteral("(None)") : name));
    ConfigData::hideIdentificationWidgets(udiSignWidget, udiLabel);
    return connectionsMade;
}

void AdminToolGlobalServerConfig::updateGlobalServerName()
{
    qInfo().noquote() << "AdminToolGlobalServerConfig::updateGlobalServerName()";
    configData->setCalculationServerName(globalServerCheckbox->isChecked() ? QHostInfo::localHostName() : QString());
}

void AdminToolGlobalServerConfig::handleCheckbox()
{
    qInfo().noquote() << "AdminToolGlobalServerConfig::handleCheckbox()";
    vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Vireonix Server"),
                       QStringLiteral("Warning: You are changing the global server configuration, this may "
                                      "affect other computer on the same network."),
                       this);
    updateGlobalServerName();
}

void AdminToolGlobalServerConfig::handleNextButton()
{
    qInfo().noquote() << "AdminToolGlobalServerConfig::handleNextButton()";
    updateGlobalServerName();
    emit sig_goNext();
}

void AdminToolGlobalServerConfig::handleBackButton()
{
    qInfo().noquote() << "AdminToolGlobalServerConfig::handleBackButton()";
    emit sig_goBack();
}
