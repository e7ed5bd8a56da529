// Writes the designed seizure network into a folder: the graph, its enciphered ".dat" form and
// the model parameter file; prints the graph's byte length (the ".dat" form's ModelByteSize).
#include <ictanetdesign/DesignedNetwork.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Returns 2 when the command line is unusable, 1 when writing the model fails and 0 on success.
// Errors go to stderr, so stdout carries nothing but the size line.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the designed seizure network."));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Target folder."), QStringLiteral("folder"));
    const QCommandLineOption spu(QStringLiteral("samples-per-unit"), QStringLiteral("Samples per time unit (265)."),
                                 QStringLiteral("n"), QStringLiteral("265"));
    const QCommandLineOption unit(QStringLiteral("time-unit"), QStringLiteral("Seconds per time unit (1.28)."),
                                  QStringLiteral("s"), QStringLiteral("1.28"));
    // With the defaults, one run spans 128 * 1.28 = 163.84 s, or 128 * 265 = 33920 samples.
    const QCommandLineOption units(QStringLiteral("units-per-session"),
                                   QStringLiteral("Units per model run, the module's UnitsPerTFSession (128)."),
                                   QStringLiteral("n"), QStringLiteral("128"));
    parser.addOptions({out, spu, unit, units});
    // Ends the program itself on --help or an unknown option, so the code below sees only options
    // declared above.
    parser.process(app);
    QTextStream err(stderr);
    if (!parser.isSet(out)) {
        err << "IctanetModelGen: --out <folder> is needed\n";
        return 2;
    }
    ictanetdesign::DesignOptions options;
    // One flag per conversion, because each call overwrites its flag and a shared one would keep
    // only the last result.
    bool ok1 = false, ok2 = false, ok3 = false;
    // An omitted option yields its default text and passes the same check; "12.5" fails here but
    // is valid for the time unit.
    options.samplesPerUnit = parser.value(spu).toInt(&ok1);
    options.timeUnit = parser.value(unit).toDouble(&ok2);
    options.unitsPerSession = parser.value(units).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) {
        err << "IctanetModelGen: samples per unit, time unit and units per session must be numbers\n";
        return 2;
    }
    int byteSize = 0;
    QString error;
    if (ictanetdesign::writeDesignedModel(parser.value(out), options, byteSize, error) != 0) {
        err << "IctanetModelGen: " << error << "\n";
        return 1;
    }
    // The temporary stream flushes when it is destroyed at the end of this statement.
    QTextStream(stdout) << "ModelByteSize " << byteSize << "\n";
    return 0;
}
