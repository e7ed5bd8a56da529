/*
 * Turns the command line into one running calculation and the calculation's end into the process
 * exit status. init() runs once, reading the patient number and then building, connecting,
 * initializing and starting the controller; a false return means one of those steps failed and was
 * logged. From then on control comes back only through slot_exit, reached from the controller's
 * signal or from an exception caught in notify(). slot_exit does not return.
 */
#include "SomnographApp.h"

#include "Somnograph.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>

#include <cstdio>
#include <exception>
#include <new>
#include <unistd.h>

SomnographApp::SomnographApp(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
}

bool SomnographApp::init()
{
    QCommandLineParser parser;
    // Without this mode Qt would read "-patient" as a cluster of one-letter options; with it,
    // "-patient" and "--patient" mean the same.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QStringList description{QString(),
                                  QStringLiteral("Calculate sleep stages for a patient."),
                                  QString(47, QLatin1Char(' ')),
                                  QStringLiteral("     * Option values shall be surrounded by double quotes \"\""),
                                  QStringLiteral("     * Multiple option values shall be separated with semicolon \",\""),
                                  QStringLiteral("     * Options shall start either with -[option] or with --[option]")};
    parser.setApplicationDescription(description.join(QLatin1Char('\n')));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption patientOption(
        QStringList{QStringLiteral("patient")},
        QCoreApplication::translate("main", "Patient for which the sleep stages should be calculated") + QLatin1Char('\n'),
        QCoreApplication::translate("main", "patientID"));
    if (!parser.addOption(patientOption)) {
        qCritical().noquote() << QStringLiteral("Could not add options to the parser.");
        return false;
    }
    // process() handles help, version and parse errors itself by ending the process, so the code
    // below sees only a command line that parsed.
    parser.process(arguments());
    if (!parser.isSet(patientOption)) {
        qCritical().noquote() << QStringLiteral("The patient option has to be set.");
        return false;
    }
    bool ok = false;
    // ok turns false unless the whole value is a decimal int: "12" gives 12, while "12a", "0x10"
    // and an empty value are rejected.
    const int patientID = parser.value(patientOption).toInt(&ok, 10);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("The patient option has an invalid value.");
        return false;
    }
    calculator = new (std::nothrow) Somnograph(this);
    if (!calculator) {
        qCritical().noquote() << QStringLiteral("SomnographApp::init: An error occured while creating the Somnograph object");
        return false;
    }
    // Connected before init() and start() so that a code emitted during either one is not lost.
    // The direct connection calls slot_exit inside the emit, with no need for a running event
    // loop; the process then ends there and the checks below are not reached.
    if (!connect(calculator, &Somnograph::sig_error, this, &SomnographApp::slot_exit, Qt::DirectConnection)) {
        qCritical().noquote() << QStringLiteral("SomnographApp::init - not all signal/slot connections successful.");
        return false;
    }
    if (!calculator->init(patientID, DBConnectionArgs())) {
        qCritical().noquote() << QStringLiteral("SomnographApp::init: An error occured while initializing the Somnograph object");
        return false;
    }
    if (!calculator->start(false)) {
        qCritical().noquote() << QStringLiteral("SomnographApp::init: An error occured while starting the Somnograph object");
        return false;
    }
    return true;
}

// Wraps the delivery of events to receivers, since an exception must not travel through Qt's event
// loop. A caught one is logged and ends the process with -1, which a POSIX parent sees as status
// 255.
bool SomnographApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception catched in VelkApplication::notify : ") + QString::fromUtf8(e.what());
        slot_exit(-1);
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception catched in VelkApplication::notify : ");
        slot_exit(-1);
    }
    return false;
}

void SomnographApp::slot_exit(int errorCode)
{
    const QByteArray line = "Somnograph exit code: " + QByteArray::number(errorCode);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // _exit does not flush stdio buffers, so without this the line could be lost when stdout is a
    // pipe or a file.
    std::fflush(stdout);
    qInfo().noquote() << QString::fromLatin1(line);
    std::fflush(stderr);
    // The stage threads may still run: end here, without static destructors racing them (every
    // log entry is already written and flushed).
    ::_exit(errorCode);
}
