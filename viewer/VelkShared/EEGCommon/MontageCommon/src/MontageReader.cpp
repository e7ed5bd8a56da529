/*
 * Collects the rows of the montage tables into one working record per montage name and turns each
 * record into an XML definition. Three SELECTs cover chains with a stored reference, referential
 * chains without one, and bipolar chains; their rows merge in a map, where later rows overwrite
 * earlier ones with the same key. A montage therefore appears only if at least one of its chains
 * comes back from a query. The public map is replaced at the very end, after all queries have
 * succeeded.
 */
#include <montagecommon/MontageReader.h>

#include <QDebug>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QXmlStreamWriter>

#include <mutex>
#include <tuple>

namespace {

// One chain row. referenceName stays empty for rows from the two queries that do not join the
// references table.
struct Chain
{
    QString referenceName;
    QString signalType;
    QString type; // lower case
    QString color;
    QString electrodes;
    int order = 0;
};

// Everything gathered for one montage name. The maps fix the output order: signal types and
// references by name, chains by their order number.
struct Working
{
    int id = -1;
    QString name;
    int order = 0;
    std::map<QString, std::pair<QString, QString>> signalTypes;            // name -> (name, scaling)
    std::map<QString, std::tuple<QString, QString, QString>> references;   // name -> (name, electrodes, type)
    std::map<int, Chain> chains;
};

// A NULL cell becomes an empty string. Columns are addressed by position, so the numbers used
// below must follow the SELECT lists.
QString cell(const QSqlQueryModel& model, int row, int column)
{
    return model.record(row).value(column).toString();
}

// NULL or text that is not a number gives 0.
int intCell(const QSqlQueryModel& model, int row, int column)
{
    return model.record(row).value(column).toInt();
}

// Relies on each query selecting the id first and the name second. "My_Montage" and "My Montage"
// share one record, which keeps the id of the row read last.
Working& workingFor(std::map<QString, Working>& records, const QSqlQueryModel& model, int row)
{
    QString name = cell(model, row, 1);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    Working& w = records[name];
    w.name = name;
    w.id = intCell(model, row, 0);
    return w;
}

// Stored type names may differ in case, such as "average REFERENCE".
bool sameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString writeDefinition(const Working& w)
{
    QString xml;
    QXmlStreamWriter out(&xml);
    out.setAutoFormatting(true);
    out.writeStartDocument();
    out.writeStartElement(QStringLiteral("Montage"));
    out.writeAttribute(QStringLiteral("name"), w.name);
    out.writeStartElement(QStringLiteral("ElectrodeTypes"));
    for (const auto& kv : w.signalTypes) {
        // The attributes written next still belong to this empty element, as the writer closes its
        // tag only with the following element.
        out.writeEmptyElement(QStringLiteral("ElecType"));
        out.writeAttribute(QStringLiteral("name"), kv.second.first);
        out.writeAttribute(QStringLiteral("scaling_uPerCm"), kv.second.second);
    }
    out.writeEndElement();
    out.writeStartElement(QStringLiteral("MontageGroups"));
    // Two passes put the average references before the priority lists, whatever their names.
    // References of another type, such as "Single electrode", get no element of their own.
    for (const char* kind : {"Average reference", "Priority list"}) {
        for (const auto& kv : w.references) {
            if (!sameText(std::get<2>(kv.second), kind))
                continue;
            out.writeStartElement(sameText(QString::fromLatin1(kind), "Average reference")
                                      ? QStringLiteral("AverageReference")
                                      : QStringLiteral("PriorityReference"));
            out.writeAttribute(QStringLiteral("name"), std::get<0>(kv.second));
            out.writeCharacters(std::get<1>(kv.second));
            out.writeEndElement();
        }
    }
    for (const auto& kv : w.chains) {
        const Chain& c = kv.second;
        out.writeStartElement(QStringLiteral("Group"));
        out.writeAttribute(QStringLiteral("Type"), c.type);
        if (sameText(c.type, "referential")) {
            QString reference = c.referenceName;
            // A single-electrode reference is replaced by its electrode: "Cz ref" with electrodes
            // "C" gives Reference="C". Other references keep their name, which matches the name
            // attribute of the element written above. A chain without a stored reference gets an
            // empty attribute.
            const auto ref = w.references.find(c.referenceName);
            if (ref != w.references.end() && sameText(std::get<2>(ref->second), "Single electrode"))
                reference = std::get<1>(ref->second);
            out.writeAttribute(QStringLiteral("Reference"), reference);
        }
        out.writeAttribute(QStringLiteral("Color"), c.color);
        out.writeAttribute(QStringLiteral("electrodeType"), c.signalType);
        out.writeCharacters(c.electrodes);
        out.writeEndElement();
    }
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndDocument();
    return xml;
}

} // namespace

void registerMontageMetaTypes()
{
    // Lets several threads construct readers at once while the registration runs a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<s_montage>("s_montage");
        qRegisterMetaType<viewerMontageMap>("viewerMontageMap");
    });
}

MontageReader::MontageReader()
{
    registerMontageMetaTypes();
}

MontageReader::~MontageReader() = default;

bool MontageReader::openDatabase()
{
    if (!connectionArgs.valid) {
        qCritical() << "MontageReader::openDatabase: database create failed.";
        return false;
    }
    // A connection that is already open is reused, but its layout is still checked below.
    if (!database.isOpen && !database.openDatabase(connectionArgs, connectionNamePrefix + QStringLiteral("MontageReader"), false)) {
        qCritical().noquote() << "MontageReader::openDatabase(): Unable to open Corvane database! " + database.lastErrorText();
        return false;
    }
    // Reading never creates a layout: only a database of the current layout is read.
    if (database.checkDB() != DatabaseConn::CheckCurrent) {
        // Closed here because the closing guard in readMontages exists only after this function
        // has succeeded.
        database.closeDatabase();
        qCritical() << "MontageReader::openDatabase: database create failed.";
        return false;
    }
    return true;
}

bool MontageReader::readMontages(bool prefixedTables)
{
    if (!openDatabase()) {
        qCritical() << "MontageReader::readMontages - Function openDatabase() returned with error.";
        return false;
    }
    // Open only while it reads: an embedded attachment holds megabytes of its own.
    struct CloseAfterReading
    {
        DatabaseConn& connection;
        // Runs on each return below, including those after a failed query. The query models live
        // in inner scopes and are destroyed earlier, so none is left when the connection closes.
        ~CloseAfterReading() { connection.closeDatabase(); }
    } closing{database};
    const QString prefix = prefixedTables ? QStringLiteral("vireonix_") : QString();
    const QString M = prefix + QStringLiteral("montages");
    const QString C = prefix + QStringLiteral("montageChains");
    const QString R = prefix + QStringLiteral("montageReferences");
    const QString S = prefix + QStringLiteral("signalTypes");

    // Inner joins: a chain drops out when its reference or signal type is missing or marked
    // deleted. The chain type is not tested, so a bipolar chain that names a valid reference comes
    // back here as well as from queryB.
    const QString queryA =
        QStringLiteral("SELECT mon.montageID, mon.montageName, monCh.montageChainType, monCh.montageChainElectrodes, "
                       "monCh.montageChainColor, monRef.referenceName, monRef.referenceType, monRef.referenceElectrodes, "
                       "monSig.signalType, monSig.scaling, monCh.montageChainOrder, mon.montageOrder FROM ")
        + M + QStringLiteral(" AS mon JOIN ") + C + QStringLiteral(" AS monCh ON mon.montageID = monCh.montageID JOIN ") + R
        + QStringLiteral(" AS monRef ON mon.montageID = monRef.montageID JOIN ") + S
        + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                         "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND monCh.montageChainReference = "
                         "monRef.referenceID AND monCh.montageChainSignalType = monSig.signalTypesID AND "
                         "monRef.referenceDeleted = 0 AND monSig.signalTypeDeleted = 0");
    // Without the reference columns the positions shift: signal type is 5, scaling 6, chain order
    // 7 and montage order 8.
    const QString queryB =
        QStringLiteral("SELECT mon.montageID, mon.montageName, monCh.montageChainType, monCh.montageChainElectrodes, "
                       "monCh.montageChainColor, monSig.signalType, monSig.scaling, monCh.montageChainOrder, "
                       "mon.montageOrder FROM ")
        + M + QStringLiteral(" AS mon JOIN ") + C + QStringLiteral(" AS monCh ON mon.montageID = monCh.montageID JOIN ") + S
        + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                         "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND monCh.montageChainSignalType = "
                         "monSig.signalTypesID AND monSig.signalTypeDeleted = 0 AND monCh.montageChainType LIKE 'BIPOLAR'");
    // Covers referential chains stored with reference 0, which need no row in the references
    // table. The column list equals that of queryB, so one loop can read both.
    const QString queryC =
        QStringLiteral("SELECT mon.montageID, mon.montageName, monCh.montageChainType, monCh.montageChainElectrodes, "
                       "monCh.montageChainColor, monSig.signalType, monSig.scaling, monCh.montageChainOrder, "
                       "mon.montageOrder FROM ")
        + M + QStringLiteral(" AS mon JOIN ") + C + QStringLiteral(" AS monCh ON mon.montageID = monCh.montageID JOIN ") + S
        + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                         "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND monCh.montageChainReference = 0 "
                         "AND monCh.montageChainSignalType = monSig.signalTypesID AND monCh.montageChainType LIKE "
                         "'REFERENTIAL' AND monSig.signalTypeDeleted = 0");

    std::map<QString, Working> records;
    QString error;
    {
        QSqlQueryModel model;
        if (!database.executeSelectQueryIntoModel(queryA, model, error)) {
            qCritical().noquote() << "Query failed. Error: " + error;
            return false;
        }
        for (int row = 0; row < model.rowCount(); ++row) {
            Working& w = workingFor(records, model, row);
            Chain c;
            c.referenceName = cell(model, row, 5);
            c.signalType = cell(model, row, 8);
            c.type = cell(model, row, 2).toLower();
            c.color = cell(model, row, 4);
            c.electrodes = cell(model, row, 3);
            c.order = intCell(model, row, 10);
            // The order number is the key: a second chain with the same number in this record
            // replaces the first.
            w.chains[c.order] = c;
            w.order = intCell(model, row, 11);
            // The tuple holds name, electrodes, type, while the SELECT delivers the type (6)
            // before the electrodes (7).
            w.references[c.referenceName] = std::make_tuple(c.referenceName, cell(model, row, 7), cell(model, row, 6));
            w.signalTypes[c.signalType] = {c.signalType, cell(model, row, 9)};
        }
    }
    // queryB runs last, so where chain numbers coincide the bipolar row wins, and its montage id
    // and order are the ones kept.
    for (const QString* query : {&queryC, &queryB}) {
        QSqlQueryModel model;
        if (!database.executeSelectQueryIntoModel(*query, model, error)) {
            qCritical().noquote() << "Query failed. Error: " + error;
            return false;
        }
        for (int row = 0; row < model.rowCount(); ++row) {
            Working& w = workingFor(records, model, row);
            Chain c;
            c.signalType = cell(model, row, 5);
            c.type = cell(model, row, 2).toLower();
            c.color = cell(model, row, 4);
            c.electrodes = cell(model, row, 3);
            c.order = intCell(model, row, 7);
            w.chains[c.order] = c;
            w.order = intCell(model, row, 8);
            w.signalTypes[c.signalType] = {c.signalType, cell(model, row, 6)};
        }
    }

    viewerMontageMap result;
    for (const auto& kv : records) {
        s_montage m;
        m.name = kv.second.name;
        m.montageID = kv.second.id;
        m.montageOrder = kv.second.order;
        m.xml = writeDefinition(kv.second);
        result[m.name] = m;
    }
    // Reached only when all three queries succeeded; until then callers keep the montages of the
    // previous read.
    montages = result;
    return true;
}

QStringList MontageReader::getMontageNames() const
{
    // Added here and not read from the tables, so the list is never empty, and `montages` need not
    // hold an entry of this name.
    QStringList names{QStringLiteral("Recorded")};
    for (const auto& kv : montages)
        names << kv.first;
    return names;
}
