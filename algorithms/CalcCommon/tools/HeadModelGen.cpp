// Writes a synthetic head model: plain XML, or enciphered when the file name ends in ".dat".
#include <calccommon/HeadModelGenerator.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Exit codes: 0 when the file is written, 2 for wrong usage, 1 when the model can't be made or
// written. Callers and tests tell the cases apart by these numbers.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HeadModelGen"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a synthetic head model (electrodes on a sphere, a grid of sources, the lead field of "
        "dipoles in a homogeneous conductor). A file name ending in .dat is enciphered with the key of "
        "the setting Security/HeadModelKey."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Output file (.xml or .dat)."));
    const QCommandLineOption labels(QStringLiteral("labels"),
                                    QStringLiteral("Comma-separated electrode labels (default: 10-20 and sp1, sp2)."),
                                    QStringLiteral("list"));
    const QCommandLineOption step(QStringLiteral("grid-step"), QStringLiteral("Source grid step in mm (default 15)."),
                                  QStringLiteral("mm"));
    const QCommandLineOption radius(QStringLiteral("radius"), QStringLiteral("Scalp radius in mm (default 90)."),
                                    QStringLiteral("mm"));
    parser.addOption(labels);
    parser.addOption(step);
    parser.addOption(radius);
    // process() ends the program itself for --help and for unknown options, so what follows sees
    // valid option names only.
    parser.process(app);

    QTextStream err(stderr);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        err << "HeadModelGen: exactly one output file expected.\n";
        return 2;
    }
    SyntheticHeadModelOptions options;
    // Empty parts are dropped: "Cz,,sp1" gives two labels. Without the option the list in
    // SyntheticHeadModelOptions stays in force.
    if (parser.isSet(labels))
        options.labels = parser.value(labels).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool ok = true;
    if (parser.isSet(step))
        options.gridStep = parser.value(step).toDouble(&ok);
    if (ok && parser.isSet(radius)) {
        options.radius = parser.value(radius).toDouble(&ok);
        // The source sphere shrinks and grows with the head: a radius of 100 puts the sources
        // within 72 mm. Without --radius both keep their defaults.
        options.sourceRadius = options.radius * 0.72;
    }
    if (!ok) {
        err << "HeadModelGen: --grid-step and --radius take numbers.\n";
        return 2;
    }
    HeadModelData model;
    QString error;
    // The second call runs only if the first succeeded, so error holds the message of the step
    // that failed.
    if (makeSyntheticHeadModel(options, model, error) != 0 || writeHeadModelFile(model, files.first(), error) != 0) {
        err << "HeadModelGen: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "HeadModelGen: wrote " << files.first() << " (" << model.labels.size() << " electrodes, "
                        << model.sourceSpace.rows() << " sources)\n";
    return 0;
}
