/*
 * Helpers that write an algorithm description, run it in an engine and decode the segments that
 * come out, and that list the symbols a shared library exports. writeDescription makes a file
 * whose path runSegmentEngine can read; the run adds an output called Result, starts the engine
 * and stores one list of segments per executed cycle. Failures come back as a nonzero code with an
 * error text, or as an empty path from writeDescription.
 */
#include <quillontest/SegmentPluginRun.h>

#include <algorithm/Algorithm.h>
#include <flowbase/ConnectorBin.h>
#include <flowbase/Velkengine.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace quillontest {

// Returns 1 when nm is not installed and -1 when it fails, so a caller can tell a missing tool
// from an unreadable library.
int exportedNames(const QString& libraryPath, QStringList& names, QString& error)
{
    names.clear();
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty()) {
        error = QStringLiteral("nm not installed");
        return 1;
    }
    QProcess p;
    p.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), libraryPath});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("nm failed on ") + libraryPath + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAllStandardError());
        return -1;
    }
    // The symbol name is the last field: "0000000000001139 T init" yields "init".
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    names.sort();
    return 0;
}

int runSegmentEngine(const QString& descriptionPath, const QString& module, const QString& source, int cycles,
                     EngineRun& run, QString& error)
{
    run = EngineRun();
    Algorithm alg;
    if (alg.readFromXMLfile(descriptionPath) != 0) {
        error = QStringLiteral("the description cannot be read: ") + descriptionPath;
        return -1;
    }
    s_connect result;
    result.destination = QStringLiteral("Result");
    result.type = QStringLiteral("Bin");
    result.module = module;
    result.source = source;
    // The output is added to the description in memory, so it has to come before load.
    alg.addOutput(result);

    ConnectorBin out(QStringLiteral("Result"), true);
    Velkengine engine;
    engine.setOutput(QStringLiteral("Result"), &out);
    if (engine.load(alg) != 0) {
        error = QStringLiteral("the engine did not load the description");
        return -1;
    }
    engine.setSPC(Rational::Rational<int>(1, 1));
    if (engine.start() != 0) {
        error = QStringLiteral("the engine did not start");
        return -1;
    }

    QByteArray xml;
    out.getSrcParameter(run.subType, xml);
    if (xml2param(QString::fromUtf8(xml), run.announced) != 0) {
        error = QStringLiteral("the announced parameter block cannot be read");
        return -1;
    }
    for (int k = 0; k < cycles; ++k) {
        // When cycle k fails, run.outputs keeps the k lists of the cycles before it.
        if (engine.execute(false) != 0) {
            error = QStringLiteral("cycle %1 failed").arg(k);
            return -1;
        }
        std::vector<VigilarSeg> segments;
        if (bin2segments(out.dataBlock, segments) != 0) {
            error = QStringLiteral("the segment block of cycle %1 cannot be read").arg(k);
            return -1;
        }
        run.outputs.push_back(std::move(segments));
    }
    return 0;
}

QString writeDescription(const QString& folder, const QString& name, const QString& modules)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Algorithm>\n");
    // modules goes in verbatim, so it must already be well-formed XML.
    file.write(modules.toUtf8());
    file.write("</Algorithm>\n");
    return file.error() == QFile::NoError ? path : QString();
}

} // namespace quillontest
