/*
 * Registers the command-line options of a migration and turns their values into
 * MigrationParameters. A full migration pairs addMigrationOptions() with parseMigrationOptions();
 * a tool that only reads a database pairs addSourceOption() with parseSourceOption(). The options
 * have to be registered before the parser processes the command line, and parsed values are read
 * afterwards. Both ways end in parseDatabaseOption(), which splits a semicolon list into
 * connection arguments. A refusal returns false with a text that ends in a pointer to --help.
 */
#include <migrationcore/MigrationOptions.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

namespace {

const char* const kPatientsHelp = "Transfer of a specific patient identified\n"
                                  " by <patientID> including results\n"
                                  " Use \"all\" in <patientID> to transfer all\n"
                                  " patients including their results\n";
const char* const kPathPrefixHelp = "Replace of existing filepath part (source\n"
                                    " prefix) of stored links to EEG files \n"
                                    " with the specified target prefix\n"
                                    " Usage: -pathprefix \"<sourcePrefix>;<targetPrefix>\"\n"
                                    " Has only effect if -patients is used\n"
                                    " This is an auxiliary option\n";
const char* const kSourceHelp = "Source database of the specified type.\n"
                                "Allowed types are \"firebird\", \"mysql\" and \"sqlserver\" \n"
                                " Other values as type will be refused\n"
                                "                                      \n"
                                " Type \"firebird\" expects the values: \n"
                                " -source \"firebird;<databasefilepath>\" \n"
                                "                                      \n"
                                " Type \"mysql\" expects the following values: \n"
                                " -source \"mysql;<serverip>;<serverport>; \n"
                                " <databasename>;<username>;<password>\" \n"
                                "                                      \n"
                                " Type \"sqlserver\" expects the following values: \n"
                                " -source \"sqlserver;<odbcobjectname>; \n"
                                " <databasename>;<username>;<password>; \n"
                                " <trustServerCertificate>\"\n";
const char* const kTargetHelp = "Target database of the specified type.\n"
                                "Allowed types are \"firebird\", \"mysql\" and \"sqlserver\" \n"
                                " Other values as type will be refused\n"
                                "                                      \n"
                                " Type \"firebird\" expects the values: \n"
                                " -target \"firebird;<databasefilepath>\" \n"
                                "                                      \n"
                                " Type \"mysql\" expects the following values: \n"
                                " -target \"mysql;<serverip>;<serverport>; \n"
                                " <databasename>;<username>;<password>\" \n"
                                "                                      \n"
                                " Type \"sqlserver\" expects the following values: \n"
                                " -target \"sqlserver;<odbcobjectname>; \n"
                                " <databasename>;<username>;<password>; \n"
                                " <trustServerCertificate>\"\n";
const char* const kCopyHelp = "Data get copied from source to target\n";
const char* const kMoveHelp = "Data get moved from source to target\n"
                              " data moved gets removed from source\n";

QString tr(const char* text)
{
    // The texts are looked up in the translation context "main". Without a matching translation Qt
    // returns the text as passed in.
    return QCoreApplication::translate("main", text);
}

// Shared by both registering functions, so "source" has the same name and help text in each tool.
QCommandLineOption sourceOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("source")}, tr(kSourceHelp), tr("values"));
}

// Names the environment variable that supplies a password left empty on the command line. Whatever
// is not "target" gets the variable of the source.
QString passwordVariable(const QString& option)
{
    return option == QLatin1String("target") ? QStringLiteral("VIREONIX_TARGET_DB_PASSWORD")
                                             : QStringLiteral("VIREONIX_SOURCE_DB_PASSWORD");
}

QString helpHint()
{
    return QStringLiteral(" Use --help to get more information.");
}

} // namespace

bool addMigrationOptions(QCommandLineParser& parser)
{
    // Lets "-patients" be read as the long option. In Qt's default mode a single dash introduces
    // short options, and since "p" takes a value, "-patients" would become "p" with the value
    // "atients".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    bool ok = parser.addOption(QCommandLineOption(QStringList{QStringLiteral("p"), QStringLiteral("patients")},
                                                  tr(kPatientsHelp), tr("patientID")));
    // The call stands to the left of "&& ok", so each option is registered even after an earlier
    // one was refused, for instance for a name already in use.
    ok = parser.addOption(QCommandLineOption(QStringList{QStringLiteral("pathprefix")}, tr(kPathPrefixHelp), tr("values")))
         && ok;
    ok = parser.addOption(sourceOption()) && ok;
    ok = parser.addOption(QCommandLineOption(QStringList{QStringLiteral("target")}, tr(kTargetHelp), tr("values"))) && ok;
    ok = parser.addOption(QCommandLineOption(QStringList{QStringLiteral("copy")}, tr(kCopyHelp))) && ok;
    ok = parser.addOption(QCommandLineOption(QStringList{QStringLiteral("move")}, tr(kMoveHelp))) && ok;
    return ok;
}

bool addSourceOption(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    return parser.addOption(sourceOption());
}

bool parseDatabaseOption(const QCommandLineParser& parser, const QString& option, DBConnectionArgs& args,
                         QString& error)
{
    // Reset first and filled only after the checks of a type have passed, so a refusal leaves
    // default arguments behind.
    args = DBConnectionArgs();
    QStringList parts = parser.value(option).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    // Blanks around a value are dropped before anything is checked, which includes those around a
    // password.
    for (QString& part : parts)
        part = part.trimmed();
    const QString type = parts.value(0).toLower();
    const QString countMessage = QStringLiteral("Not enough values specified for '") + option + QStringLiteral("'.") + helpHint();
    if (type == QLatin1String("firebird")) {
        // The number of parts has to match exactly; surplus values are refused with the same text
        // as missing ones.
        if (parts.size() != 2) {
            error = countMessage;
            return false;
        }
        const QFileInfo file(parts[1]);
        // Only a source file has to exist already. The extension test that follows applies to
        // source and target alike, in any letter case.
        if (option == QLatin1String("source") && !file.isFile()) {
            error = QStringLiteral("The '") + option
                    + QStringLiteral("' database file is not correctly specified, please make sure the specified "
                                     "database path contains also the filename.")
                    + helpHint();
            return false;
        }
        if (file.suffix().compare(QLatin1String("FDB"), Qt::CaseInsensitive) != 0) {
            error = QStringLiteral("The specified '") + option
                    + QStringLiteral("' database file seems not to be of type firebird (.FDB).") + helpHint();
            return false;
        }
        // A Firebird file is split in two: "/data/x.FDB" gives the host "/data/" and the database
        // name "x.FDB". intermediateDatabaseArgs() builds the same form, including the closing
        // slash.
        args.host = file.absolutePath() + QLatin1Char('/');
        args.databaseName = file.fileName();
        args.valid = !file.absolutePath().isEmpty();
        return true;
    }
    if (type == QLatin1String("sqlserver")) {
        // Six parts: the type, the ODBC object, the database, the user, the password and the
        // certificate flag. The last two may be empty but need their separators.
        if (parts.size() != 6) {
            error = countMessage;
            return false;
        }
        args.host = parts[1];
        args.databaseName = parts[2];
        args.user = parts[3];
        // Taking the password from the environment keeps it off the command line. An unset
        // variable yields an empty password, not an error.
        args.password = parts[4].isEmpty() ? qEnvironmentVariable(passwordVariable(option).toLatin1().constData())
                                           : parts[4];
        // Just "true", in any letter case, switches this on; an empty or different value means
        // false.
        args.trustServerCertificate = parts[5].compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        args.valid = !args.host.isEmpty();
        return true;
    }
    if (type == QLatin1String("mysql")) {
        if (parts.size() != 6) {
            error = countMessage;
            return false;
        }
        // QHostAddress parses numeric IPv4 and IPv6 addresses and resolves no names, so
        // "localhost" is refused here.
        if (QHostAddress(parts[1]).isNull()) {
            error = QStringLiteral("The specified '") + option + QStringLiteral("' database ip seems not to be valid.")
                    + helpHint();
            return false;
        }
        bool numeric = false;
        // The number itself is not used: the conversion only tests the text, and the port is
        // passed on as text.
        parts[2].toInt(&numeric, 10);
        if (!numeric) {
            error = QStringLiteral("The specified '") + option + QStringLiteral("' database port seems not to be valid.")
                    + helpHint();
            return false;
        }
        args.host = parts[1];
        args.port = parts[2];
        args.databaseName = parts[3];
        args.user = parts[4];
        args.password = parts[5].isEmpty() ? qEnvironmentVariable(passwordVariable(option).toLatin1().constData())
                                           : parts[5];
        args.valid = !args.host.isEmpty();
        return true;
    }
    error = QStringLiteral("The first value of parameter '") + option
            + QStringLiteral("' must be the data-base type. Allowed values are: \"firebird\", \"sqlserver\" or "
                             "\"mysql\".")
            + helpHint();
    return false;
}

bool parseSourceOption(const QCommandLineParser& parser, DBConnectionArgs& args, QString& error)
{
    args = DBConnectionArgs();
    // A missing option and an option with an empty value get different texts, so both are tested
    // before the value is split.
    if (!parser.isSet(QStringLiteral("source"))) {
        error = QStringLiteral("Parameter 'source' is obligatory.") + helpHint();
        return false;
    }
    if (parser.value(QStringLiteral("source")).isEmpty()) {
        error = QStringLiteral("Parameter 'source' needs at least two values.") + helpHint();
        return false;
    }
    return parseDatabaseOption(parser, QStringLiteral("source"), args, error);
}

bool parseMigrationOptions(const QCommandLineParser& parser, MigrationParameters& parameters, QString& error,
                           bool targetRequired)
{
    // Starts from default parameters, so nothing of an earlier parse survives. The first failed
    // check decides the text: first whether options are present, then whether they contradict each
    // other, then their values.
    parameters = MigrationParameters();
    // Returns false itself, so a check can refuse in a single return statement.
    auto fail = [&error](const QString& text) {
        error = text + helpHint();
        return false;
    };
    if (!parser.isSet(QStringLiteral("patients")))
        return fail(QStringLiteral("Parameter 'patients' needs to be set."));
    if (!parser.isSet(QStringLiteral("source")))
        return fail(QStringLiteral("Parameter 'source' is obligatory."));
    // When the caller needs no target, a given one is neither checked nor read, and
    // parameters.target keeps its defaults.
    if (targetRequired && !parser.isSet(QStringLiteral("target")))
        return fail(QStringLiteral("Parameter target is an obligatory parameter."));
    const bool copy = parser.isSet(QStringLiteral("copy"));
    const bool move = parser.isSet(QStringLiteral("move"));
    // One of the two has to be named; there is no silent default, because a move removes data from
    // the source.
    if (!copy && !move)
        return fail(QStringLiteral("Either parameter 'copy' or parameter 'move' is expected."));
    if (copy && move)
        return fail(QStringLiteral("Parameter 'copy' and parameter 'move' cannot be used at the same time."));
    const QString patients = parser.value(QStringLiteral("patients"));
    if (patients.isEmpty())
        return fail(QStringLiteral("Parameter 'patients' needs at least one value: \"all\", or a valid patientID."));
    if (parser.value(QStringLiteral("source")).isEmpty())
        return fail(QStringLiteral("Parameter 'source' needs at least two values."));
    if (targetRequired && parser.value(QStringLiteral("target")).isEmpty())
        return fail(QStringLiteral("Parameter target needs at least two values."));
    // "all", in any letter case, leaves patientID at its default. Anything else has to be a
    // decimal integer: "12" selects patient 12, while "12a" is refused.
    if (patients.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
        bool numeric = false;
        const int id = patients.toInt(&numeric, 10);
        if (!numeric)
            return fail(QStringLiteral("Since parameter 'patients' was not set to \"all\" it needs to give a "
                                       "<patientID> (integer)."));
        parameters.patientID = id;
    }
    // Returned directly and not through fail(), because these texts already end with the help
    // hint.
    if (!parseDatabaseOption(parser, QStringLiteral("source"), parameters.source, error))
        return false;
    if (targetRequired && !parseDatabaseOption(parser, QStringLiteral("target"), parameters.target, error))
        return false;
    parameters.replacePathPrefix = parser.isSet(QStringLiteral("pathprefix"));
    if (parameters.replacePathPrefix) {
        const QStringList parts = parser.value(QStringLiteral("pathprefix")).split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parser.value(QStringLiteral("pathprefix")).isEmpty() || parts.size() != 2)
            return fail(QStringLiteral("Parameter 'pathprefix' needs two values: <sourceprefix> and <targetprefix>."));
        parameters.sourcePathPrefix = QFileInfo(parts[0].trimmed()).absolutePath();
        parameters.targetPathPrefix = QFileInfo(parts[1].trimmed()).absolutePath();
    }
    // Only the move flag is stored. Since exactly one of the two options is set at this point,
    // false means copy.
    parameters.move = move;
    return true;
}
