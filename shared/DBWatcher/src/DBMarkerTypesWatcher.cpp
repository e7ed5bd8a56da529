/*
 * Keeps a map of marker types, built from a database table and overlaid with the entries of the
 * viewer's ini file. A timer of one second starts when the database opens and stops when it
 * closes; on each tick the map is built aside, compared with the held one and swapped in under the
 * mutex if it differs. The change signal follows a swap, and a reset forces both. Filtered copies
 * are taken under the same mutex. Nothing runs by itself until init() has made its connections.
 */
#include <dbwatcher/DBMarkerTypesWatcher.h>

#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

namespace {

const char* const kFileFormats[] = {"ITMed", "Micromed", "XLTEK", "EMS", "DICOM", "NihonKohden", "EDF", "XML"};
const char* const kBuiltInPluginTypes[] = {"Seizure-rhythmic", "Seizure-rhythmic +", "Seizure-tachycardia",
                                           "Seizure-tonic"};

bool isFileFormat(const QString& category)
{
    for (const char* format : kFileFormats)
        if (category.compare(QLatin1String(format), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isDefaultUndefinedName(const QString& name)
{
    // These names decide the flag of a type found in the ini file, where loadMarkerTypes()
    // overrides what the database row said about it.
    for (const char* n : {"Undefined", "User seizure marker", "User patient-reported event"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Three decimal components separated by ","; any other number of parts gives black, a part
// that is not a number counts as 0.
QColor colorFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    int rgb[3] = {0, 0, 0};
    if (parts.size() == 3)
        for (int i = 0; i < 3; ++i)
            rgb[i] = parts[i].trimmed().toInt();
    // A component outside 0 to 255 is not clamped: QColor stays invalid for a text such as
    // "300,0,0".
    return QColor(rgb[0], rgb[1], rgb[2], 255);
}

// An ini value as text: an unquoted "r,g,b" reads back as a list of its parts.
QString settingText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool containsIgnoringCase(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// A negative selector ignores the property, 0 asks for entries without it and a positive one for
// entries with it: passes(-1, true) and passes(0, false) are true, passes(0, true) is false.
bool passes(int selector, bool property)
{
    return selector < 0 || (selector > 0 && property) || (selector == 0 && !property);
}

} // namespace

DBMarkerTypesWatcher::DBMarkerTypesWatcher(QObject* parent) : DBWatcher(parent) {}

bool DBMarkerTypesWatcher::init()
{
    if (!initialize()) {
        qCritical() << "DBMarkerTypesWatcher::init() - Function DBWatcher::initialize() returned with error.";
        return false;
    }
    registerMarkerMetaTypes();
    if (!m_timer)
        m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    bool ok = connectChecked(m_timer, SIGNAL(timeout()), this, SLOT(slot_updateValues()), Qt::AutoConnection,
                             "DBMarkerTypesWatcher::init");
    ok = connectChecked(this, SIGNAL(sig_dbClosing()), m_timer, SLOT(stop()), Qt::DirectConnection,
                        "DBMarkerTypesWatcher::init") && ok;
    // Direct slots run in the order they were connected, so the opened database is first read in
    // full with a forced signal and the timer starts after that.
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), this, SLOT(slot_resetValues()), Qt::DirectConnection,
                        "DBMarkerTypesWatcher::init") && ok;
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), m_timer, SLOT(start()), Qt::DirectConnection,
                        "DBMarkerTypesWatcher::init") && ok;
    if (!ok) {
        qCritical() << "DBMarkerTypesWatcher::init() - not all signal/slot connections successful.";
        return false;
    }
    return true;
}

bool DBMarkerTypesWatcher::loadMarkerTypes(MarkerTypeMap& types)
{
    types.clear();
    QSqlQuery query(m_connector.database);
    QString error;
    if (!m_connector.executeSelectQuery(QStringLiteral("SELECT * FROM vireonix_markerTypes"), query, error)) {
        qCritical().noquote() << "DBMarkerTypesWatcher::loadMarkerTypes - Query failed. Error: " + error;
        noteFailure(error);
        return false;
    }
    while (query.next()) {
        // SELECT * is read by position, so the column order of the table matters: id, name,
        // default-undefined flag, colour, selection type.
        s_markerType type;
        const QString name = query.value(1).toString();
        type.markerTypeId = query.value(0).toInt();
        // The star stays on a type known from the database alone; an ini entry of that name
        // replaces the text below. The map key carries no star in either case.
        type.name = name + QLatin1Char('*');
        type.isDefaultUndefined = query.value(2).toInt() != 0;
        type.color = colorFromText(query.value(3).toString());
        type.selectionType = query.value(4).toString();
        types[name] = type;
    }

    QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MarkerTypes"));
    const QStringList categories = settings.childGroups();
    for (const QString& category : categories) {
        settings.beginGroup(category);
        const bool fileFormat = isFileFormat(category);
        const QStringList names = settings.childGroups();
        for (const QString& name : names) {
            auto it = types.find(name);
            if (it == types.end()) {
                s_markerType fresh;
                // A type without a database row gets id -1. "External XML" gets 0, the type id
                // that DBMarkersWatcher gives to the events it reads from a file.
                fresh.markerTypeId = name.compare(QLatin1String("External XML"), Qt::CaseInsensitive) == 0 ? 0 : -1;
                it = types.emplace(name, fresh).first;
            }
            s_markerType& type = it->second;
            type.isFileFormatType = fileFormat;
            if (fileFormat)
                type.fileFormat = category;
            type.name = name;
            // Colour and selection type come from the ini file even where the database row had its
            // own; without a Color key the empty text turns into black.
            type.color = colorFromText(settingText(settings, name + QStringLiteral("/Color")));
            type.selectionType = settingText(settings, name + QStringLiteral("/SelectionType"));
            type.isDefaultUndefined = isDefaultUndefinedName(name);
        }
        settings.endGroup();
    }
    settings.endGroup();
    return true;
}

void DBMarkerTypesWatcher::slot_resetValues()
{
    m_force = true;
    slot_updateValues();
}

// A closed database empties the map without a signal. After a failed load the former map stays
// published and m_force stays set, so a forced update still signals at the next load that
// succeeds.
void DBMarkerTypesWatcher::slot_updateValues()
{
    if (!m_connector.isOpen) {
        QMutexLocker lock(&m_markerTypesMutex);
        m_markerTypes.clear();
        return;
    }
    MarkerTypeMap fresh;
    if (!loadMarkerTypes(fresh)) {
        reportDbError(QString());
        return;
    }
    if (!m_force && fresh == m_markerTypes) {
        m_force = false;
        return;
    }
    {
        QMutexLocker lock(&m_markerTypesMutex);
        m_markerTypes.swap(fresh);
    }
    // Sent after the lock is released: a directly connected receiver may ask for the types again,
    // which takes the same mutex.
    emit sig_markerTypesChanged();
    m_force = false;
}

// The three selectors must hold together, so (1, -1, -1) gives the plugin types and (0, 0, 1) the
// user types that no file format defines. A name listed as both plugin and user type counts as
// plugin. The ini file is read before the lock is taken, which keeps file access out of the locked
// part.
MarkerTypeMap DBMarkerTypesWatcher::getMarkerTypesFiltered(int pluginTypes, int fileDefinedTypes, int userTypes) const
{
    QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
    QStringList pluginNames = settings.childGroups();
    settings.endGroup();
    for (const char* name : kBuiltInPluginTypes)
        pluginNames << QLatin1String(name);
    settings.beginGroup(QStringLiteral("MarkerTypes/UserMarkerTypes"));
    const QStringList userNames = settings.childGroups();
    settings.endGroup();

    MarkerTypeMap result;
    QMutexLocker lock(&m_markerTypesMutex);
    for (const auto& [key, type] : m_markerTypes) {
        const bool plugin = containsIgnoringCase(pluginNames, key);
        const bool user = !plugin && containsIgnoringCase(userNames, key);
        if (passes(pluginTypes, plugin) && passes(fileDefinedTypes, type.isFileFormatType) && passes(userTypes, user))
            result.emplace(key, type);
    }
    return result;
}
