#pragma once

#include "ui_Storekeeper.h"

#include <commonconfig/DBConnectionArgs.h>

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QCoreApplication;
class QProgressDialog;
class QTimer;

// The database tool's window: migrates a database of an older layout into an empty one of the
// current layout; with "-mode 1" it updates the on-disk structure of a Firebird file instead,
// with "-mode 0" it migrates the configured database and then configures the target.
class Storekeeper : public QMainWindow, public Ui::Storekeeper
{
    Q_OBJECT

public:
    explicit Storekeeper(QWidget* parent = nullptr);
    ~Storekeeper() override;

    // Stores the application and runs init once the event loop runs.
    void start(QCoreApplication* app);
    // Reads the command line and runs its mode.
    void init();
    void checkLanguage();
    // True when no on-disk-structure update is needed or it was done.
    bool checkFirebirdDbForUpdate(DBConnectionArgs args);
    void setSourceDatabase(DBConnectionArgs args);
    QString browseFirebirdFile();
    void storeTargetAsCurrentDatabase();
    static QString colorText(const QString& color, const QString& text);

    int exitCode = 1;

    // The command line that init reads; the application's arguments unless set.
    void setArguments(const QStringList& arguments);
    QStringList arguments() const;
    // The progress callback of the long operations: a null text processes pending events,
    // any other text counts and moves the dialog within (lower, upper].
    static std::function<void(const QString&)> progressCallback(QProgressDialog* dialog, int lower, int upper);

public slots:
    void slot_browseFirebirdSourceBtnPressed();
    void slot_firebirdSourceRadioBtnToggled(bool state);
    void slot_sqlServerSourceRadioBtnToggled(bool state);
    void slot_mySqlSourceRadioBtnToggled(bool state);
    void slot_browseFirebirdTargetBtnPressed();
    void slot_firebirdTargetRadioBtnToggled(bool state);
    void slot_sqlServerTargetRadioBtnToggled(bool state);
    void slot_mySqlTargetRadioBtnToggled(bool state);
    void slot_migrateDbPressed();
    void slot_startCheckSourceDb();
    void slot_startCheckTargetDb();
    void slot_checkSourceDb();
    void slot_checkTargetDb();

private:
    bool allWidgetsExist() const;
    bool makeConnections();
    // Fills the side's arguments from its fields; false (with the status set) when a Firebird
    // path is not acceptable.
    bool readSide(bool source);
    void checkSide(bool source);

    QCoreApplication* application = nullptr;

public:
    int mode = -1;
    DBConnectionArgs sourceArgs;
    DBConnectionArgs targetArgs;
    QTimer* sourceCheckTimer = nullptr;
    QTimer* targetCheckTimer = nullptr;
    bool sourceOk = false;
    bool targetOk = false;

private:
    QStringList m_arguments;
    bool m_argumentsSet = false;
};
