#pragma once

#include "ui_AdminToolGlobalServerConfig.h"

#include <QWidget>

class ConfigData;

// Page 2 of the wizard: whether this machine becomes the calculation server.
class AdminToolGlobalServerConfig : public QWidget, public Ui::AdminToolGlobalServerConfig
{
    Q_OBJECT

public:
    explicit AdminToolGlobalServerConfig(ConfigData* configData);

    bool initializeValues();
    // This machine's host name when the box is checked, the empty text otherwise.
    void updateGlobalServerName();

signals:
    void sig_goBack();
    void sig_goNext();

public slots:
    void handleBackButton();
    void handleNextButton();
    void handleCheckbox();

private:
    ConfigData* configData;
    bool connectionsMade = false;
};
