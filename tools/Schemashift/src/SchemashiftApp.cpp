/*
 * Runs one database migration from the command line and reports it on the standard streams.
 * migrate() registers the options, lets Qt parse them, answers --dbversion on the spot, and
 * otherwise passes the parsed parameters on to the migration. Progress lines go to standard output
 * and errors to standard error, flushed after each write so that a reading process sees them at
 * once.
 */
#include "SchemashiftApp.h"

#include <migrationcore/MigrationDriver.h>
#include <migrationcore/MigrationOptions.h>

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const char* const kDescription = "\n"
                                 "Transfers database entries created by Vireonix from a source database into a target "
                                 "database.\n"
                                 "                                               \n"
                                 "     * Option values shall be surrounded by double quotes \"\"\n"
                                 "     * Multiple option values shall be separated with semicolon \";\"\n"
                                 "     * Options shall start either with -[option] or with --[option]";

// Adds no line end, unlike writeLine; the tests check that a refused migration does not end with
// one.
void writeError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void writeLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

SchemashiftApp::SchemashiftApp(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
}

// Qt does not support exceptions that pass through its event loop, so they have to stop here.
bool SchemashiftApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        writeError(QStringLiteral("Exception catched in VelkApplication::notify : ") + QString::fromUtf8(exception.what()));
    } catch (...) {
        writeError(QStringLiteral("Exception catched in VelkApplication::notify : "));
    }
    return false;
}

int SchemashiftApp::migrate()
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dbVersion(QStringLiteral("dbversion"),
                                       QCoreApplication::translate("main", "Show the database version supported by the tool\n"));
    if (!parser.addOption(dbVersion) || !addMigrationOptions(parser)) {
        writeError(QStringLiteral("Could not add options to the parser."));
        return -1;
    }
    // process() ends the program itself for --help, --version and parse errors (exit code 1), so
    // the code below sees a command line whose options are all known.
    parser.process(*this);

    // Answered before the migration options are parsed, so it works without patients, source or
    // target, and a migration asked for on the same line does not run.
    if (parser.isSet(dbVersion)) {
        writeLine(QStringLiteral("The compatible database layout versions are: ")
                  + supportedLayoutVersions().join(QStringLiteral(", ")));
        return 0;
    }

    MigrationParameters parameters;
    QString error;
    if (!parseMigrationOptions(parser, parameters, error, true)) {
        writeError(error);
        return -1;
    }
    if (!parameters.migrate(error, [](const QString& text) { writeLine(text); })) {
        writeError(error);
        return -1;
    }
    if (parameters.source.isFirebird() || parameters.target.isFirebird()) {
        // The embedded engine's clean-up at exit is skipped; everything is committed already.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
