#pragma once

#include <QCoreApplication>

class Somnograph;

// The deep-sleep calculator's application: parses "-patient", creates and starts the
// controller, and ends the process in slot_exit with one line on standard output.
class SomnographApp : public QCoreApplication
{
    Q_OBJECT

public:
    SomnographApp(int& argc, char** argv);

    bool init();
    bool notify(QObject* receiver, QEvent* event) override;

private slots:
    void slot_exit(int errorCode);

private:
    Somnograph* calculator = nullptr;
};
