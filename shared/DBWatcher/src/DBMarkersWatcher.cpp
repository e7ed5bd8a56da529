/*
 * Publishes the begin-ordered markers of one patient, joined with their pattern records and with
 * events from an XML file, and writes marker changes back. slot_updateValues() reads just the
 * changed rows when the last load left something to compare with (record versions on Firebird,
 * checksums of id blocks on MariaDB), else it reads them whole. A write runs in a transaction;
 * after it has succeeded the published list is adjusted and the ids are noted for the next reload,
 * and changed times may start the detector program. The published list is changed under
 * markersMutex, and list signals follow once the lock is released.
 */
#include <dbwatcher/DBMarkersWatcher.h>

#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>

#include "MarkerFilterSupport.h"

#include <commonconfig/CommonConfig.h>
#include <markerstore/MarkerStore.h>
#include <platform/ChildProcess.h>
#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pt = boost::posix_time;

using markerfilter::kSeizureVireonix;
using markerfilter::kSleepDaytime;
using markerfilter::kSleepNocturnal;
using markerfilter::settingText;
using markerfilter::typeIdOf;

namespace {

const QString kExternalXml = QStringLiteral("External XML");
const QString kViewerSession = QString::fromLatin1(kViewerSessionPluginName);


// Matches with exact letter case. slot_setMarkers() uses it to decide whether the pattern record
// of an edited marker gets new times too.
bool isPatternType(const QString& name)
{
    return name == QLatin1String("Pattern-Rhythmic-Delta-SW") || name == QLatin1String("Pattern-Rhythmic-Theta")
           || name == QLatin1String("Pattern-Rhythmic-Alpha");
}

// Takes the ACNSMT2 value of a pattern record. A NULL there is read as 0 and gets the first
// colour; a value outside 0 to 3 gives black.
QColor patternColour(int patternClass)
{
    switch (patternClass) {
    case 0: return QColor::fromHsl(32, 242, 165);
    case 1: return QColor(132, 81, 251);
    case 2: return QColor(219, 81, 251);
    case 3: return QColor::fromHsl(86, 132, 165);
    default: return QColor(0, 0, 0);
    }
}

// placeholders(3) gives "?, ?, ?". A count of 0 gives an empty text, which would leave an IN list
// empty, so callers pass at least 1.
QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// "yyyy-MM-ddTHH:mm:ss" with ".ffffff" when the time has a fraction.
QString detectorTimeText(const pt::ptime& time)
{
    // boost would write a word such as "not-a-date-time" here; the empty text stands for a missing
    // time instead.
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(pt::to_iso_extended_string(time));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// The fraction is counted in microseconds: 2.5 s later gives 2 + 500000 / 1000000. For a time
// before the reference both parts are negative, so the sum is right there too. Neither time may be
// special.
float secondsAfter(const pt::ptime& time, const pt::ptime& reference)
{
    const pt::time_duration d = time - reference;
    return static_cast<float>(d.total_seconds()) + static_cast<float>(d.fractional_seconds()) / 1000000.0f;
}

// Cuts towards zero to whole microseconds: 1.2345678 s adds 1234567 microseconds. A special
// reference or a NaN or infinite offset gives not-a-date-time, as the cast to an integer would
// have no defined result for them.
pt::ptime addSecondsTruncated(const pt::ptime& reference, double seconds)
{
    if (reference.is_special() || !std::isfinite(seconds))
        return pt::ptime(pt::not_a_date_time);
    return reference + pt::microseconds(static_cast<qint64>(std::trunc(seconds * 1000000.0)));
}

// The list must already be in begin order. upper_bound puts the marker behind those of an equal
// begin, so annotations inserted one after another keep their order.
void insertByBegin(MarkerVector& list, const s_MarkerResult& marker)
{
    const auto at = std::upper_bound(list.begin(), list.end(), marker.beginTimePoint,
                                     [](const pt::ptime& t, const s_MarkerResult& m) { return t < m.beginTimePoint; });
    list.insert(at, marker);
}

} // namespace

DBMarkersWatcher::DBMarkersWatcher(QObject* parent) : DBWatcher(parent) {}

bool DBMarkersWatcher::init(DBPatientsWatcher* patientsWatcher, DBMarkerTypesWatcher* markerTypesWatcher,
                            DBSessionsWorkedUpWatcher* sessionsWatcher)
{
    if (!initialize()) {
        qCritical() << "DBMarkersWatcher::init() - Function DBWatcher::initialize() returned with error.";
        return false;
    }
    registerMarkerMetaTypes();
    // Queued connections copy their arguments through the meta type system, which finds the type
    // by the name written in the SIGNAL and SLOT texts.
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    const char* where = "DBMarkersWatcher::init";
    const char* failed = "DBMarkersWatcher::init() - not all signal/slot connections successful.";
    bool ok = connectChecked(this, SIGNAL(sig_dbOpened()), this, SLOT(slot_resetValues()), Qt::DirectConnection, where);
    // The write signals are queued to the watcher's own slots: the emitting code returns at once,
    // and the write runs later from the event loop of the watcher's thread. Progress and failure
    // are therefore reported by signals and not by a return value.
    ok = connectChecked(this, SIGNAL(sig_setMarkers(MarkerVector)), this, SLOT(slot_setMarkers(MarkerVector)),
                        Qt::QueuedConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_deleteMarkers(std::vector<int>)), this,
                        SLOT(slot_deleteMarkers(std::vector<int>)), Qt::QueuedConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_setRatingForMarkers(int, std::vector<int>)), this,
                        SLOT(slot_setRatingForMarkers(int, std::vector<int>)), Qt::QueuedConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_addSelectionTime(int, float)), this, SLOT(slot_addSelectionTime(int, float)),
                        Qt::QueuedConnection, where) && ok;
    if (!ok) {
        qCritical() << failed;
        return false;
    }
    dbPatientsWatcher = patientsWatcher;
    dbMarkerTypesWatcher = markerTypesWatcher;
    if (dbMarkerTypesWatcher) {
        // The signal is passed on at once while the reload is queued, so receivers can hear of new
        // types before the markers carry the new names and colours; sig_markerListChanged follows
        // after the reload.
        ok = connectChecked(dbMarkerTypesWatcher, SIGNAL(sig_markerTypesChanged()), this, SIGNAL(sig_markerTypesChanged()),
                            Qt::DirectConnection, where);
        ok = connectChecked(dbMarkerTypesWatcher, SIGNAL(sig_markerTypesChanged()), this, SLOT(slot_resetValues()),
                            Qt::QueuedConnection, where) && ok;
        if (!ok) {
            qCritical() << failed;
            return false;
        }
    }
    dbSessionsWorkedUpWatcher = sessionsWatcher;
    // Without a sessions watcher init() still succeeds, but slot_updateValues() then just clears
    // the list.
    if (!dbSessionsWorkedUpWatcher)
        return true;
    ok = connectChecked(dbSessionsWorkedUpWatcher, SIGNAL(sig_PatientIDChanged(int)), this, SLOT(slot_setPatientID(int)),
                        Qt::QueuedConnection, where);
    ok = connectChecked(dbSessionsWorkedUpWatcher, SIGNAL(sig_lastResultTimeChanged()), this,
                        SLOT(slot_updateValues()), Qt::QueuedConnection, where) && ok;
    if (!isTestSettingEnabled(QStringLiteral("Algorithm")))
        ok = connectChecked(dbSessionsWorkedUpWatcher, SIGNAL(sig_processedEndTimeChanged()), this,
                            SLOT(slot_checkIfNewMarkerShown()), Qt::QueuedConnection, where) && ok;
    if (!ok) {
        qCritical() << failed;
        return false;
    }
    // The signal tells of later changes, so the present patient is asked for here. Asking after
    // the connection is made leaves no gap in which a change could be missed.
    patientID = dbSessionsWorkedUpWatcher->getPatientID();
    return true;
}

// ---- loading ------------------------------------------------------------------------------

void DBMarkersWatcher::slot_resetValues()
{
    // The flag makes the next update read the rows whole and signal even if the list comes out
    // equal. It stays set when that update fails, so the following one is forced again.
    forceUpdate = true;
    slot_updateValues();
}

// Empties the published list without a signal. With the two flags set below, the next update that
// finds its data reads every row and signals.
void DBMarkersWatcher::slot_clearValues()
{
    {
        QMutexLocker lock(&markersMutex);
        markers.clear();
        ++markersChanges;
    }
    forceUpdate = true;
    loadedRowsValid = false;
}

void DBMarkersWatcher::slot_setPatientID(int id)
{
    // A repeated id keeps the loaded rows. For a new patient the old markers go at once, and the
    // new ones come with the next slot_updateValues().
    if (id == patientID)
        return;
    patientID = id;
    slot_clearValues();
}

namespace {

// The columns of one stored marker with its pattern record; reads rows of this select.
const char* const kMarkerColumns =
    "SELECT m.markerid, m.markerTypeId, m.montageId, m.sessionWorkUpId, m.beginTime, m.endTime, "
    "m.comment, m.visible, m.deleted, m.isFromFile, m.rating, p.markerID, p.beginTime, p.endTime, "
    "p.ACNSMT2, m.sleepStageAlgorithm, m.sleepStageUser FROM vireonix_markers AS m LEFT JOIN "
    "vireonix_ACNSMarkers AS p ON m.markerid = p.textmarkerID WHERE m.deleted = 0 AND m.visible = 1 "
    "AND (";

// Stored rows are compared in buckets of 512 marker ids.
constexpr int BucketShift = 9;
// The most marker ids that loadChangedRows() binds in one IN list: 1200 changed ids are read in
// three selects of 500, 500 and 200.
constexpr int ReadChunk = 500;

// The shift rounds down: ids 0 to 511 are bucket 0, 512 is bucket 1 and -1 is bucket -1. It has to
// match the BIN_SHR(..., 9) in readBuckets(), as the counts of both sides are compared by bucket
// number.
qint64 bucketOf(int markerId)
{
    return static_cast<qint64>(markerId) >> BucketShift;
}

// Rows of a whole load, collected in pieces and then moved into a list of their exact number: a
// list grown row by row holds up to twice the room it needs while it grows and up to half of it
// spare afterwards (9 MB at 100,000 markers).
class RowPieces
{
public:
    static constexpr size_t PieceRows = 4096;

    // Each piece reserves its full size when it is opened, so filling it never moves rows already
    // stored; a full one is followed by a new piece.
    void add(s_MarkerResult&& row)
    {
        if (pieces.empty() || pieces.back().size() == PieceRows) {
            pieces.emplace_back();
            pieces.back().reserve(PieceRows);
        }
        pieces.back().push_back(std::move(row));
        ++count;
    }
    // Appends the rows to `list` in the order they came, each piece freed once it is moved.
    void moveInto(MarkerVector& list)
    {
        // One reserve for the known total keeps the appends below from growing the list. At the
        // end the object is empty and could be filled again.
        list.reserve(list.size() + count);
        for (MarkerVector& piece : pieces) {
            std::move(piece.begin(), piece.end(), std::back_inserter(list));
            MarkerVector().swap(piece);
        }
        pieces.clear();
        count = 0;
    }

private:
    std::vector<MarkerVector> pieces;
    size_t count = 0;
};

// MariaDB compares blocks of 512 marker ids as the server's DIV forms them (towards zero).
constexpr int BlockSize = 512;
// The most blocks per select in loadChangedBlocks(): 16 ranges are 32 bound values and cover about
// 8192 ids.
constexpr int BlockReadChunk = 16;

// C++ division cuts towards zero like DIV, so -511 to 511 all fall into block 0. This differs from
// bucketOf(), which puts -1 into bucket -1; the two numberings must not be mixed.
qint64 blockOf(int markerId)
{
    return markerId / BlockSize;
}

// The first and the last marker id of a block.
std::pair<qint64, qint64> blockRange(qint64 block)
{
    // Block 1 is 512 to 1023, block -1 is -1023 to -512, and block 0 reaches to both sides of
    // zero, from -511 to 511.
    const qint64 base = block * BlockSize;
    return {block > 0 ? base : base - (BlockSize - 1), block < 0 ? base : base + (BlockSize - 1)};
}

// Has to order rows just as sortByBegin() does, or a merged list would differ from a whole load of
// the same rows and be published as a change.
bool beginsBefore(const s_MarkerResult& a, const s_MarkerResult& b)
{
    return a.beginTimePoint != b.beginTimePoint ? a.beginTimePoint < b.beginTimePoint : a.markerId < b.markerId;
}

// `fresh` holds the kept rows up to `keptEnd` in the order of the last load and the rows read
// again after them: all of them in begin order (equal begins by marker id).
void mergeReadRows(MarkerVector& fresh, std::ptrdiff_t keptEnd)
{
    // The kept rows may be out of this order: publishWritten() puts a moved marker behind those of
    // an equal begin whatever its id, so marker 5 can stand after marker 9. A merge needs two
    // sorted halves, hence the check and, if it fails, the sort of the whole list.
    std::sort(fresh.begin() + keptEnd, fresh.end(), beginsBefore);
    if (std::is_sorted(fresh.begin(), fresh.begin() + keptEnd, beginsBefore))
        std::inplace_merge(fresh.begin(), fresh.begin() + keptEnd, fresh.end(), beginsBefore);
    else
        std::stable_sort(fresh.begin(), fresh.end(), beginsBefore);
}

// One checksum per row over every column a load reads (visible and deleted are fixed by the
// condition). QUOTE gives each value as a quoted, escaped text and NULL as the bare word, so
// that the values join without ambiguity (a NULL, an empty text and a separator inside a text
// all count); a double comes as the shortest text that reads back to it. The CRC of the row's
// CRC (in decimal) breaks the linearity of CRC32 that would let equal changes of two rows of a
// block cancel out in the block's XOR.
const char* const kRowSum =
    "BIT_XOR(CRC32(CRC32(CONCAT(m.markerid, QUOTE(m.markerTypeId), QUOTE(m.montageId), QUOTE(m.sessionWorkUpId), "
    "QUOTE(m.beginTime), QUOTE(m.endTime), QUOTE(m.comment), QUOTE(m.isFromFile), QUOTE(m.rating), "
    "QUOTE(m.sleepStageAlgorithm), QUOTE(m.sleepStageUser)))))";
// textmarkerID is part of the sum, so a pattern record that passes from one marker to another in
// the same block changes it although the count stays equal.
const char* const kPatternSum =
    "BIT_XOR(CRC32(CRC32(CONCAT(p.markerID, QUOTE(p.textmarkerID), QUOTE(p.beginTime), QUOTE(p.endTime), "
    "QUOTE(p.ACNSMT2)))))";
// The listed rows without the indexes on visible and deleted: the server's intersection of
// those with the session index costs it more than reading the session's rows.
const char* const kListedRows = " WHERE m.deleted + 0 = 0 AND m.visible + 0 = 1 AND (";

// kMarkerColumns, on MariaDB with the condition of kListedRows.
QString markerColumns(bool mySql)
{
    // The replaced text must occur in kMarkerColumns letter for letter. Otherwise replace()
    // changes nothing, and the select keeps its plain conditions without any error.
    QString sql = QString::fromLatin1(kMarkerColumns);
    if (mySql)
        sql.replace(QStringLiteral(" WHERE m.deleted = 0 AND m.visible = 1 AND ("), QLatin1String(kListedRows));
    return sql;
}

} // namespace

void DBMarkersWatcher::StoredRowSet::clear()
{
    // Swapping with an empty vector gives the memory back, which clear() on it would keep.
    std::vector<Entry>().swap(sorted);
    added.clear();
    held = 0;
}

// Checks neither order nor duplicates, so that a whole load can add its rows quickly. settle()
// must follow before rows are looked up, since the lookup is a binary search.
void DBMarkersWatcher::StoredRowSet::append(int id, StoredRow row)
{
    sorted.push_back({id, row, false});
    ++held;
}

// Needs `sorted` in id order. The size of `sorted` stands for "not found", and an entry marked as
// erased counts as not found.
size_t DBMarkersWatcher::StoredRowSet::indexOf(int id) const
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), id, [](const Entry& e, int v) { return e.id < v; });
    return it != sorted.end() && it->id == id && !it->erased ? static_cast<size_t>(it - sorted.begin()) : sorted.size();
}

// A new row goes to the side map, as inserting into the sorted vector would shift its tail each
// time. False means the id is already held. An id that was erased before is accepted: its old
// entry stays marked until settle() drops it.
bool DBMarkersWatcher::StoredRowSet::insert(int id, StoredRow row)
{
    if (indexOf(id) < sorted.size() || !added.emplace(id, row).second)
        return false;
    ++held;
    return true;
}

void DBMarkersWatcher::StoredRowSet::erase(int id)
{
    const size_t at = indexOf(id);
    if (at < sorted.size()) {
        // The entry is just marked; taking it out would shift the ones behind it. settle() removes
        // the marked entries in one pass.
        sorted[at].erased = true;
        --held;
    } else if (added.erase(id)) {
        --held;
    }
}

// Looks in both places a row can be in. The pointer is good until the set is next changed; null
// means that the id is not held.
const DBMarkersWatcher::StoredRow* DBMarkersWatcher::StoredRowSet::find(int id) const
{
    const size_t at = indexOf(id);
    if (at < sorted.size())
        return &sorted[at].row;
    const auto it = added.find(id);
    return it == added.end() ? nullptr : &it->second;
}

// Brings the set back to one vector in id order: erased entries go, added ones are appended and
// merged in. If the old part is not in order, as can be after append(), everything is sorted.
// False means that an id occurs twice; both entries then remain, and the caller must not use the
// set for comparison.
bool DBMarkersWatcher::StoredRowSet::settle()
{
    const auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [](const Entry& e) { return e.erased; }), sorted.end());
    const auto settled = static_cast<std::ptrdiff_t>(sorted.size());
    const bool ordered = std::is_sorted(sorted.begin(), sorted.end(), byId);
    for (const auto& [id, row] : added)
        sorted.push_back({id, row, false});
    std::unordered_map<int, StoredRow>().swap(added);
    if (ordered) {
        std::sort(sorted.begin() + settled, sorted.end(), byId);
        std::inplace_merge(sorted.begin(), sorted.begin() + settled, sorted.end(), byId);
    } else {
        std::sort(sorted.begin(), sorted.end(), byId);
    }
    // More than an eighth of spare room is given back: 8000 entries may keep room for 9000.
    if (sorted.capacity() > sorted.size() + sorted.size() / 8)
        sorted.shrink_to_fit();
    const bool unique = std::adjacent_find(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
                            return a.id == b.id;
                        }) == sorted.end();
    held = sorted.size();
    return unique;
}

// One row of kMarkerColumns as a marker; false (with the warning) when its times cannot be read.
bool DBMarkersWatcher::readRow(const QSqlQuery& query, const LoadContext& context, s_MarkerResult& m) const
{
    // Columns are read by their position in kMarkerColumns, so a column added there belongs at the
    // end or every index here has to move.
    m.markerId = query.value(0).toInt();
    m.markerTypeId = query.value(1).toInt();
    // A type id missing from the catalogue leaves the marker's type name and colour as they are in
    // a new marker; the row is still published.
    const auto type = context.typeById.find(m.markerTypeId);
    if (type != context.typeById.end()) {
        m.markerTypeName = type->second.first;
        m.color = type->second.second->color;
        // Four stored type names are published under one common name. The colour was taken before
        // from the marker's own type and stays different where the types differ.
        if (m.markerTypeName == QLatin1String("Seizure-rhythmic") || m.markerTypeName == QLatin1String("Seizure-rhythmic +")
            || m.markerTypeName == QLatin1String("Seizure-tachycardia") || m.markerTypeName == QLatin1String("Seizure-tonic"))
            m.markerTypeName = kSeizureVireonix;
    }
    if (m.markerTypeName.compare(kSeizureVireonix, Qt::CaseInsensitive) == 0 && !m.color.isValid())
        m.color = QColor(210, 0, 0, 255);
    m.montageId = query.value(2).toInt();
    m.sessionWorkUpId = query.value(3).toInt();
    const QString storedBegin = query.value(4).toString(), storedEnd = query.value(5).toString();
    QString beginText = storedBegin.trimmed(), endText = storedEnd.trimmed();
    // A stored time may have another character, such as the "T" of "2024-01-02T10:00:00", at index
    // 10; the parser wants a blank there. The check on the length keeps the write inside the text.
    if (beginText.size() > 10)
        beginText[10] = QLatin1Char(' ');
    if (endText.size() > 10)
        endText[10] = QLatin1Char(' ');
    // An empty text parses with success and gives not-a-date-time, so the result is tested as
    // well. A marker without both times could not be placed in begin order.
    if (!parseTimeStampText(beginText, m.beginTimePoint) || !parseTimeStampText(endText, m.endTimePoint)
        || m.beginTimePoint.is_not_a_date_time() || m.endTimePoint.is_not_a_date_time()) {
        qWarning().noquote() << QStringLiteral("DBMarkersWatcher::slot_updateValues - begin or end of marker (%1) "
                                               "could not be obtained.")
                                    .arg(m.markerId);
        return false;
    }
    m.beginTime = storedTimeText(storedBegin, m.beginTimePoint);
    m.endTime = storedTimeText(storedEnd, m.endTimePoint);
    m.comment = query.value(6).toString();
    m.visible = query.value(7).toInt() == 1;
    m.deleted = query.value(8).toInt() == 1;
    m.isFromFile = query.value(9).toInt() == 1;
    m.rating = query.value(10).toInt();
    m.sleepStageAlgorithm = query.value(15).toString();
    m.sleepStageUser = query.value(16).toString();
    // The left join gives NULL here for a marker without a pattern record, whose pattern fields
    // then stay untouched.
    if (!query.value(11).isNull()) {
        // Pattern times count from the processed begin of the pattern's own session.
        const auto begin = context.processedBegins.find(m.sessionWorkUpId);
        // A session without a known begin gives a not-a-date-time reference, and
        // addSecondsTruncated() hands that on to both pattern times. Otherwise a begin of 10:00:00
        // and a stored 12.5 give 10:00:12.5.
        const pt::ptime reference = begin == context.processedBegins.end() ? pt::ptime() : begin->second;
        m.acnsMarkerId = query.value(11).toInt();
        m.acnsBeginTimePoint = addSecondsTruncated(reference, query.value(12).toDouble());
        m.acnsEndTimePoint = addSecondsTruncated(reference, query.value(13).toDouble());
        m.acnsMT2 = static_cast<qint16>(query.value(14).toInt());
        m.acnsColor = patternColour(m.acnsMT2);
    }
    return true;
}

// Without an open database, types, sessions or a patient the list is emptied. A query that fails
// is treated differently: the former list stays published and forceUpdate keeps its value.
void DBMarkersWatcher::slot_updateValues()
{
    if (!m_connector.isOpen || !dbMarkerTypesWatcher || !dbSessionsWorkedUpWatcher || patientID < 0) {
        slot_clearValues();
        return;
    }
    LoadContext context;
    context.types = dbMarkerTypesWatcher->getMarkerTypes();
    if (context.types.empty()) {
        slot_clearValues();
        return;
    }
    // The entries point into context.types, which must not change while the context is in use.
    // emplace keeps the first name of an id, so types that share the id -1 because they have no
    // database row take one entry.
    for (const auto& [name, type] : context.types)
        context.typeById.emplace(type.markerTypeId, std::make_pair(name, &type));
    const std::vector<s_sessionWorkedUpInfo> sessions = dbSessionsWorkedUpWatcher->getSessionsWorkedUpInfos();
    if (sessions.empty()) {
        slot_clearValues();
        return;
    }
    QStringList conditions;
    // One "?" per session, and the ids in the same order: both lists have to grow together.
    for (const s_sessionWorkedUpInfo& s : sessions) {
        conditions << QStringLiteral("m.sessionWorkUpId = ?");
        context.sessionIds << s.sessionWorkUpID;
        context.processedBegins.emplace(s.sessionWorkUpID, s.processedBegin);
    }
    // The bracket closes the one that the select texts leave open before the session condition.
    // Two sessions give "m.sessionWorkUpId = ? OR m.sessionWorkUpId = ?)".
    context.sessionCondition = conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');

    MarkerVector fresh;
    bool loaded = false;
    // Type names, colours and processed begins are worked into the published rows. If one of them
    // or the set of sessions changed, rows that are unchanged in the database would still be out
    // of date, so everything is read again.
    if (!forceUpdate && loadedRowsValid && context.types == loadedTypes && context.sessionIds == loadedSessionIds
        && context.processedBegins == loadedProcessedBegins)
        loaded = loadChangedRows(context, fresh);
    if (!loaded) {
        // An attempt at the changed rows may have left some in the list; loadAllRows() appends to
        // it.
        fresh.clear();
        if (!loadAllRows(context, fresh))
            return;
    }
    loadedTypes = context.types;
    loadedSessionIds = context.sessionIds;
    loadedProcessedBegins = context.processedBegins;

    // The annotations are added before the comparison because the published list holds them too;
    // compared without them, a patient with events would signal on each reload.
    handleAnnonationFromExternalFile(fresh, context.types);
    if (forceUpdate || fresh != markers) {
        {
            QMutexLocker lock(&markersMutex);
            markers.swap(fresh);
            ++markersChanges;
        }
        // Sent outside the lock, so that a directly connected receiver can fetch the markers.
        emit sig_markerListChanged(patientID);
    }
    forceUpdate = false;
}

// Runs `sql` with the context's session ids and then `values` bound; a failure is logged
// (critical and signalled when `report`, else as a warning).
bool DBMarkersWatcher::selectForSessions(QSqlQuery& query, const QString& sql, const LoadContext& context,
                                         const QList<QVariant>& values, bool report)
{
    // The rows are read once from first to last, so the result need not be kept for going back.
    // This has to be set before the query is prepared.
    query.setForwardOnly(true);
    bool ran = query.prepare(sql);
    if (ran) {
        // The session ids are bound first, so in `sql` the marks of the session condition must
        // stand before those of `values`. A query with another order has to bind for itself, as
        // the first one in loadChangedRows() does.
        for (const QVariant& v : context.sessionIds)
            query.addBindValue(v);
        for (const QVariant& v : values)
            query.addBindValue(v);
        ran = query.exec();
    }
    if (!ran && report) {
        qCritical().noquote() << "DBMarkersWatcher::slot_updateValues - Query failed. Error: " + query.lastError().text();
        reportDbError(query.lastError().text());
    } else if (!ran) {
        qWarning().noquote() << "DBMarkersWatcher::slot_updateValues - the changed rows could not be found, the rows are "
                                "read whole. Error: " + query.lastError().text();
    }
    return ran;
}

// Every transaction numbered below the bound has ended: a row version written by a transaction
// that had not committed when the next snapshot was taken carries a number at or above it.
bool DBMarkersWatcher::readChangeBound(quint64& bound)
{
    QSqlQuery query(m_connector.database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT MON$OLDEST_ACTIVE, CURRENT_TRANSACTION FROM MON$DATABASE")) || !query.next()) {
        qWarning().noquote() << "DBMarkersWatcher::slot_updateValues - the oldest active transaction could not be read, "
                                "the rows are read whole. Error: " + query.lastError().text();
        return false;
    }
    // The lower number is the careful choice. With 120 as the oldest active transaction and 130 as
    // the own one the bound is 120: a row that transaction 125 commits after this load carries 125
    // and is found by the next reload.
    bound = std::min(query.value(0).toULongLong(), query.value(1).toULongLong());
    return true;
}

// The rows and the pattern records of the published kind per bucket.
bool DBMarkersWatcher::readBuckets(const LoadContext& context, BucketMap& buckets)
{
    // The condition holds the marks of the sessions once, and each of the two selects contains it
    // once, so selectForSessions() can bind both alike.
    const QString visible = QStringLiteral("m.deleted = 0 AND m.visible = 1 AND (") + context.sessionCondition;
    // The pattern records are few: from each to its marker.
    const QString queries[2] = {
        QStringLiteral("SELECT BIN_SHR(m.markerid, 9), COUNT(*) FROM vireonix_markers AS m WHERE ") + visible
            + QStringLiteral(" GROUP BY 1"),
        QStringLiteral("SELECT BIN_SHR(p.textmarkerID, 9), COUNT(*) FROM vireonix_ACNSMarkers AS p WHERE EXISTS "
                       "(SELECT 1 FROM vireonix_markers AS m WHERE m.markerid = p.textmarkerID AND ")
            + visible + QStringLiteral(") GROUP BY 1")};
    for (int kind = 0; kind < 2; ++kind) {
        QSqlQuery query(m_connector.database);
        if (!selectForSessions(query, queries[kind], context, {}, false))
            return false;
        while (query.next()) {
            // Both selects fill the same map. A bucket seen by one of them alone has its other
            // count at the initial value.
            BucketCounts& b = buckets[query.value(0).toLongLong()];
            (kind == 0 ? b.rows : b.patterns) = query.value(1).toLongLong();
        }
    }
    return true;
}

QString DBMarkersWatcher::blockSumsQuery(const QString& sessionCondition)
{
    // The 512 here has to stay equal to BlockSize, because the block numbers of the server are
    // used with blockOf() and blockRange().
    return QStringLiteral("SELECT m.markerid DIV 512, COUNT(*), ") + QLatin1String(kRowSum)
           + QStringLiteral(" FROM vireonix_markers AS m") + QLatin1String(kListedRows) + sessionCondition
           + QStringLiteral(" GROUP BY 1");
}

// Every pattern record of the ids: those of rows that are not listed change no list, but
// reading them costs the server less than finding out.
QString DBMarkersWatcher::patternSumsQuery()
{
    // Grouped by the marker's id and not by the record's own, so that a pattern sum belongs to the
    // same block as the marker's row.
    return QStringLiteral("SELECT p.textmarkerID DIV 512, COUNT(*), ") + QLatin1String(kPatternSum)
           + QStringLiteral(" FROM vireonix_ACNSMarkers AS p WHERE p.textmarkerID BETWEEN ? AND ? GROUP BY 1");
}

// MariaDB: a transaction whose reads all see the snapshot its first read takes, whatever the
// server's default isolation.
bool DBMarkersWatcher::beginSnapshot()
{
    QSqlQuery query(m_connector.database);
    // The isolation level set this way holds for the next transaction, so it has to come directly
    // before transaction().
    if (!supportsTransactions() || !query.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))
        || !m_connector.database.transaction()) {
        qWarning().noquote() << "DBMarkersWatcher::slot_updateValues - no snapshot for the block checksums, the rows "
                                "are read whole. Error: " + query.lastError().text() + ' '
                                    + m_connector.database.lastError().text();
        return false;
    }
    return true;
}

bool DBMarkersWatcher::readBlockSums(const LoadContext& context, BlockSumMap& sums)
{
    QSqlQuery query(m_connector.database);
    if (!selectForSessions(query, blockSumsQuery(context.sessionCondition), context, {}, false))
        return false;
    while (query.next()) {
        BlockSums& b = sums[query.value(0).toLongLong()];
        b.rows = query.value(1).toLongLong();
        b.rowSum = query.value(2).toULongLong();
    }
    // No listed row means no first and last block, and the map has no entry to take the range
    // from.
    if (sums.empty())
        return true;
    // The pattern records of the listed rows are those of ids from the first to the last block.
    QSqlQuery patterns(m_connector.database);
    patterns.setForwardOnly(true);
    bool ran = patterns.prepare(patternSumsQuery());
    if (ran) {
        // The map is ordered by block number, so its ends give the range: blocks 2 to 5 ask for
        // the pattern records of ids 1024 to 3071.
        patterns.addBindValue(blockRange(sums.begin()->first).first);
        patterns.addBindValue(blockRange(sums.rbegin()->first).second);
        ran = patterns.exec();
    }
    if (!ran) {
        qWarning().noquote() << "DBMarkersWatcher::slot_updateValues - the changed rows could not be found, the rows are "
                                "read whole. Error: " + patterns.lastError().text();
        return false;
    }
    while (patterns.next()) {
        // This may add a block that has pattern records but no listed row. Its row count stays at
        // the initial value, and as long as nothing changes the next reload finds the same entry
        // and takes it for unchanged.
        BlockSums& b = sums[patterns.value(0).toLongLong()];
        b.patterns = patterns.value(1).toLongLong();
        b.patternSum = patterns.value(2).toULongLong();
    }
    return true;
}

// MariaDB: the published rows of the blocks whose sums did not change since the last load, and
// the blocks that did change (or that this watcher wrote to) read again, all in one snapshot.
// The sums of that snapshot are what the next reload compares with. False when the rows are to
// be read whole.
bool DBMarkersWatcher::loadChangedBlocks(const LoadContext& context, MarkerVector& fresh)
{
    // Set back before anything else, so that each early return makes the caller read every row; it
    // is set again at the end of a complete run.
    loadedRowsValid = false;
    if (!beginSnapshot())
        return false;
    const auto fail = [this] {
        rollbackTransaction();
        return false;
    };
    BlockSumMap now;
    if (!readBlockSums(context, now))
        return fail();
    // A block this watcher wrote to is read again even if its sums are equal: the write changed
    // the published rows, and another writer may since have put the stored rows back to their
    // former values.
    std::set<qint64> stale = writtenBlocks;
    for (const auto& [block, sums] : now) {
        const auto held = loadedSums.find(block);
        if (held == loadedSums.end() || !(held->second == sums))
            stale.insert(block);
    }
    // A block whose rows have all gone does not occur in the new sums. It has to count as stale,
    // or its markers would stay published.
    for (const auto& entry : loadedSums)
        if (!now.count(entry.first))
            stale.insert(entry.first);
    // Many changes are read faster in one piece.
    if (stale.size() > now.size() / 4 + 8)
        return fail();

    // With 100 blocks up to 33 stale ones get here (100 / 4 + 8). Their ids are given as ranges,
    // so rows new in a block are found as well.
    MarkerVector read;
    const std::vector<qint64> blocks(stale.begin(), stale.end());
    for (size_t from = 0; from < blocks.size(); from += BlockReadChunk) {
        QStringList ranges;
        QList<QVariant> values;
        for (size_t i = from; i < std::min(blocks.size(), from + BlockReadChunk); ++i) {
            const auto [first, last] = blockRange(blocks[i]);
            ranges << QStringLiteral("m.markerid BETWEEN ? AND ?");
            values << first << last;
        }
        QSqlQuery query(m_connector.database);
        if (!selectForSessions(query,
                               markerColumns(true) + context.sessionCondition + QStringLiteral(" AND (")
                                   + ranges.join(QStringLiteral(" OR ")) + QLatin1Char(')'),
                               context, values, false))
            return fail();
        while (query.next()) {
            s_MarkerResult m;
            // A row with unreadable times is left out, though it counts in the block's sums; it is
            // looked at again when its block changes.
            if (readRow(query, context, m))
                read.push_back(std::move(m));
        }
    }
    if (!commitTransaction())
        return false;

    fresh.reserve(markers.size() + read.size());
    // Rows of unchanged blocks are copied from the published list. A row that left the database
    // lies in a stale block, so it is dropped here and does not come back with the rows just read.
    for (const s_MarkerResult& m : markers)
        if (m.markerId >= 0 && !stale.count(blockOf(m.markerId))) // annotations are added again
            fresh.push_back(m);
    const auto keptEnd = static_cast<std::ptrdiff_t>(fresh.size());
    fresh.insert(fresh.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    mergeReadRows(fresh, keptEnd);
    // The new sums are taken over after the commit succeeded, and the notes on written blocks can
    // go because those blocks have just been read.
    loadedSums = std::move(now);
    writtenBlocks.clear();
    loadedRowsValid = true;
    return true;
}

void DBMarkersWatcher::noteWritten(int markerId)
{
    // Ids below zero belong to annotations or to a new marker for which no key came back; no block
    // is noted for them.
    if (markerId >= 0)
        writtenBlocks.insert(blockOf(markerId));
}

// Rows of kMarkerColumns of the sessions and `condition` into `rows` and, when readable, into
// `read`: 1 when done, 0 for a marker with two pattern records, -1 after a failed query.
int DBMarkersWatcher::readRows(const LoadContext& context, const QString& condition, const QList<QVariant>& values,
                               StoredRowSet& rows, std::unordered_map<int, s_MarkerResult>& read)
{
    QSqlQuery query(m_connector.database);
    if (!selectForSessions(query, QString::fromLatin1(kMarkerColumns) + context.sessionCondition + condition, context,
                           values, false))
        return -1;
    while (query.next()) {
        s_MarkerResult m;
        StoredRow row;
        // An unreadable row is still entered in `rows`: the database counts it, so it has to count
        // here too when the totals are compared.
        row.readable = readRow(query, context, m);
        row.pattern = !query.value(11).isNull();
        // The join returns a marker once per pattern record, so a marker with two of them arrives
        // twice and the second insert is refused.
        if (!rows.insert(m.markerId, row))
            return 0;
        if (row.readable)
            read.emplace(m.markerId, std::move(m));
    }
    return 1;
}

// Every row, in begin order (equal begins by marker id). On Firebird also what the next reload
// compares with: the stored rows, and the bound read before the rows' snapshot was taken.
bool DBMarkersWatcher::loadAllRows(const LoadContext& context, MarkerVector& fresh)
{
    // The rows are put in begin order after they were read: an order of the database's own
    // would only cost it a sort (and one unreadable begin text would fail a converting one).
    loadedRowsValid = false;
    // What the last load left is dropped before the first query, so a failure on the way cannot
    // leave old data to compare with.
    loadedRows.clear();
    loadedSums.clear();
    writtenBlocks.clear();
    quint64 bound = 0;
    // The bound is read before the rows. A transaction that commits in between is then in the rows
    // and also at or above the bound, which costs a second reading; the other way round its rows
    // could be missed.
    const bool track = m_connector.isFirebird && readChangeBound(bound);
    // MariaDB: the block sums first, in the snapshot the rows are read in.
    BlockSumMap sums;
    const bool mySql = m_connector.database.driverName() == QLatin1String("QMYSQL");
    bool summed = mySql && beginSnapshot();
    // Without sums the rows are still read and published, but nothing remains to compare with and
    // the next reload reads them whole again.
    if (summed && !readBlockSums(context, sums)) {
        rollbackTransaction();
        summed = false;
    }
    StoredRowSet rows;
    RowPieces read;
    QSqlQuery query(m_connector.database);
    if (!selectForSessions(query, markerColumns(mySql) + context.sessionCondition, context)) {
        if (summed)
            rollbackTransaction();
        return false;
    }
    while (query.next()) {
        s_MarkerResult m;
        StoredRow row;
        row.readable = readRow(query, context, m);
        row.pattern = !query.value(11).isNull();
        if (track)
            rows.append(m.markerId, row);
        if (row.readable)
            read.add(std::move(m));
    }
    // Ends the select before the transaction it ran in is committed.
    query.finish();
    read.moveInto(fresh);
    sortByBegin(fresh);
    // If the commit fails the rows are published all the same. `track` is false on MariaDB, so
    // loadedRowsValid ends up false below and the next reload is a whole one.
    if (summed && commitTransaction()) {
        loadedSums = std::move(sums);
        loadedRowsValid = true;
        return true;
    }
    // A marker with two pattern records comes twice: such a list is only ever loaded whole.
    loadedRowsValid = track && rows.settle();
    if (loadedRowsValid) {
        loadedRows = std::move(rows);
        // Stored together with the rows it belongs to: a bound from another load would hide
        // changes made between the two.
        changeBound = bound;
    }
    return true;
}

// Firebird: the published rows that did not change, and those that did or are new read again,
// all in one snapshot. Read again are the rows whose record version, or their pattern record's,
// was written at or above the bound of the last load; the rows then held match the database's
// except for rows that left it, which the counts of rows and pattern records show, and then the
// buckets whose counts differ are read whole. False when the rows are to be read whole (a
// failure is logged there).
bool DBMarkersWatcher::loadChangedRows(const LoadContext& context, MarkerVector& fresh)
{
    if (!m_connector.isFirebird)
        return loadChangedBlocks(context, fresh);
    quint64 nextBound = 0;
    // The bound for the next reload is taken before this reload's transaction begins, for the same
    // reason as in loadAllRows().
    if (!readChangeBound(nextBound) || !supportsTransactions() || !m_connector.database.transaction())
        return false;
    // From here the held rows change in place: any way out but the end loads whole next time.
    loadedRowsValid = false;
    const auto fail = [this] {
        rollbackTransaction();
        return false;
    };
    StoredRowSet& rows = loadedRows;
    std::unordered_map<int, s_MarkerResult> read;
    // Ids whose published form must not be taken over below, either because they were read again
    // or because their row left the database.
    std::unordered_set<int> replaced;

    // One pass over the sessions' rows and one over the pattern records: the counts of the
    // listed kind, and the ids of the rows written at or above the bound (listed or not, so that
    // a row that left the list is seen).
    std::set<int> changed;
    qint64 rowCount = 0, patternCount = 0;
    const QVariant bound = static_cast<qlonglong>(changeBound);
    // LIST returns the ids as one text: "12,15,15" gives the ids 12 and 15. Without a changed row
    // it returns NULL, which is an empty text here and adds nothing.
    const auto addIds = [&changed](const QVariant& list) {
        for (const QString& id : list.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            changed.insert(id.trimmed().toInt());
    };
    {
        QSqlQuery query(m_connector.database);
        query.setForwardOnly(true);
        // The mark for the bound stands in the column list before those of the sessions, so the
        // values are bound by hand in that order. For sessions without rows SUM is NULL and reads
        // as 0.
        bool ok = query.prepare(QStringLiteral("SELECT SUM(IIF(m.deleted = 0 AND m.visible = 1, 1, 0)), "
                                               "LIST(IIF(m.RDB$RECORD_VERSION >= ?, m.markerid, NULL)) FROM "
                                               "vireonix_markers AS m WHERE (")
                                + context.sessionCondition);
        if (ok) {
            query.addBindValue(bound);
            for (const QVariant& v : context.sessionIds)
                query.addBindValue(v);
            ok = query.exec() && query.next();
        }
        if (!ok) {
            qWarning().noquote() << "DBMarkersWatcher::slot_updateValues - the changed rows could not be found, the "
                                    "rows are read whole. Error: " + query.lastError().text();
            return fail();
        }
        rowCount = query.value(0).toLongLong();
        addIds(query.value(1));
        QSqlQuery patterns(m_connector.database);
        // Here the session marks come first and the bound after them, as selectForSessions() binds
        // them. The changed ids are not limited to the sessions: an id of another session is asked
        // for below and finds no row.
        if (!selectForSessions(patterns,
                               QStringLiteral("SELECT SUM(IIF(EXISTS(SELECT 1 FROM vireonix_markers AS m WHERE m.markerid "
                                              "= p.textmarkerID AND m.deleted = 0 AND m.visible = 1 AND (")
                                   + context.sessionCondition
                                   + QStringLiteral("), 1, 0)), LIST(IIF(p.RDB$RECORD_VERSION >= ?, p.textmarkerID, "
                                                    "NULL)) FROM vireonix_ACNSMarkers AS p"),
                               context, {bound}, false)
            || !patterns.next())
            return fail();
        patternCount = patterns.value(0).toLongLong();
        addIds(patterns.value(1));
    }
    // Many changes are read faster in one piece.
    if (changed.size() > rows.size() / 4 + 100)
        return fail();
    // With 1000 held rows up to 350 changed ids get this far (1000 / 4 + 100).
    const std::vector<int> ids(changed.begin(), changed.end());
    for (size_t from = 0; from < ids.size(); from += ReadChunk) {
        const int n = static_cast<int>(std::min<size_t>(ReadChunk, ids.size() - from));
        QList<QVariant> values;
        for (int i = 0; i < n; ++i) {
            const int id = ids[from + static_cast<size_t>(i)];
            values << id;
            // Each changed id is first taken out of the held rows. If the select below returns it,
            // it comes in again with its new state; a marker that was hidden or marked as deleted
            // is not returned and stays out.
            rows.erase(id);
            replaced.insert(id);
        }
        if (readRows(context, QStringLiteral(" AND m.markerid IN (") + placeholders(n) + QLatin1Char(')'), values, rows,
                     read) <= 0)
            return fail();
    }

    // Every row of the database is held now, with rows that left it since: where the counts
    // differ, so do those of the buckets that are to be read whole.
    qint64 heldPatterns = 0;
    // Counts markers with a pattern record, which equals the number of records because a marker
    // with two of them ends this way of loading.
    rows.forEach([&heldPatterns](int, const StoredRow& row) { heldPatterns += row.pattern ? 1 : 0; });
    std::set<qint64> stale;
    // A row removed outright leaves no version to find. With 1000 rows held and 999 counted by the
    // database, this difference is the sign of it, and the counts per bucket then show where it
    // was.
    if (static_cast<qint64>(rows.size()) != rowCount || heldPatterns != patternCount) {
        BucketMap now, held;
        if (!readBuckets(context, now))
            return fail();
        rows.forEach([&held](int id, const StoredRow& row) {
            BucketCounts& b = held[bucketOf(id)];
            ++b.rows;
            b.patterns += row.pattern ? 1 : 0;
        });
        // Buckets are compared in both directions: first those held whose counts differ or which
        // the database no longer has, then those that the database has and the held rows do not.
        for (const auto& [bucket, counts] : held) {
            const auto n = now.find(bucket);
            if (n == now.end() || !(n->second == counts))
                stale.insert(bucket);
        }
        for (const auto& entry : now)
            if (!held.count(entry.first))
                stale.insert(entry.first);
        if (stale.size() > now.size() / 4 + 8)
            return fail();
    }
    if (!stale.empty()) {
        // Everything held of a stale bucket is dropped, also rows read a moment ago. If such an id
        // stayed in `rows`, readRows() would refuse it as a duplicate.
        rows.eraseIf([&](int id) {
            if (!stale.count(bucketOf(id)))
                return false;
            replaced.insert(id);
            read.erase(id);
            return true;
        });
        // The range is half open: bucket 3 asks for ids from 1536 to below 2048.
        for (const qint64 bucket : stale)
            if (readRows(context, QStringLiteral(" AND m.markerid >= ? AND m.markerid < ?"),
                         {bucket << BucketShift, (bucket + 1) << BucketShift}, rows, read)
                <= 0)
                return fail();
    }
    if (!commitTransaction())
        return false;

    // The published stored rows are those of the last load with this watcher's own writes, whose
    // rows the database shows as changed as well: a row not read again keeps its published form.
    fresh.reserve(rows.size());
    // Keeps a published marker if it was not read again and its stored row is still held and
    // readable. A marker whose row has gone falls out here.
    for (const s_MarkerResult& m : markers) {
        if (m.markerId < 0 || replaced.count(m.markerId))
            continue; // annotations are added again
        const StoredRow* row = rows.find(m.markerId);
        if (row && row->readable)
            fresh.push_back(m);
    }
    // The kept rows are in the order of the last load: the rows read again are merged in.
    const auto keptEnd = static_cast<std::ptrdiff_t>(fresh.size());
    // The map has no useful order; mergeReadRows() sorts these rows before it merges them.
    for (auto& entry : read)
        fresh.push_back(std::move(entry.second));
    mergeReadRows(fresh, keptEnd);
    rows.settle();
    // The bound moves on along with the rows now held. On the failing ways out the flag stays
    // false, and the whole load that follows sets rows and bound anew.
    changeBound = nextBound;
    loadedRowsValid = true;
    return true;
}

// Begin order; equal begins by marker id, so that a whole load and a load of the changes give
// the same list.
void DBMarkersWatcher::sortByBegin(MarkerVector& list)
{
    // The sort is stable, so a marker that comes twice because of two pattern records keeps both
    // entries in the order they were read.
    std::stable_sort(list.begin(), list.end(), [](const s_MarkerResult& a, const s_MarkerResult& b) {
        if (a.beginTimePoint != b.beginTimePoint)
            return a.beginTimePoint < b.beginTimePoint;
        return a.markerId < b.markerId;
    });
}

// Signals when the processed end has passed the end of a sleep marker since the last call, so that
// views can show it. With the end going from 10:00 to 10:05, a marker ending at 10:03 or at 10:05
// counts, and one ending at 10:00 was counted before. The list itself is not changed.
void DBMarkersWatcher::slot_checkIfNewMarkerShown()
{
    if (!dbMarkerTypesWatcher || !dbSessionsWorkedUpWatcher || patientID < 0)
        return;
    const pt::ptime processedEnd = dbSessionsWorkedUpWatcher->getProcessedEndTime();
    // The first call has no earlier end to compare with and just remembers the present one.
    if (lastProcessedEnd.is_not_a_date_time()) {
        lastProcessedEnd = processedEnd;
        return;
    }
    const MarkerTypeMap types = dbMarkerTypesWatcher->getMarkerTypes();
    const int nocturnal = typeIdOf(types, kSleepNocturnal);
    const int daytime = typeIdOf(types, kSleepDaytime);
    if (nocturnal == -1 && daytime == -1)
        return;
    for (const s_MarkerResult& m : markers) {
        if ((m.markerTypeId == nocturnal || m.markerTypeId == daytime) && m.endTimePoint > lastProcessedEnd
            && !(m.endTimePoint > processedEnd)) {
            emit sig_markerListChanged(patientID);
            // One signal covers the whole list, so the first match is enough.
            break;
        }
    }
    lastProcessedEnd = processedEnd;
}

// ---- filtering: the copies are read in WatcherCopies.cpp ------------------------------------

MarkerTypeMap DBMarkersWatcher::getMarkerTypesFiltered(int pluginTypes, int fileDefinedTypes, int userTypes) const
{
    // Without a types watcher the result is an empty map.
    return dbMarkerTypesWatcher ? dbMarkerTypesWatcher->getMarkerTypesFiltered(pluginTypes, fileDefinedTypes, userTypes)
                                : MarkerTypeMap();
}

// ---- external events and marker types -----------------------------------------------------

void DBMarkersWatcher::handleAnnonationFromExternalFile(MarkerVector& list, const MarkerTypeMap& types)
{
    if (!dbPatientsWatcher) {
        qCritical() << "DBMarkersWatcher::handleAnnonationFromExternalFile - dbPatientsWatcher is NULL.";
        return;
    }
    const s_patientGUIData patient = dbPatientsWatcher->getPatient(patientID);
    // The serial is part of the name of the events file, so a patient without one has no such
    // file.
    if (patient.implantIDHalden.isEmpty())
        return;
    std::vector<s_fileInfo> files = dbPatientsWatcher->getPatientFiles(patientID);
    if (files.empty())
        return; // without a recording there is no folder for an events file
    // Sorted so that the recording taken below, and with it the folder searched, does not depend
    // on the order in which the files are delivered.
    std::sort(files.begin(), files.end(),
              [](const s_fileInfo& a, const s_fileInfo& b) { return a.filepath < b.filepath; });
    QList<QString> begins, ends, comments, kinds;
    // A negative result leaves the list as it was loaded, without annotations; the update goes on.
    if (getAnnotationsFromHaldenEventFile(begins, ends, comments, kinds, patient.implantIDHalden,
                                          files.front().filepath) < 0) {
        qCritical() << "DBMarkersWatcher::handleAnnonationFromExternalFile - unable to read events from 'Events.xml' "
                       "file.";
        return;
    }
    addExternalAnnotations(list, types, begins, ends, comments, kinds);
}

int DBMarkersWatcher::getAnnotationsFromHaldenEventFile(QList<QString>& beginTimes, QList<QString>& endTimes,
                                                        QList<QString>& comments, QList<QString>& types,
                                                        QString implantSerial, QString recordingPath)
{
    // The serial names a file in the recording's folder, never another folder.
    if (implantSerial.contains(QLatin1Char('/')) || implantSerial.contains(QLatin1Char('\\')))
        return 0;
    // A recording "/data/rec/a.edf" and the serial "1234" give "/data/rec/HaldenEvents_1234.xml".
    // A missing file is a normal case and returns 0 with the output lists untouched.
    const QString path =
        QFileInfo(recordingPath).absolutePath() + QStringLiteral("/HaldenEvents_") + implantSerial + QStringLiteral(".xml");
    QFile file(path);
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "DBMarkersWatcher::getAnnotationsFromHaldenEventFile - the file " + path
                                     + " exists beside EDF, but it cannot be opened.";
        return -1;
    }
    QXmlStreamReader xml(file.readAll());
    file.close();
    // Events are collected here first, and the output lists are filled after the whole file was
    // read: an XML error in the last line then leaves no half list behind.
    QList<QString> begins, ends, texts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Event"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // Elements with fewer than three attributes are skipped without a message. The three
        // wanted attributes are looked up by name, so a missing one gives an empty text.
        if (a.size() < 3)
            continue;
        const QString begin = a.hasAttribute(QLatin1String("beginTime")) ? a.value(QLatin1String("beginTime")).toString() : QString();
        const QString end = a.hasAttribute(QLatin1String("endTime")) ? a.value(QLatin1String("endTime")).toString() : QString();
        const QString comment = a.hasAttribute(QLatin1String("comment")) ? a.value(QLatin1String("comment")).toString() : QString();
        // Has to come before the parse below, which accepts an empty text as a success without a
        // time.
        if (begin.isEmpty() || end.isEmpty())
            continue;
        pt::ptime b, e;
        if (!parseTimeStampText(begin, b) || !parseTimeStampText(end, e)) {
            qWarning().noquote() << "DBMarkersWatcher::getAnnotationsFromHaldenEventFile - an event with the times '"
                                        + begin + "' and '" + end + "' could not be read; it is left out.";
            continue;
        }
        begins << begin;
        ends << end;
        texts << comment;
    }
    // Covers a file that ends too early as well as broken markup. The events read until then are
    // given up.
    if (xml.hasError()) {
        qCritical().noquote() << QStringLiteral("DBMarkersWatcher::getAnnotationsFromHaldenEventFile - parsing error in "
                                                "'Events.xml' file: %1")
                                     .arg(static_cast<int>(xml.error()));
        return -1;
    }
    // The four lists grow by one entry each, so an index means the same event in all of them.
    for (int i = 0; i < begins.size(); ++i) {
        beginTimes << begins[i];
        endTimes << ends[i];
        comments << texts[i];
        types << kExternalXml;
    }
    return 0;
}

void DBMarkersWatcher::addExternalAnnotations(MarkerVector& list, const MarkerTypeMap& markerTypes,
                                              const QList<QString>& beginTimes, const QList<QString>& endTimes,
                                              const QList<QString>& comments, const QList<QString>& types)
{
    const auto type = markerTypes.find(kExternalXml);
    // The shortest list sets the count, so no index below can run past the end of another one.
    const int count = std::min({beginTimes.size(), endTimes.size(), comments.size(), types.size()});
    if (count > 0) // room for them all at once, not twice the list's
        list.reserve(list.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        s_MarkerResult m;
        // Three events get the ids -3, -4 and -5. The value -2 is left free because
        // slot_setMarkers() reads it as "insert this marker". The ids follow the order of the
        // file, so an unchanged file gives equal markers at each reload and no change is
        // signalled.
        m.markerId = -3 - i;
        m.markerTypeId = 0;
        m.montageId = 0;
        m.sessionWorkUpId = 0;
        m.rating = Locked;
        parseTimeStampText(beginTimes[i], m.beginTimePoint);
        parseTimeStampText(endTimes[i], m.endTimePoint);
        m.beginTime = storedTimeText(beginTimes[i], m.beginTimePoint);
        m.endTime = storedTimeText(endTimes[i], m.endTimePoint);
        m.markerTypeName = kExternalXml;
        // Without the type in the catalogue the marker keeps the colour of a new marker.
        if (type != markerTypes.end())
            m.color = type->second.color;
        m.comment = comments[i];
        m.visible = true;
        m.deleted = false;
        m.isFromFile = true;
        // Relies on the list being in begin order, which both ways of loading ensure before the
        // annotations are added.
        insertByBegin(list, m);
    }
}

int DBMarkersWatcher::getPrimKeyForMarkerTypeString(QString typeName, QString& error)
{
    // The types watcher marks names known from the database alone with a star, while the table
    // holds them without it.
    typeName.remove(QLatin1Char('*'));
    // The error text tells the two meanings of -1 apart: empty means that there is no such type,
    // filled means that the question could not be answered.
    error.clear();
    if (!m_connector.isOpen) {
        error = QStringLiteral("the database is not open.");
        return -1;
    }
    QSqlQueryModel model;
    if (!m_connector.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"), {typeName}, model,
            error)) {
        qCritical().noquote() << "DBMarkersWatcher::getPrimKeyForMarkerTypeString - Query failed. Error: " + error;
        return -1;
    }
    return model.rowCount() > 0 ? model.record(0).value(0).toInt() : -1;
}

// Gives the id of a type and adds the type to the table if it is not there. A failed lookup
// returns -1 with its error and does not lead to an insert, which could store a type twice.
int DBMarkersWatcher::checkMarkerTypeTable(QString typeName, QString& error)
{
    typeName.remove(QLatin1Char('*'));
    const int known = getPrimKeyForMarkerTypeString(typeName, error);
    if (known != -1 || !error.isEmpty())
        return known;
    // The insert joins the write's transaction.
    QList<QVariant> values{typeName};
    QSettings settings(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("MarkerTypes"));
    for (const QString& group : settings.childGroups()) {
        // The first group of the ini file that has a colour for this name supplies the values.
        // They are appended in the order of the column names given to the insert: flag, colour,
        // selection type.
        const QString colourKey = group + QLatin1Char('/') + typeName + QStringLiteral("/Color");
        if (!settings.contains(colourKey))
            continue;
        const bool undefined = typeName.compare(QLatin1String("Undefined"), Qt::CaseInsensitive) == 0
                               || typeName.compare(QLatin1String("User seizure marker"), Qt::CaseInsensitive) == 0
                               || typeName.compare(QLatin1String("User patient-reported event"), Qt::CaseInsensitive) == 0;
        values << (undefined ? 1 : 0) << settingText(settings, colourKey)
               << settingText(settings, group + QLatin1Char('/') + typeName + QStringLiteral("/SelectionType"));
        break;
    }
    settings.endGroup();
    int key = -1;
    if (!m_connector.executeInsertQuery(QStringLiteral("vireonix_markerTypes"), true, QStringLiteral("markertypeid"),
                                        {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                         QStringLiteral("color"), QStringLiteral("selectionType")},
                                        values, key, error)) {
        qCritical().noquote() << "DBMarkersWatcher::checkMarkerTypeTable - Query failed. - DB Error: " + error;
        return -1;
    }
    return key;
}

// ---- writing ------------------------------------------------------------------------------

void DBMarkersWatcher::publishWritten(const MarkerVector& written)
{
    // The position in `written` of the last form of each stored marker (a list may write one twice).
    std::unordered_map<int, size_t> last;
    // A later entry overwrites an earlier one: if marker 7 stands at positions 0 and 3, position 3
    // counts. Markers still below zero got no key and are skipped; the next reload brings them in.
    for (size_t i = 0; i < written.size(); ++i)
        if (written[i].markerId >= 0)
            last[written[i].markerId] = i;
    if (last.empty())
        return;
    QMutexLocker lock(&markersMutex);
    ++markersChanges;
    // A marker that keeps its begin is replaced where it stands; the others leave their place and
    // go in by begin after the markers of an equal begin, in the order they were written.
    std::vector<size_t> moved;
    // The ids met in the published list. If an id stands there twice, the first entry takes the
    // written form and the second is kept as it is.
    std::unordered_set<int> placed;
    auto kept = markers.begin();
    // Closes the gaps in one pass: `kept` is the next place to fill and falls behind `it` for each
    // marker that is taken out. The test before the move avoids moving a marker onto itself.
    for (auto it = markers.begin(); it != markers.end(); ++it) {
        const auto w = last.find(it->markerId);
        if (w != last.end() && placed.insert(it->markerId).second) {
            const s_MarkerResult& m = written[w->second];
            if (m.beginTimePoint != it->beginTimePoint) {
                moved.push_back(w->second);
                continue;
            }
            *it = m;
        }
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    markers.erase(kept, markers.end());
    // What was written but not met in the list is new to it, such as an inserted marker, and goes
    // in by its begin.
    for (const auto& [id, at] : last)
        if (!placed.count(id))
            moved.push_back(at);
    if (moved.empty())
        return;
    // The ids came out of a hash map in no fixed order; sorting the positions restores the order
    // in which the markers were written.
    std::sort(moved.begin(), moved.end());
    const auto byBegin = [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.beginTimePoint < b.beginTimePoint; };
    MarkerVector added;
    added.reserve(moved.size());
    for (size_t at : moved)
        added.push_back(written[at]);
    std::stable_sort(added.begin(), added.end(), byBegin);
    const auto middle = static_cast<std::ptrdiff_t>(markers.size());
    markers.insert(markers.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // Both parts are in begin order here: taking markers out does not disturb the rest, and the
    // added ones have just been sorted. For equal begins the merge puts the present markers before
    // the added ones.
    std::inplace_merge(markers.begin(), markers.begin() + middle, markers.end(), byBegin);
}

void DBMarkersWatcher::failWrite(const QString& logText, const QString& reason)
{
    // The log gets the full text with the place of the failure, the signal just the reason.
    qCritical().noquote() << logText;
    // Nothing of the refused write reached the published list; the next reload reads every row.
    loadedRowsValid = false;
    emit sig_writeFailed(reason);
}

void DBMarkersWatcher::setMarker(s_MarkerResult marker)
{
    // The connection to slot_setMarkers() is queued, so nothing is stored yet when this returns.
    // The result arrives as sig_lastMarkerChanged or sig_writeFailed.
    emit sig_setMarkers(MarkerVector{std::move(marker)});
}

// Stores a list of markers in one transaction. An id from 0 up changes a stored marker, -2 inserts
// a new one, and any other negative id is refused; one refused marker refuses the whole list. Once
// the transaction is through, the published list is updated, the sessions get a new result time,
// and the detector runs for sleep and seizure markers whose data changed.
void DBMarkersWatcher::slot_setMarkers(MarkerVector list)
{
    if (list.empty())
        return;
    if (!dbSessionsWorkedUpWatcher || !dbMarkerTypesWatcher) {
        qCritical() << "DBMarkersWatcher::slot_setMarker - dbSessionsWorkedUpWatcher or dbMarkerTypesWatcher is NULL.";
        reportDbError(QStringLiteral("DBMarkersWatcher::slot_setMarker - dbSessionsWorkedUpWatcher or dbMarkerTypesWatcher is NULL."));
        return;
    }
    struct DetectorRun
    {
        QString mode;
        pt::ptime begin, end;
        int markerID;
    };
    const QString queryFailed = QStringLiteral("DBMarkersWatcher::slot_setMarkers - Query failed. - DB Error: ");
    const pt::ptime now = pt::second_clock::local_time();
    const std::vector<s_sessionWorkedUpInfo> sessions = dbSessionsWorkedUpWatcher->getSessionsWorkedUpInfos();
    MarkerVector written;
    std::set<int> touched;
    std::vector<int> inserted;
    std::vector<DetectorRun> runs;
    QString logText;
    // The published form of the stored markers the list changes, found in one pass over the list.
    std::unordered_map<int, s_MarkerResult> stored;
    {
        // Just the ids of this list are copied, and the lock ends with the block: the write may
        // take long, and it works on the copies.
        std::unordered_set<int> wanted;
        for (const s_MarkerResult& m : list)
            if (m.markerId >= 0)
                wanted.insert(m.markerId);
        QMutexLocker lock(&markersMutex);
        for (const s_MarkerResult& m : markers)
            if (wanted.count(m.markerId))
                stored.emplace(m.markerId, m);
    }
    // One try of the whole write; a conflict with another writer runs it again from the start.
    const auto write = [&](QString& error) {
        // Ids and type ids are filled in during a try. A repeated one has to start from the
        // caller's list, or a marker inserted before would carry a key that was rolled back.
        written = list;
        touched.clear();
        inserted.clear();
        runs.clear();
        logText.clear();
        const auto refuse = [&](const QString& log, const QString& words) {
            logText = log;
            error = words;
            return false;
        };
        MarkerStore store(m_connector);
        // The type catalogue as the types watcher holds it, once for the whole write.
        const MarkerTypeMap types = dbMarkerTypesWatcher->getMarkerTypes();
        int done = 0;
        for (s_MarkerResult& m : written) {
            if (m.markerId >= 0 || m.markerId == -2) {
                QString typeError;
                // This may insert the type. It runs inside the transaction, so a refused write
                // takes the new type back too.
                const int typeID = checkMarkerTypeTable(m.markerTypeName, typeError);
                if (typeID < 0)
                    return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker - could not add marker type to the db."),
                                  QStringLiteral("the marker type \"%1\" could not be stored: %2")
                                      .arg(m.markerTypeName, typeError));
                m.markerTypeId = typeID;
                const auto type = types.find(m.markerTypeName);
                if (type != types.end())
                    m.color = type->second.color;
                // The row is stored with its time points' own texts, which it need not hold.
                m.beginTime.clear();
                m.endTime.clear();
                if (m.markerId == -2) {
                    // A new marker without a rating is stored as Locked, and one without a session
                    // goes to the patient's session of the viewer.
                    if (m.rating < 0)
                        m.rating = Locked;
                    if (m.sessionWorkUpId < 0)
                        m.sessionWorkUpId = dbSessionsWorkedUpWatcher->getSessionInfoByPluginName(kViewerSession).sessionWorkUpID;
                    if (m.sessionWorkUpId == -1)
                        return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker - could not get sessionsWorkedUpId."),
                                      QStringLiteral("the patient has no session of the viewer to store the marker in."));
                }
            }
            MarkerRating rating = Created;
            // Ids that are refused anyway skip this check, so that the message further down names
            // the id and not the rating.
            if (m.markerId >= -2 && m.markerId != -1 && !markerRatingFromCode(m.rating, rating))
                return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker - rating %1 is no rating code.").arg(m.rating),
                              QStringLiteral("the rating %1 is none of the known ratings.").arg(m.rating));
            if (m.markerId == -2) {
                if (m.beginTimePoint.is_not_a_date_time() || m.endTimePoint.is_not_a_date_time())
                    return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker: begin or end time are not a date time."),
                                  QStringLiteral("the marker has no begin or no end time."));
                MarkerRow row;
                row.markerTypeId = m.markerTypeId;
                row.montageId = m.montageId;
                row.sessionWorkUpId = m.sessionWorkUpId;
                row.beginTime = markerBeginText(m);
                row.endTime = markerEndText(m);
                row.comment = m.comment;
                row.visible = m.visible;
                row.deleted = m.deleted;
                row.creationTimeStamp = toTimeStampText(pt::second_clock::local_time());
                row.isFromFile = m.isFromFile;
                row.rating = rating;
                row.sleepStageUser = m.sleepStageUser;
                int key = -1;
                if (!store.insert(row, key, error))
                    return refuse(queryFailed + error, error);
                touched.insert(m.sessionWorkUpId);
                // If no key is returned the marker keeps the id -2. It is stored, but
                // publishWritten() passes over it and sig_lastMarkerInserted does not name it.
                if (key >= 0) {
                    m.markerId = key;
                    inserted.push_back(key);
                }
            } else if (m.markerId < 0) {
                return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker - marker id %1 is not allowed.").arg(m.markerId),
                              QStringLiteral("marker id %1 is not allowed.").arg(m.markerId));
            } else {
                // The old form comes from the published list, not from a query. A marker that is
                // in the database but was not published when the slot began is refused here as
                // well.
                const auto found = stored.find(m.markerId);
                if (found == stored.end())
                    return refuse(QStringLiteral("DBMarkersWatcher::slot_setMarker - marker id %1 not found.").arg(m.markerId),
                                  QStringLiteral("marker %1 is no longer in the database.").arg(m.markerId));
                const s_MarkerResult& old = found->second;
                if (m.markerTypeName == kSleepNocturnal || m.markerTypeName == kSleepDaytime) {
                    // New times or a new rating of a sleep marker call for another detector run.
                    // That run gets the old times and the marker's id, unlike the seizure case
                    // below, which passes the new times and no id.
                    if (m.beginTimePoint != old.beginTimePoint || m.endTimePoint != old.endTimePoint
                        || m.rating != old.rating) {
                        runs.push_back({QStringLiteral("nocturnal"), old.beginTimePoint, old.endTimePoint, old.markerId});
                        // A single blank is stored and not an empty text. A changed comment or an
                        // earlier user stage leads to the same value without a detector run.
                        m.sleepStageUser = QStringLiteral(" ");
                    } else if (m.comment != old.comment || !old.sleepStageUser.isEmpty()) {
                        m.sleepStageUser = QStringLiteral(" ");
                    }
                } else if (m.markerTypeName == kSeizureVireonix
                           && (m.beginTimePoint != old.beginTimePoint || m.endTimePoint != old.endTimePoint)) {
                    runs.push_back({QStringLiteral("seizure"), m.beginTimePoint, m.endTimePoint, -1});
                }
                const auto type = types.find(m.markerTypeName);
                MarkerEdit edit;
                edit.markerTypeId = m.markerTypeId;
                edit.beginTime = markerBeginText(m);
                edit.endTime = markerEndText(m);
                edit.comment = m.comment;
                edit.deleted = m.deleted;
                edit.rating = rating;
                edit.sleepStageUser = m.sleepStageUser;
                edit.clearChannelInfo = type != types.end()
                                        && type->second.selectionType.contains(QLatin1String("allChannels"), Qt::CaseInsensitive);
                if (!store.update(m.markerId, edit, error))
                    return refuse(queryFailed + error, error);
                // The pattern record has its own times, as seconds from the processed begin of the
                // session. They have to follow the marker's: with a begin of 10:00:00, a marker
                // moved to 10:00:12.5 stores 12.5, which readRow() turns back into a time.
                if (isPatternType(m.markerTypeName)) {
                    pt::ptime reference;
                    for (const s_sessionWorkedUpInfo& s : sessions)
                        if (s.sessionWorkUpID == m.sessionWorkUpId)
                            reference = s.processedBegin;
                    // Without a reference the seconds cannot be computed. The write is refused,
                    // because the marker and its pattern record would otherwise hold different
                    // times.
                    if (reference.is_special()) {
                        const QString words = QStringLiteral("the session %1 of the pattern has no processed begin.")
                                                  .arg(m.sessionWorkUpId);
                        return refuse(queryFailed + words, words);
                    }
                    if (!m_connector.executeFullyPreparedUpdateQuery(
                            QStringLiteral("vireonix_ACNSMarkers"), {QStringLiteral("beginTime"), QStringLiteral("endTime")},
                            {static_cast<double>(secondsAfter(m.beginTimePoint, reference)),
                             static_cast<double>(secondsAfter(m.endTimePoint, reference))},
                            QStringLiteral("WHERE textmarkerID = ?"), {m.markerId}, error))
                        return refuse(queryFailed + error, error);
                }
                touched.insert(m.sessionWorkUpId);
            }
            // Sent while the transaction is still open, so it is no promise of success; when a try
            // is repeated the count starts again at 1.
            emit sig_setMarkersProgress(++done);
        }
        return true;
    };
    QString error;
    // The log text is empty when the failure came from outside the steps above, such as beginning
    // or committing the transaction; the general text is used then.
    if (!MarkerStore(m_connector).transact(write, error))
        return failWrite(logText.isEmpty() ? queryFailed + error : logText, error);
    // Published only now: the list shows what the database holds.
    for (const s_MarkerResult& m : written)
        noteWritten(m.markerId);
    // `written` is published and not `list`, as it has the new keys, type ids and colours.
    publishWritten(written);
    for (int session : touched)
        emit dbSessionsWorkedUpWatcher->sig_updateLastResultTimeStamp(session, now);
    // The detector runs after the commit, so its failure does not undo the markers. The first
    // failure ends the slot: the list change is signalled along with the reason, and the remaining
    // runs and the signals for the last marker are left out.
    for (const DetectorRun& run : runs) {
        if (!runNoctiscan(run.begin, run.end, run.mode, run.markerID)) {
            qCritical().noquote() << QStringLiteral("DBMarkersWatcher::slot_setMarker: DBMarkersWatcher::runNoctiscan "
                                                    "returned with an error while processing markerid %1")
                                         .arg(run.markerID);
            emit sig_markerListChanged(patientID);
            emit sig_writeFailed(QStringLiteral("the markers were stored, but the sleep stages of %1 to %2 could not be "
                                                "computed again: the sleep-marker detector failed.")
                                     .arg(detectorTimeText(run.begin), detectorTimeText(run.end)));
            return;
        }
    }
    emit sig_markerListChanged(patientID);
    // `written` has as many entries as the list, which was not empty, so back() is valid.
    emit sig_lastMarkerChanged(written.back());
    if (!inserted.empty())
        emit sig_lastMarkerInserted(inserted.back());
}

void DBMarkersWatcher::slot_setRatingForMarkers(int rating, const std::vector<int>& markerIDs)
{
    if (markerIDs.empty())
        return;
    if (!dbSessionsWorkedUpWatcher) {
        qCritical() << "DBMarkersWatcher::slot_setRatingForMarkers - dbSessionsWorkedUpWatcher is NULL.";
        reportDbError(QStringLiteral("DBMarkersWatcher::slot_setRatingForMarkers - dbSessionsWorkedUpWatcher is NULL."));
        return;
    }
    const QString queryFailed = QStringLiteral("DBMarkersWatcher::slot_setRatingForMarkers - Query failed. - DB Error: ");
    MarkerRating code = Created;
    // An unknown code is refused before a transaction is begun.
    if (!markerRatingFromCode(rating, code))
        return failWrite(queryFailed + QStringLiteral("rating %1 is no rating code.").arg(rating),
                         QStringLiteral("the rating %1 is none of the known ratings.").arg(rating));
    const pt::ptime now = pt::second_clock::local_time();
    MarkerStore store(m_connector);
    QString error;
    if (!store.transact(
            [&](QString& e) {
                // The progress signals are sent from within the transaction, before it is known
                // whether the ratings will be kept.
                return store.setRating(code, markerIDs, e, [this](int done) { emit sig_setMarkersProgress(done); });
            },
            error))
        return failWrite(queryFailed + error, error);
    std::set<int> touched;
    {
        // The published markers are changed in place, since a rating has no influence on the
        // order. They also tell which sessions to report: an id that is not published is rated in
        // the database, but no session is signalled for it.
        const std::unordered_set<int> rated(markerIDs.begin(), markerIDs.end());
        QMutexLocker lock(&markersMutex);
        for (s_MarkerResult& m : markers)
            if (rated.count(m.markerId)) {
                m.rating = code;
                touched.insert(m.sessionWorkUpId);
            }
    }
    // On MariaDB this makes the next reload read the blocks of these ids again; on Firebird the
    // rows show up there by their new record version.
    for (int id : markerIDs)
        noteWritten(id);
    for (int session : touched)
        emit dbSessionsWorkedUpWatcher->sig_updateLastResultTimeStamp(session, now);
    emit sig_markerListChanged(patientID);
}

void DBMarkersWatcher::slot_deleteMarkers(const std::vector<int>& markerIDs)
{
    if (markerIDs.empty())
        return;
    if (!dbSessionsWorkedUpWatcher) {
        qCritical() << "DBMarkersWatcher::slot_deleteMarker - dbSessionsWorkedUpWatcher is NULL.";
        reportDbError(QStringLiteral("DBMarkersWatcher::slot_deleteMarker - dbSessionsWorkedUpWatcher is NULL."));
        return;
    }
    // The new result time goes to the viewer's session whatever sessions the markers belong to, so
    // the deletion is refused without that session.
    const int session = dbSessionsWorkedUpWatcher->getSessionInfoByPluginName(kViewerSession).sessionWorkUpID;
    if (session < 0)
        return failWrite(QStringLiteral("DBMarkersWatcher::slot_deleteMarkers - the patient has no session of the viewer."),
                         QStringLiteral("the patient has no session of the viewer."));
    MarkerStore store(m_connector);
    QString error;
    if (!store.transact([&](QString& e) { return store.remove(markerIDs, e); }, error))
        return failWrite(QStringLiteral("DBMarkersWatcher::slot_deleteMarkers - Query failed. Error: ") + error, error);
    // Done for every id of the call, whether or not the marker is in the published list.
    for (int id : markerIDs)
        noteWritten(id);
    emit dbSessionsWorkedUpWatcher->sig_updateLastResultTimeStamp(session, pt::second_clock::local_time());
    {
        const std::unordered_set<int> deleted(markerIDs.begin(), markerIDs.end());
        QMutexLocker lock(&markersMutex);
        ++markersChanges;
        // Taking markers out keeps the order of the others, so no sort is needed.
        markers.erase(std::remove_if(markers.begin(), markers.end(),
                                     [&deleted](const s_MarkerResult& m) { return deleted.count(m.markerId) > 0; }),
                      markers.end());
    }
    emit sig_markerListChanged(patientID);
}

// On success neither the published list nor a signal changes; a failure is reported like that of
// the other writes.
void DBMarkersWatcher::slot_addSelectionTime(int markerID, float seconds)
{
    MarkerStore store(m_connector);
    QString error;
    if (!store.transact([&](QString& e) { return store.addSelectionTime(markerID, seconds, e); }, error))
        failWrite(QStringLiteral("DBMarkersWatcher::slot_addSelectionTime - Query failed. - DB Error: ") + error, error);
}

static QString& detectorProgramName()
{
    // A static inside the function: one name for the whole process, created at the first use. The
    // reference lets the setter below assign to it.
    static QString name = QStringLiteral("Noctiscan");
    return name;
}

void DBMarkersWatcher::setNoctiscanProgramName(const QString& fileName)
{
    // Letters, digits and underscores are accepted. A name with a path separator, a dot or a blank
    // is ignored without a message, and the former name stays in use.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (plain.match(fileName).hasMatch())
        detectorProgramName() = fileName;
}

QString DBMarkersWatcher::noctiscanProgramName()
{
    return detectorProgramName();
}

// Runs the detector program and waits until it has ended. The arguments are patient id, begin, end
// and mode, for example "12 2024-01-02T10:00:00 2024-01-02T10:05:00 seizure"; the marker id
// follows as a fifth one when it is not negative. True means a normal end with exit code 0.
bool DBMarkersWatcher::runNoctiscan(pt::ptime begin, pt::ptime end, const QString& mode, int markerID)
{
    QStringList arguments{QString::number(patientID), detectorTimeText(begin), detectorTimeText(end), mode};
    if (markerID >= 0)
        arguments << QString::number(markerID);
    vx::ChildProcess process;
    process.start(vx::programFilePath(noctiscanProgramName()), arguments);
    // The start may take ten seconds. A program that could not be started and one that was too
    // slow to start are told apart in the log, and both return false.
    if (!process.waitForStarted(10000)) {
        qDebug() << "DBMarkersWatcher::runNoctiscan - process state" << process.state() << process.errorString();
        if (process.error() == QProcess::FailedToStart)
            qCritical() << "MarkerListTableView::runNoctiscan - Noctiscan process cannot be started.";
        else
            qCritical() << "MarkerListTableView::runNoctiscan - Starting of Noctiscan process timeouted.";
        return false;
    }
    // -1 waits without a limit, so the thread that runs the write slot handles nothing else until
    // the detector has ended.
    if (!process.waitForFinished(-1)) {
        qDebug() << "DBMarkersWatcher::runNoctiscan - process state" << process.state();
        qCritical() << "MarkerListTableView::runNoctiscan - Noctiscan process finished with error.";
        return false;
    }
    // Tested before the exit code, which has a meaning only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit) {
        qCritical() << "MarkerListTableView::runNoctiscan - Noctiscan process has been finished abnormally.";
        return false;
    }
    if (process.exitCode() != 0) {
        qCritical().noquote() << "MarkerListTableView::runNoctiscan - Noctiscan process has been finished with error code: "
                                     + QString::number(process.exitCode());
        return false;
    }
    qInfo().noquote() << "MarkerListTableView::runNoctiscan - Noctiscan process has been succesfully finished for range: "
                             + detectorTimeText(begin) + " - " + detectorTimeText(end);
    return true;
}
