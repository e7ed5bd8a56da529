/*
 * Builds the 2.1 schema on Firebird, SQL Server or MySQL and fills in its default rows.
 * createDatabaseLayout runs createLayoutTables_2_1 and then writes the version table. Apart from
 * that table, an add operation goes through addTable, which probes for the table and, if it is
 * absent, calls the create form of the current dialect; createTable then sends the statements that
 * LayoutTables builds from a definition. Statements and inserts pass through execute and
 * insertRow, where statementHook can stand in for the connection. init has to run first, because
 * these steps work on the stored connector, and the first failing step ends the run.
 */
#include <databasecreator/DatabaseLayoutCreator_2_1.h>

#include "LayoutTables.h"

#include <applicationpath/ApplicationPath.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QMap>
#include <QSqlQuery>

using vx::layout::Dialect;
using vx::layout::TableDefinition;

namespace {

const char* const kTableMessage =
    "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create database table '";

QString tableMessage(const char* name)
{
    return QLatin1String(kTableMessage) + QLatin1String(name) + QStringLiteral("'.");
}

struct MarkerTypeRow
{
    const char* name;
    // Three comma-separated numbers kept as text. The color column is VARCHAR(15), and an entry
    // such as 172,212,119 takes 11 characters.
    const char* color;
};

// The default marker types in their order; layout 2.1 writes the first seven.
const MarkerTypeRow kMarkerTypes[] = {
    {"Seizure-rhythmic", "210,0,0"},           {"Seizure-rhythmic +", "255,50,0"},
    {"Seizure-tonic", "150,0,27"},             {"Seizure-Vireonix", "210,0,0"},
    {"Pattern-Rhythmic-Delta-SW", "219,81,251"}, {"Pattern-Rhythmic-Alpha", "172,212,119"},
    {"Pattern-Rhythmic-Theta", "251,171,81"},  {"Sleep-nocturnal", "64,0,191"},
    {"Sleep-daytime", "255,255,0"},            {"Sleep-backup", "64,0,191"},
};

} // namespace

// addVireonixDBVersionTable stores this text, so it has to fit the VARCHAR(10) declared there.
QString DatabaseLayoutCreator_2_1::getSchemaVersion()
{
    return QStringLiteral("2.1");
}

// Keeps the pointer without opening or testing anything, so true says nothing about the state of
// the connection. conn has to be non-null and stay valid while the layout methods are in use.
bool DatabaseLayoutCreator_2_1::init(DatabaseConn* conn)
{
    connector = conn;
    return true;
}

// Firebird is tested first and would win if both flags were set; a connection with neither flag
// counts as MySQL.
Dialect DatabaseLayoutCreator_2_1::dialect() const
{
    if (connector->isFirebird)
        return Dialect::Firebird;
    if (connector->isSqlServer)
        return Dialect::SqlServer;
    return Dialect::MySql;
}

// Runs one statement and returns true on success. query belongs to the caller because addTable and
// writeMontagesToDatabase read rows from it afterwards, so a hook has to leave its result there
// too.
bool DatabaseLayoutCreator_2_1::execute(const QString& statement, QSqlQuery& query, QString& error)
{
    if (statementHook)
        return statementHook->execute(*connector, statement, query, error);
    return connector->executeSelectQuery(statement, query, error);
}

// fields and values are matched by position, so both lists need the same length and order. Callers
// leave out the key column where the database numbers the rows itself.
bool DatabaseLayoutCreator_2_1::insertRow(const QString& table, const QList<QString>& fields,
                                          const QList<QVariant>& values, QString& error)
{
    if (statementHook)
        return statementHook->insert(*connector, table, fields, values, error);
    // Needed as an argument of executeInsertQuery, but its value is not passed on, which is why
    // writeMontagesToDatabase counts its row numbers itself.
    int key = 0;
    return connector->executeInsertQuery(table, false, QString(), fields, values, key, error);
}

int DatabaseLayoutCreator_2_1::createDatabaseLayout(QString& error)
{
    if (createLayoutTables_2_1(error) != 0)
        return -1;
    // Comes after the tables and default rows, so a run that stops earlier has not written its
    // version.
    if (addVireonixDBVersionTable() != 0) {
        error = tableMessage("vireonix_DBVersion");
        return -1;
    }
    return 0;
}

// Creates everything of layout 2.1 except the version table, which is left to the caller so that
// layout 2.2 can add its own tables in between. On failure it returns -1 at once with error set,
// and the tables made up to then stay.
int DatabaseLayoutCreator_2_1::createLayoutTables_2_1(QString& error)
{
    // Pairs an add operation with the name used in its error message. The name is not used to
    // probe for or create a table; that one comes from the definition in LayoutTables.
    struct Step
    {
        int (DatabaseLayoutCreator_2_1::*operation)();
        const char* name;
    };
    // No definition declares a foreign key, so the database does not force this order among the
    // tables. The default montages below need the tables of montages, references, signal types and
    // chains, so those four have to be done by then.
    const Step steps[] = {
        {&DatabaseLayoutCreator_2_1::addVireonixGlobalSettingsTable, "vireonix_globalSettings"},
        {&DatabaseLayoutCreator_2_1::addVireonixTreatingPhysiciansTable, "addVireonixTreatingPhysicians"},
        {&DatabaseLayoutCreator_2_1::addVireonixPatientsTable, "vireonix_patients"},
        {&DatabaseLayoutCreator_2_1::addVireonixImplantsTable, "vireonix_implants"},
        {&DatabaseLayoutCreator_2_1::addVireonixFileAssociationsTable, "vireonix_fileassociations"},
        {&DatabaseLayoutCreator_2_1::addVireonixSystemReportFilesTable, "vireonix_systemreportfiles"},
        {&DatabaseLayoutCreator_2_1::addVireonixReportsTable, "vireonix_Reports"},
        {&DatabaseLayoutCreator_2_1::addVireonixMarkersTable, "vireonix_markers"},
        {&DatabaseLayoutCreator_2_1::addVireonixMarkerTypesTable, "vireonix_markertypes"},
        {&DatabaseLayoutCreator_2_1::addVireonixEEGImageInfosTable, "vireonix_EEGImageInfos"},
        {&DatabaseLayoutCreator_2_1::addVireonixEEGImagesTable, "vireonix_EEGImages"},
        {&DatabaseLayoutCreator_2_1::addVireonixSpectrogramImagesTable, "vireonix_spectrogramImages"},
        {&DatabaseLayoutCreator_2_1::addVireonixSessionsWorkedUpTable, "vireonix_SessionsWorkedUp"},
        {&DatabaseLayoutCreator_2_1::addVireonixACNSMarkersTable, "vireonix_AcnsMarkers"},
        {&DatabaseLayoutCreator_2_1::addVireonixTimeSeriesMetaDataTable, "vireonix_TimeSeriesMetaData"},
        {&DatabaseLayoutCreator_2_1::addVireonixAEEGResultsTable, "vireonix_addAEEGResultsTable"},
        {&DatabaseLayoutCreator_2_1::addVireonixFreqtrendTable, "vireonix_freqtrend"},
        {&DatabaseLayoutCreator_2_1::addVireonixMontagesTable, "vireonix_Montages"},
        {&DatabaseLayoutCreator_2_1::addVireonixMontageChainsTable, "vireonix_MontageChains"},
        {&DatabaseLayoutCreator_2_1::addVireonixMontageReferencesTable, "vireonix_MontageReferences"},
        {&DatabaseLayoutCreator_2_1::addVireonixSignalTypesTable, "vireonix_SignalTypes"},
    };
    for (const Step& step : steps) {
        if ((this->*step.operation)() != 0) {
            error = tableMessage(step.name);
            if (step.operation == &DatabaseLayoutCreator_2_1::addVireonixSpectrogramImagesTable)
                qCritical().noquote() << error;
            return -1;
        }
    }
    if (addVireonixTransactionLogTable() != 0) {
        error = QStringLiteral("DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create the "
                               "table 'vireonix_transactionLog'.");
        return -1;
    }
    if (!addDefaultMontageEntries()) {
        error = QStringLiteral(
            "DatabaseLayoutCreator_2_1::createVireonixDatabaseLayout: unable to create default montages.");
        return -1;
    }
    return 0;
}

// Returns 0 when the table exists or was made, and -1 when the probe or the create form failed.
// Only the name is looked up: an existing table keeps its columns even if the definition has
// changed. Of the three callables, just the one for the current dialect runs, and only if the
// table is missing. probeError and probeFailed may be null.
int DatabaseLayoutCreator_2_1::addTable(const TableDefinition& table, const std::function<int()>& firebird,
                                        const std::function<int()>& sqlServer, const std::function<int()>& mySql,
                                        QString* probeError, bool* probeFailed)
{
    const Dialect d = dialect();
    QSqlQuery query(connector->database);
    QString error;
    if (!execute(vx::layout::existsProbe(table, d), query, error)) {
        // probeFailed is needed besides the text, because -1 alone does not tell a failed probe
        // from a failed create form.
        if (probeError)
            *probeError = error;
        if (probeFailed)
            *probeFailed = true;
        return -1;
    }
    if (query.next())
        return 0;
    switch (d) {
    case Dialect::Firebird: return firebird();
    case Dialect::SqlServer: return sqlServer();
    case Dialect::MySql: break;
    }
    return mySql();
}

// Sends the statements in the order tableStatements gives them, because later ones refer to the
// table made by the first. It stops at the first failure without undoing the earlier ones. error
// may be null, and stays untouched on success.
int DatabaseLayoutCreator_2_1::createTable(const TableDefinition& table, Dialect d, QString* error)
{
    QSqlQuery query(connector->database);
    QString text;
    const QStringList statements = vx::layout::tableStatements(table, d);
    for (const QString& statement : statements) {
        if (!execute(statement, query, text)) {
            if (error)
                *error = text;
            return -1;
        }
    }
    return 0;
}

// The add operation and the three dialect forms of a table without extra behaviour.
#define VX_DEFINE_TABLE_GROUP(Class, Word, definition)                                             \
    int Class::addVireonix##Word##Table()                                                          \
    {                                                                                              \
        return addTable(                                                                           \
            definition(), [this] { return createVireonix##Word##Firebird(); },                     \
            [this] { return createVireonix##Word##SQLServer(); },                                  \
            [this] { return createVireonix##Word##MySQL(); });                                     \
    }                                                                                              \
    int Class::createVireonix##Word##Firebird() { return createTable(definition(), Dialect::Firebird); } \
    int Class::createVireonix##Word##SQLServer() { return createTable(definition(), Dialect::SqlServer); } \
    int Class::createVireonix##Word##MySQL() { return createTable(definition(), Dialect::MySql); }

// Expands to four members, here addVireonixPatientsTable and createVireonixPatients with the
// endings Firebird, SQLServer and MySQL, so the class has to declare all four for each line. The
// add operation probes with the definition given here, but the table is made by whichever create
// form the call reaches. Where those forms are virtual, a derived class can replace them alone, as
// long as its definition keeps the same table name.
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Patients, vx::layout::patientsTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Implants, vx::layout::implantsTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, FileAssociations, vx::layout::fileAssociationsTable_2_1)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, SystemReportFiles, vx::layout::systemReportFilesTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Reports, vx::layout::reportsTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, TreatingPhysicians, vx::layout::treatingPhysiciansTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Markers, vx::layout::markersTable_2_1)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, EEGImageInfos, vx::layout::eegImageInfosTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, EEGImages, vx::layout::eegImagesTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, SessionsWorkedUp, vx::layout::sessionsWorkedUpTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Montages, vx::layout::montagesTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, MontageChains, vx::layout::montageChainsTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, MontageReferences, vx::layout::montageReferencesTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, SignalTypes, vx::layout::signalTypesTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, TimeSeriesMetaData, vx::layout::timeSeriesMetaDataTable_2_1)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, ACNSMarkers, vx::layout::acnsMarkersTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, AEEGResults, vx::layout::aeegResultsTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, Freqtrend, vx::layout::freqtrendTable)
VX_DEFINE_TABLE_GROUP(DatabaseLayoutCreator_2_1, TransactionLog, vx::layout::transactionLogTable)

// Global settings and marker types: the default rows follow the statements, also when a
// statement failed; 0 only when both succeeded.

int DatabaseLayoutCreator_2_1::addVireonixGlobalSettingsTable()
{
    // Written out because the create forms also insert rows. addTable skips them for an existing
    // table, so settings already stored are not written a second time.
    return addTable(
        vx::layout::globalSettingsTable(), [this] { return createVireonixGlobalSettingsFirebird(); },
        [this] { return createVireonixGlobalSettingsSQLServer(); },
        [this] { return createVireonixGlobalSettingsMySQL(); });
}

int DatabaseLayoutCreator_2_1::createVireonixGlobalSettingsFirebird()
{
    // Both results are taken before they are combined; calling the two inside one && expression
    // would skip the inserts after a failed statement. With created -1 and defaults 0 the method
    // returns -1.
    const int created = createTable(vx::layout::globalSettingsTable(), Dialect::Firebird);
    const int defaults = addDefaultGlobalSettingsEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

int DatabaseLayoutCreator_2_1::createVireonixGlobalSettingsSQLServer()
{
    const int created = createTable(vx::layout::globalSettingsTable(), Dialect::SqlServer);
    const int defaults = addDefaultGlobalSettingsEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

int DatabaseLayoutCreator_2_1::createVireonixGlobalSettingsMySQL()
{
    const int created = createTable(vx::layout::globalSettingsTable(), Dialect::MySql);
    const int defaults = addDefaultGlobalSettingsEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

// Inserts two rows and leaves settingID to the database. The values go in as encryptStoredPassword
// returns them, so code that reads them has to reverse that. Both keys have 14 characters, within
// the VARCHAR(20) of settingKey.
int DatabaseLayoutCreator_2_1::addDefaultGlobalSettingsEntries()
{
    const QList<QString> fields{QStringLiteral("settingKey"), QStringLiteral("settingValue")};
    QString error;
    if (!insertRow(QStringLiteral("vireonix_globalSettings"), fields,
                   {QStringLiteral("ViewerUserName"), encryptStoredPassword(QStringLiteral("VireonixViewer"))}, error))
        return -1;
    if (!insertRow(QStringLiteral("vireonix_globalSettings"), fields,
                   {QStringLiteral("ServerUserName"), encryptStoredPassword(QStringLiteral("VireonixServer"))}, error))
        return -1;
    return 0;
}

int DatabaseLayoutCreator_2_1::addVireonixMarkerTypesTable()
{
    return addTable(
        vx::layout::markerTypesTable(), [this] { return createVireonixMarkerTypesFirebird(); },
        [this] { return createVireonixMarkerTypesSQLServer(); }, [this] { return createVireonixMarkerTypesMySQL(); });
}

int DatabaseLayoutCreator_2_1::createVireonixMarkerTypesFirebird()
{
    const int created = createTable(vx::layout::markerTypesTable(), Dialect::Firebird);
    // The number of rows depends on which addDefaultMarkerTypeEntries is reached; layout 2.2 has
    // its own, which writes ten.
    const int defaults = addDefaultMarkerTypeEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

int DatabaseLayoutCreator_2_1::createVireonixMarkerTypesSQLServer()
{
    const int created = createTable(vx::layout::markerTypesTable(), Dialect::SqlServer);
    const int defaults = addDefaultMarkerTypeEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

int DatabaseLayoutCreator_2_1::createVireonixMarkerTypesMySQL()
{
    const int created = createTable(vx::layout::markerTypesTable(), Dialect::MySql);
    const int defaults = addDefaultMarkerTypeEntries();
    return created == 0 && defaults == 0 ? 0 : -1;
}

// Writes the first count rows of kMarkerTypes; count has to lie between 0 and the ten rows of the
// array. In a new table the keys follow the array order, so Seizure-rhythmic gets 1 and
// Pattern-Rhythmic-Theta gets 7. A row put in the middle of the array would shift the keys of the
// types after it.
int DatabaseLayoutCreator_2_1::insertMarkerTypes(int count)
{
    const QList<QString> fields{QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                QStringLiteral("color"), QStringLiteral("selectionType")};
    QString error;
    for (int i = 0; i < count; ++i) {
        const QList<QVariant> values{QString::fromLatin1(kMarkerTypes[i].name), 1,
                                     QString::fromLatin1(kMarkerTypes[i].color), QStringLiteral("allChannels")};
        if (!insertRow(QStringLiteral("vireonix_markerTypes"), fields, values, error))
            return -1;
    }
    return 0;
}

int DatabaseLayoutCreator_2_1::addDefaultMarkerTypeEntries()
{
    // Stops after Pattern-Rhythmic-Theta and leaves out the three Sleep rows that close the array.
    return insertMarkerTypes(7);
}

// Spectrogram images: failures are logged with the driver's text.

int DatabaseLayoutCreator_2_1::addVireonixSpectrogramImagesTable()
{
    QString probeError;
    bool probeFailed = false;
    const int result = addTable(
        vx::layout::spectrogramImagesTable(), [this] { return createVireonixSpectrogramImagesFirebird(); },
        [this] { return createVireonixSpectrogramImagesSQLServer(); },
        [this] { return createVireonixSpectrogramImagesMySQL(); }, &probeError, &probeFailed);
    // Covers the probe alone. A failure while creating is logged by the create form itself, so its
    // text is not repeated here.
    if (probeFailed)
        qCritical().noquote() << "DatabaseLayoutCreator_2_1::addVireonixSpectrogramImagesTable() - asking for table "
                                 "existing failed. Error message from DB: " + probeError;
    return result;
}

// Passes an error string to createTable, unlike the plain tables, so that the driver text can be
// logged before the result shrinks to -1.
int DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesFirebird()
{
    QString error;
    if (createTable(vx::layout::spectrogramImagesTable(), Dialect::Firebird, &error) == 0)
        return 0;
    qCritical().noquote() << "DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesFirebird() - a query failed "
                             "when creating tables. Last Error Message from DB: " + error;
    return -1;
}

int DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesSQLServer()
{
    QString error;
    if (createTable(vx::layout::spectrogramImagesTable(), Dialect::SqlServer, &error) == 0)
        return 0;
    qCritical().noquote() << "DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesSQLServer() - a query "
                             "failed when creating tables. Last Error Message from DB: " + error;
    return -1;
}

int DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesMySQL()
{
    QString error;
    if (createTable(vx::layout::spectrogramImagesTable(), Dialect::MySql, &error) == 0)
        return 0;
    qCritical().noquote() << "DatabaseLayoutCreator_2_1::createVireonixSpectrogramImagesMySQL() - a query failed "
                             "when creating tables. Last Error Message from DB: " + error;
    return -1;
}

// Has its own probe instead of addTable: a successful SELECT shows that the table exists, and a
// failed one is taken to mean that it is missing. An existing table is left alone, including the
// version it holds. One CREATE statement serves all dialects because versionid has no automatic
// numbering.
int DatabaseLayoutCreator_2_1::addVireonixDBVersionTable()
{
    QSqlQuery query(connector->database);
    QString error;
    if (execute(QStringLiteral("SELECT * FROM vireonix_dbVersion"), query, error))
        return 0;
    if (!execute(QStringLiteral("CREATE TABLE vireonix_dbVersion (versionid INTEGER PRIMARY KEY, version VARCHAR(10))"),
                 query, error))
        return -1;
    // The key is given as 1, since nothing in this table would supply it. For a derived layout its
    // own version is stored only if getSchemaVersion is virtual.
    if (!insertRow(QStringLiteral("vireonix_dbVersion"), {QStringLiteral("versionid"), QStringLiteral("version")},
                   {1, getSchemaVersion()}, error)) {
        qCritical().noquote() << "Insert query failed. " + error;
        return -1;
    }
    return 0;
}

// A montage file that is missing or unreadable fails the whole layout, unless the montage table
// already holds rows; then the file is not opened.
bool DatabaseLayoutCreator_2_1::addDefaultMontageEntries()
{
    const QString path = resolveApplicationPath(QStringLiteral("/Resources/")) + QStringLiteral("VireonixDefaultMontages.xml");
    if (!writeMontagesToDatabase(path)) {
        qCritical().noquote() << "DatabaseLayoutCreator_2_1::addDefaultMontageEntries - Function "
                                 "writeMontagesToDatabase() returned with error.";
        return false;
    }
    return true;
}

// Loads the default montages from XML. Chains refer to montages, references and signal types by
// number, and since insertRow hands back no key, the method counts the rows itself. This holds
// only if the database numbers each of these tables from 1 without gaps, as a newly made table
// does in the three dialects. A failed insert ends the load with false, and rows already written
// are not removed here.
bool DatabaseLayoutCreator_2_1::writeMontagesToDatabase(QString montageFilePath)
{
    QSqlQuery query(connector->database);
    QString error;
    if (!execute(QStringLiteral("SELECT * FROM vireonix_montages"), query, error))
        return false;
    if (query.next())
        return true; // defaults go only into an empty montage table

    QFile file(montageFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(&file, false))
        return false;
    file.close();

    // These follow the keys the database assigns, so they run on across montages: if the first
    // montage has two references, the first reference of the second montage gets number 3.
    int montageCount = 0;
    int referenceCount = 0;
    int signalTypeCount = 0;
    // Zero-based value for montageOrder, while montageCount is the one-based key: the first
    // montage has order 0 and ID 1.
    int position = 0;
    // Each child element of the root is read as a montage, whatever its tag; text and comments in
    // between do not use up a position.
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement montage = node.toElement();
        const int p = position++;
        if (!insertRow(QStringLiteral("vireonix_montages"),
                       {QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"), QStringLiteral("montageName"),
                        QStringLiteral("montageDescription"), QStringLiteral("montageEnabled")},
                       {QString::number(p), 0, montage.attribute(QStringLiteral("name")).trimmed(),
                        montage.attribute(QStringLiteral("description")).trimmed(), 1},
                       error))
            return false;
        const QString m = QString::number(++montageCount);

        // Both maps start empty for each montage, so a name resolves only to a row of its own
        // montage.
        QMap<QString, int> references;  // name -> reference number
        QMap<QString, int> signalTypes; // upper-case name -> signal-type number
        // A missing section gives a null element and the loops over it do not run; such a montage
        // still has its own row.
        const QDomElement groups = montage.firstChildElement(QStringLiteral("MontageGroups"));
        const QDomElement types = montage.firstChildElement(QStringLiteral("ElectrodeTypes"));

        bool hasAverageReference = false;
        for (QDomElement e = groups.firstChildElement(QStringLiteral("AverageReference")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("AverageReference"))) {
            // Once set, whatever the name of the reference, the group loop below adds no
            // single-electrode references.
            hasAverageReference = true;
            const QString name = e.attribute(QStringLiteral("name")).trimmed();
            if (!insertRow(QStringLiteral("vireonix_montageReferences"),
                           {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                            QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                            QStringLiteral("referenceElectrodes")},
                           {m, 0, name, QStringLiteral("Average reference"), e.text().trimmed()}, error))
                return false;
            // A repeated name still gets its own row, and the map keeps the later number.
            references[name] = ++referenceCount;
        }

        // Has to run before the groups, which look up these numbers. Names are trimmed and
        // upper-cased on both sides, so eeg in a group finds EEG here.
        for (QDomElement e = types.firstChildElement(QStringLiteral("ElecType")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("ElecType"))) {
            const QString name = e.attribute(QStringLiteral("name")).trimmed().toUpper();
            if (!insertRow(QStringLiteral("vireonix_signalTypes"),
                           {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"),
                            QStringLiteral("signalType"), QStringLiteral("scaling")},
                           {m, 0, name, e.attribute(QStringLiteral("scaling_uPerCm")).trimmed().toUpper()}, error))
                return false;
            signalTypes[name] = ++signalTypeCount;
        }

        int k = 0;
        for (QDomElement e = groups.firstChildElement(QStringLiteral("Group")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Group")), ++k) {
            const QString reference = e.attribute(QStringLiteral("Reference")).trimmed();
            // The first group that names an electrode adds a reference row, and later groups reuse
            // its number: two groups with Reference Cz and no average reference give one row, and
            // both chains carry its number. Reference names keep their case, so Cz and CZ would be
            // two rows.
            if (!hasAverageReference && !reference.isEmpty() && !references.contains(reference)) {
                if (!insertRow(QStringLiteral("vireonix_montageReferences"),
                               {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                QStringLiteral("referenceElectrodes")},
                               {m, 0, reference, QStringLiteral("Single electrode"), reference}, error))
                    return false;
                references[reference] = ++referenceCount;
            }
            // 0 stands for an empty or unknown reference, and below for an unknown electrode type.
            // It cannot collide with a key, because numbering starts at 1.
            const int referenceNumber = reference.isEmpty() ? 0 : references.value(reference, 0);
            const int signalTypeNumber =
                signalTypes.value(e.attribute(QStringLiteral("electrodeType")).trimmed().toUpper(), 0);
            if (!insertRow(QStringLiteral("vireonix_montageChains"),
                           {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"),
                            QStringLiteral("montageChainDeleted"), QStringLiteral("montageChainType"),
                            QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
                            QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")},
                           {m, QString::number(k), 0, e.attribute(QStringLiteral("Type")).trimmed().toUpper(),
                            e.text().trimmed(), QString::number(referenceNumber), QString::number(signalTypeNumber),
                            e.attribute(QStringLiteral("Color")).trimmed()},
                           error))
                return false;
        }
    }
    return true;
}
