/*
 * Checks how command-line options become a MigrationParameters record, or a refusal with an exact
 * message. The parse helper builds a new QCommandLineParser for each call, registers the options,
 * lets Qt split the arguments and then hands the parser to parseMigrationOptions. The fixture
 * supplies a source file that exists, because a Firebird source has to be present while a target
 * need not be. The remaining tests cover the source option on its own and the help text.
 */
#include <migrationcore/MigrationOptions.h>

#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The expected messages are written without this ending, and the comparisons add it, so each
// refusal has to end with it exactly once.
const QString kHint = QStringLiteral(" Use --help to get more information.");

struct Parsed {
    bool ok = false;
    QString error;
    MigrationParameters parameters;
};

// Returns the outcome instead of asserting, so that the same helper serves accepted and refused
// input. With targetRequired set to false, the target option is not evaluated.
Parsed parse(QStringList arguments, bool targetRequired = true)
{
    QCommandLineParser parser;
    EXPECT_TRUE(addMigrationOptions(parser));
    // QCommandLineParser takes the first entry for the program name and skips it; without this
    // line the first option would be lost.
    arguments.prepend(QStringLiteral("Schemashift"));
    Parsed out;
    // Qt's own errors, such as an unknown option, get a prefix, so they can never be mistaken for
    // a message of parseMigrationOptions.
    if (!parser.parse(arguments)) {
        out.error = QStringLiteral("parser: ") + parser.errorText();
        return out;
    }
    out.ok = parseMigrationOptions(parser, out.parameters, out.error, targetRequired);
    return out;
}

class MigrationOptionsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString source; // an existing file in a folder of its own

    void SetUp() override
    {
        // The folder has to be made before the file is opened, since QFile creates files but not
        // folders. Opening for writing is enough to create the file; it stays empty, as only its
        // existence matters here.
        source = dir.filePath(QStringLiteral("db/a.fdb"));
        QDir().mkpath(dir.filePath(QStringLiteral("db")));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The mixed case is deliberate input: the database type has to be recognised whatever its
    // case.
    QString fb() const { return QStringLiteral("FireBird;") + source; }
};

} // namespace

// The refusals in the order the options are checked, each with its message.
TEST_F(MigrationOptionsTest, RefusalsComeInTheirOrderWithTheirTexts)
{
    // The folder "new" is never created, which shows along the way that a target path is not
    // looked up on disk.
    const QString target = QStringLiteral("firebird;") + dir.filePath(QStringLiteral("new/b.FDB"));
    struct Case {
        QStringList arguments;
        QString message;
    };
    // Where several things are missing, the message shows which check comes first. The first case
    // lacks both patients and target and is told about patients; the second lacks source and
    // target and is told about source; only the third, with both of those given, hears about the
    // target.
    const Case cases[] = {
        {{"-source", fb(), "-copy"}, "Parameter 'patients' needs to be set."},
        {{"-p", "all", "-copy"}, "Parameter 'source' is obligatory."},
        {{"-p", "all", "-source", fb(), "-copy"}, "Parameter target is an obligatory parameter."},
        {{"-p", "all", "-source", fb(), "-target", target}, "Either parameter 'copy' or parameter 'move' is expected."},
        {{"-p", "all", "-source", fb(), "-target", target, "-copy", "--move"},
         "Parameter 'copy' and parameter 'move' cannot be used at the same time."},
        {{"-patients", "", "-source", fb(), "-target", target, "-copy"},
         "Parameter 'patients' needs at least one value: \"all\", or a valid patientID."},
        {{"-p", "all", "-source", "", "-target", target, "-copy"}, "Parameter 'source' needs at least two values."},
        {{"-p", "all", "-source", fb(), "-target", "", "-copy"}, "Parameter target needs at least two values."},
        {{"-p", "12x", "-source", fb(), "-target", target, "-copy"},
         "Since parameter 'patients' was not set to \"all\" it needs to give a <patientID> (integer)."},
        {{"-p", "all", "-source", "oracle;x", "-target", target, "-copy"},
         "The first value of parameter 'source' must be the data-base type. Allowed values are: \"firebird\", "
         "\"sqlserver\" or \"mysql\"."},
        {{"-p", "all", "-source", fb() + ";extra", "-target", target, "-copy"},
         "Not enough values specified for 'source'."},
        {{"-p", "all", "-source", "firebird;" + dir.filePath("db/missing.fdb"), "-target", target, "-copy"},
         "The 'source' database file is not correctly specified, please make sure the specified database path "
         "contains also the filename."},
        {{"-p", "all", "-source", fb(), "-target", "firebird;" + dir.filePath("new/b.gdb"), "-copy"},
         "The specified 'target' database file seems not to be of type firebird (.FDB)."},
        {{"-p", "all", "-source", fb(), "-target", "mysql;db.example;3306;vx;user;pw", "-copy"},
         "The specified 'target' database ip seems not to be valid."},
        {{"-p", "all", "-source", fb(), "-target", "mysql;10.0.0.1;port;vx;user;pw", "-copy"},
         "The specified 'target' database port seems not to be valid."},
        {{"-p", "all", "-source", fb(), "-target", "mysql;10.0.0.1;3306;vx;user", "-copy"},
         "Not enough values specified for 'target'."},
        {{"-p", "all", "-source", fb(), "-target", target, "-copy", "-pathprefix", "/old"},
         "Parameter 'pathprefix' needs two values: <sourceprefix> and <targetprefix>."},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.ok) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.error, c.message + kHint) << c.arguments.join(' ').toStdString();
    }
}

// What the accepted descriptions fill in.
TEST_F(MigrationOptionsTest, DescriptionsFillTheRecord)
{
    // Set before parsing, because the password is looked up while the options are read. The
    // environment belongs to the whole process, so the variable is removed again once both
    // password cases are done.
    qputenv("VIREONIX_TARGET_DB_PASSWORD", "from-environment");
    Parsed p = parse({"--patients", "ALL", "-source", fb(), "-target",
                      " mysql ; 10.0.0.7 ; 3310 ; vireonix ; clinic ;  ", "-move", "-pathprefix", "/eeg/cache;/new/cache/"});
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    // -1 stands for all patients, whether written as "all" in any case or as the number itself, as
    // the next call does.
    EXPECT_EQ(p.parameters.patientID, -1);
    // A Firebird path is divided into the folder, with its closing slash, as host and the file
    // name as databaseName.
    EXPECT_EQ(p.parameters.source.host, dir.filePath(QStringLiteral("db")) + QLatin1Char('/'));
    EXPECT_EQ(p.parameters.source.databaseName, QStringLiteral("a.fdb"));
    EXPECT_TRUE(p.parameters.source.isFirebird());
    EXPECT_EQ(p.parameters.target.host, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(p.parameters.target.port, QStringLiteral("3310"));
    EXPECT_EQ(p.parameters.target.databaseName, QStringLiteral("vireonix"));
    EXPECT_EQ(p.parameters.target.user, QStringLiteral("clinic"));
    EXPECT_EQ(p.parameters.target.password, QStringLiteral("from-environment")); // empty position
    EXPECT_TRUE(p.parameters.move);
    EXPECT_TRUE(p.parameters.replacePathPrefix);
    // From "/eeg/cache;/new/cache/" the source prefix loses its last folder, while the target
    // prefix loses only the closing slash.
    EXPECT_EQ(p.parameters.sourcePathPrefix, QStringLiteral("/eeg"));
    EXPECT_EQ(p.parameters.targetPathPrefix, QStringLiteral("/new/cache"));

    // The SQL Server form has no port; its last value is the certificate switch, read here in
    // capitals. The variable is still set at this point, so the password shows that a written
    // value wins over the environment.
    p = parse({"-p", "-1", "-source", fb(), "-target", "sqlserver;VxSource;vireonix;sa;written;TRUE", "-copy"});
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.parameters.patientID, -1);
    EXPECT_EQ(p.parameters.target.host, QStringLiteral("VxSource"));
    EXPECT_EQ(p.parameters.target.password, QStringLiteral("written")); // a written one counts
    EXPECT_TRUE(p.parameters.target.trustServerCertificate);
    EXPECT_FALSE(p.parameters.move);
    EXPECT_FALSE(p.parameters.replacePathPrefix);
    qunsetenv("VIREONIX_TARGET_DB_PASSWORD");

    // A target file need not exist; without a required target the option is not read.
    p = parse({"-p", "12", "-source", fb(), "-target", "firebird;" + dir.filePath("new/b.FDB"), "-copy"});
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.parameters.patientID, 12);
    EXPECT_EQ(p.parameters.target.databaseName, QStringLiteral("b.FDB"));
    p = parse({"-p", "12", "-source", fb(), "-target", "nonsense", "-copy"}, false);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    // The word "nonsense" would be refused as a target description; the record instead keeps its
    // default and is marked as not valid.
    EXPECT_FALSE(p.parameters.target.valid);

    // The source option alone.
    QCommandLineParser parser;
    ASSERT_TRUE(addSourceOption(parser));
    DBConnectionArgs args;
    QString error;
    // Qt accepts a command line without options, so the missing source is left for
    // parseSourceOption to report.
    ASSERT_TRUE(parser.parse({QStringLiteral("Storekeeper")}));
    EXPECT_FALSE(parseSourceOption(parser, args, error));
    EXPECT_EQ(error, QStringLiteral("Parameter 'source' is obligatory.") + kHint);
    QCommandLineParser second;
    ASSERT_TRUE(addSourceOption(second));
    ASSERT_TRUE(second.parse({QStringLiteral("Storekeeper"), QStringLiteral("-source"), fb()}));
    EXPECT_TRUE(parseSourceOption(second, args, error)) << error.toStdString();
    EXPECT_EQ(args.databaseName, QStringLiteral("a.fdb"));
}

// The help texts, byte for byte.
TEST_F(MigrationOptionsTest, HelpTextsAsGiven)
{
    QCommandLineParser parser;
    ASSERT_TRUE(addMigrationOptions(parser));
    const QString help = parser.helpText();
    // Each entry is a piece of a single output line, because Qt wraps long descriptions. Blanks at
    // the start and end of an entry belong to the comparison.
    for (const char* line : {"  -p, --patients <patientID>", "Transfer of a specific patient identified",
                             "prefix) of stored links to EEG files ", "  --source <values>",
                             " -source \"mysql;<serverip>;<serverport>; ", " <trustServerCertificate>\"",
                             "Data get copied from source to target", " data moved gets removed from source"})
        EXPECT_TRUE(help.contains(QLatin1String(line))) << line << "\n" << help.toStdString();
}
