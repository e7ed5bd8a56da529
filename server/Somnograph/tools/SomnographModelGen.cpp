// Writes the designed sleep-staging network into a folder: the enciphered deep_sleep_c_api.dat
// (and with --plain the graph itself).
#include <sleepdesign/SleepNetwork.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Turns command-line options into one call of writeSleepModel and maps its result to an exit code:
// 0 after printing the model's byte size, 1 when writing fails, with the error text on stderr.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the designed sleep-staging network."));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Target folder."), QStringLiteral("folder"));
    const QCommandLineOption plain(QStringLiteral("plain"), QStringLiteral("Also write the graph unenciphered."));
    parser.addOptions({out, plain});
    // On --help or an unknown option, process() prints its text and ends the program here, so the
    // code below sees parsed options only.
    parser.process(app);
    QTextStream err(stderr);
    if (!parser.isSet(out)) {
        err << "SomnographModelGen: --out <folder> is needed\n";
        // Code 2 marks a missing --out, as distinct from 1.
        return 2;
    }
    QString error;
    if (sleepdesign::writeSleepModel(parser.value(out), parser.isSet(plain), error) != 0) {
        err << "SomnographModelGen: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "ModelByteSize " << sleepdesign::kModelByteSize << "\n";
    return 0;
}
