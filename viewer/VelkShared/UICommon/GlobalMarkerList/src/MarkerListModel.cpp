/*
 * Serves a patient's markers as a table and writes edits, images and spectrograms to the database.
 * refreshMarkers fetches the rows from the DBMarkersWatcher, sorts them and either resets the
 * model or lets applyChanges turn the difference into row signals, or through relayout into one
 * layout change. While these signals run, the member shown points at a list of the rows as the
 * views know them at that moment, and setData refuses edits. Cell edits go to the watcher as whole
 * records. Image and report queries use the model's own connection, which connectToSessionDB has
 * to open first; their failures end in failQuery, which emits sig_closeRecording.
 */
#include <globalmarkerlistcore/MarkerListModel.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <markerstore/MarkerStore.h>

#include <QBuffer>
#include <QDebug>
#include <QSet>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace pt = boost::posix_time;

namespace {

const QString QueryFailed = QStringLiteral("Query failed. Error: ");
const QString QueryFailedDb = QStringLiteral("Query failed. - DB Error: ");

// The values are the table's section numbers: they follow the order of the headers in the
// constructor, and the delegates in MarkerListDelegates.cpp use the same numbers.
enum Column { IdColumn, RatingColumn, TypeColumn, BeginColumn, EndColumn, CommentColumn, DeletedColumn,
              FromFileColumn, SleepStageColumn };

// Rank of a special time point: negative infinity before every real time point, then
// not-a-date-time, then positive infinity.
int specialRank(const pt::ptime& t)
{
    if (!t.is_special())
        return 1;
    if (t.is_neg_infinity())
        return 0;
    return t.is_pos_infinity() ? 3 : 2;
}

// Boost answers false to any less-than with not_a_date_time, so such a time would count as equal
// to every other and the sort would lose its consistent order. The ranks prevent this: a real time
// (1) comes before not-a-date-time (2). Two times of equal special rank count as equal.
bool beginsBefore(const pt::ptime& a, const pt::ptime& b)
{
    if (!a.is_special() && !b.is_special())
        return a < b;
    return specialRank(a) < specialRank(b);
}

// Stable: markers of equal keys keep the watcher's begin order, so that a refresh moves only
// the rows whose key changed.
// The watcher's order is mostly the asked one already (ascending begins): then nothing moves.
// Otherwise the positions are sorted and the records moved once into their order (sorting the
// large records themselves would move each of them many times).
template <typename Less>
void sortStable(MarkerVector& markers, Less less)
{
    if (std::is_sorted(markers.begin(), markers.end(), less))
        return;
    std::vector<int> order(markers.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // The comparison reads the records through their positions, so none may be moved before this
    // sort is done. Begins of 30, 10, 20 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return less(markers[static_cast<size_t>(a)], markers[static_cast<size_t>(b)]);
    });
    MarkerVector sorted;
    sorted.reserve(markers.size());
    for (int i : order)
        sorted.push_back(std::move(markers[static_cast<size_t>(i)]));
    markers.swap(sorted);
}

// Order 0 sorts ascending and 1 descending, as in Qt::SortOrder; any other value leaves the rows
// as they came.
template <typename Less>
void sortBy(MarkerVector& markers, int order, Less less)
{
    if (order == 0)
        sortStable(markers, less);
    else if (order == 1)
        sortStable(markers, [&less](const s_MarkerResult& a, const s_MarkerResult& b) { return less(b, a); });
}

// Returns false if the buffer cannot be opened or the pixmap cannot be saved, as with a null
// pixmap.
bool encodeJpeg(const QPixmap& pixmap, QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && pixmap.save(&buffer, "JPG", 100);
}

} // namespace

// Columns without a case here, such as the end time or the sleep stage, have no sort key and leave
// the watcher's order in place.
void sortMarkerRows(MarkerVector& markers, int sortColumn, int sortOrder)
{
    switch (sortColumn) {
    case RatingColumn:
        sortBy(markers, sortOrder, [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.rating < b.rating; });
        break;
    case TypeColumn:
        sortBy(markers, sortOrder,
               [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.markerTypeName < b.markerTypeName; });
        break;
    case BeginColumn:
        sortBy(markers, sortOrder, [](const s_MarkerResult& a, const s_MarkerResult& b) {
            return beginsBefore(a.beginTimePoint, b.beginTimePoint);
        });
        break;
    case CommentColumn:
        sortBy(markers, sortOrder, [](const s_MarkerResult& a, const s_MarkerResult& b) { return a.comment < b.comment; });
        break;
    default:
        break;
    }
}

MarkerListModel::MarkerListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    registerMarkerMetaTypes();
    registerEEGImageSeriesMetaType();
    // sig_updateRows carries this type, and a queued connection can deliver it only once it is
    // registered.
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    // One entry for each value of Column, in the same order. columnCount is the length of this
    // list, so a new column needs a header to become visible.
    headers << QString() << QString() << tr("Type") << tr("Begin") << tr("End") << tr("Comment")
            << QStringLiteral("-") << QStringLiteral("-") << tr("Sleep Stage");
}

MarkerListModel::~MarkerListModel() = default;

// A cell has no children: a valid parent has no rows or columns, so that code walking the
// model's tree ends.
int MarkerListModel::rowCount(const QModelIndex& parent) const
{
    // Views ask for the count between the begin and end calls of a change, so while shown is set
    // the answer is the length of the intermediate list.
    return parent.isValid() ? 0 : static_cast<int>(shown ? shown->size() : rows.size());
}

int MarkerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QVariant MarkerListModel::data(const QModelIndex& index, int role) const
{
    // Answers the display role alone; a row or column outside the table gives an invalid value.
    if (role != Qt::DisplayRole || !index.model() || index.row() < 0 || index.column() < 0
        || index.row() >= rowCount())
        return QVariant();
    const s_MarkerResult& m = at(index.row());
    switch (index.column()) {
    case IdColumn: return m.markerId;
    case RatingColumn: return m.rating;
    case TypeColumn: return m.markerTypeName;
    case BeginColumn: return formatTimePointForDisplay(m.beginTimePoint);
    case EndColumn: return formatTimePointForDisplay(m.endTimePoint);
    case CommentColumn: return m.comment;
    case DeletedColumn: return m.deleted;
    case FromFileColumn: return m.isFromFile;
    case SleepStageColumn:
        // The user's stage wins over the algorithm's. A sleep marker without a user's stage shows
        // nothing, while another type, such as "Impedance", falls back to the algorithm's stage.
        // The test uses contains, so a type name with additions matches too.
        if (!m.sleepStageUser.isEmpty())
            return m.sleepStageUser;
        if (m.markerTypeName.contains(QLatin1String("Sleep-nocturnal"))
            || m.markerTypeName.contains(QLatin1String("Sleep-daytime"))
            || m.markerTypeName.contains(QLatin1String("Sleep-backup")))
            return QString();
        return m.sleepStageAlgorithm;
    default: return QVariant();
    }
}

// Changes the row in place and then hands the whole record to the watcher. Without a watcher
// nothing could be stored, so the edit is refused. It is also refused while shown is set, because
// row numbers then refer to the intermediate list and not to rows.
bool MarkerListModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    if (index.column() <= 0 || !dbMarkersWatcher || index.row() < 0 || index.row() >= rowCount() || shown)
        return false;
    s_MarkerResult& m = rows[static_cast<size_t>(index.row())];
    const QString text = value.toString();
    switch (index.column()) {
    case TypeColumn:
        // The old id would still name the former type, so it is cleared together with the change
        // of name.
        m.markerTypeId = -1;
        m.markerTypeName = text;
        break;
    case BeginColumn:
    case EndColumn: {
        // The watcher refuses a write without both times: a text that is no time changes nothing.
        pt::ptime time;
        // The special values are refused as well: an infinite or missing time parses but is no
        // point to store.
        if (!parseTimeStampText(text, time) || time.is_special())
            return false;
        // The time point and its stored text are set together, so that the record sent to the
        // watcher does not contradict itself.
        if (index.column() == BeginColumn) {
            m.beginTimePoint = time;
            m.beginTime = storedTimeText(text, time);
        } else {
            m.endTimePoint = time;
            m.endTime = storedTimeText(text, time);
        }
        break;
    }
    case CommentColumn: m.comment = text; break;
    case DeletedColumn: m.deleted = value.toBool(); break;
    case SleepStageColumn: m.sleepStageUser = text; break;
    default: return false;
    }
    dbMarkersWatcher->setMarker(m);
    return true;
}

QVariant MarkerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= headers.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return headers.at(section);
}

bool MarkerListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= headers.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    headers[section] = value.toString();
    return true;
}

// Rating, begin, end, comment and deleted are the columns that can become editable, and they do so
// only in rows that are not from a file. The other columns stay without the editable flag.
Qt::ItemFlags MarkerListModel::flags(const QModelIndex& index) const
{
    // A table's cells never have children, whatever else their flags say.
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const Qt::ItemFlags readOnly = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    switch (index.column()) {
    case RatingColumn:
    case BeginColumn:
    case EndColumn:
    case CommentColumn:
    case DeletedColumn:
        // The flag is read from the same row's from-file column, so each row decides for itself.
        f = data(index.sibling(index.row(), FromFileColumn)).toBool() ? readOnly : readOnly | Qt::ItemIsEditable;
        break;
    case TypeColumn:
        if (!markerTypes.empty() && markerTypes.count(data(index).toString()) > 0)
            f = readOnly;
        break;
    case FromFileColumn:
        if (data(index).toInt() == 1)
            f = readOnly;
        break;
    default:
        break;
    }
    return f;
}

int MarkerListModel::connectToSessionDB(DBMarkersWatcher* watcher, const QString& name)
{
    // Taken over before the check for an open connection: a later call can change the watcher
    // while the connection stays as it is.
    dbMarkersWatcher = watcher;
    connectionName = name;
    if (dbConn.isOpen)
        return 0;
    DBConnectionArgs args;
    // With a watcher, the model connects with the watcher's own arguments; the common settings are
    // read only without one. The result is 0 on success and -1 on failure.
    if (watcher) {
        args = watcher->getConnectionArgs();
    } else {
        const std::unique_ptr<QSettings> settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        args = readDBConnectionArgs(*settings);
    }
    if (dbConn.createDatabase(args, QString()) != 0) {
        qCritical() << "MarkerListModel::connectToSessionDB: database create failed.";
        return -1;
    }
    if (!dbConn.openDatabase(args, QStringLiteral("GlobalMarkerList"), false)) {
        qCritical() << "MarkerListModel::connectToSessionDB: Velk database cannot be opened.";
        return -1;
    }
    return 0;
}

void MarkerListModel::refreshMarkers(bool resetModel)
{
    // Without a watcher or a patient the present rows stay; clearRows is what empties the table.
    if (!dbMarkersWatcher || patientId == -1)
        return;
    MarkerVector fetched = dbMarkersWatcher->getFilteredMarkersWithSelection(
        pt::ptime(pt::not_a_date_time), pt::ptime(pt::not_a_date_time), false, {}, {});
    // Sorting comes before the comparison, because applyChanges takes a record's index in this
    // vector as the row it has to end up on.
    sortMarkerRows(fetched, sortColumn, sortOrder);
    // An empty table has no selection or current row to preserve, so a reset does the job in one
    // step.
    if (resetModel || rows.empty()) {
        beginResetModel();
        rows = std::move(fetched);
        endResetModel();
    } else {
        applyChanges(fetched);
    }
    emit layoutChanged();
}

// Rows are matched by marker id (a repeated id matches its last position); removals run from
// the bottom up, insertions from the top down, both in blocks of consecutive rows, and then
// single-row moves put every row on its new position in ascending order of the positions.
void MarkerListModel::applyChanges(MarkerVector& fetched)
{
    const int oldCount = rowCount();
    const int newCount = static_cast<int>(fetched.size());
    std::unordered_map<int, int> positionOfId;
    positionOfId.reserve(fetched.size());
    // A later record overwrites an earlier one of the same id; the earlier position then finds no
    // old row and is filled by an insertion.
    for (int j = 0; j < newCount; ++j)
        positionOfId[fetched[static_cast<size_t>(j)].markerId] = j;

    std::vector<int> removals; // descending
    std::vector<int> changed;
    std::vector<int> targetOfRow(static_cast<size_t>(oldCount), -1);
    std::vector<char> kept(static_cast<size_t>(newCount), 0);
    // Going upwards makes removals descending and gives a repeated id to its lowest row. Old ids
    // 5, 7, 5 against new ids 7, 5: row 2 takes position 1, row 1 takes position 0, and row 0 is
    // removed.
    for (int i = oldCount - 1; i >= 0; --i) {
        const auto it = positionOfId.find(rows[static_cast<size_t>(i)].markerId);
        // A second row of one id has no position left to take: it goes.
        if (it == positionOfId.end() || kept[static_cast<size_t>(it->second)]) {
            removals.push_back(i);
            continue;
        }
        const int j = it->second;
        // Collects new positions, not old rows, because sig_updateRows is sent once the new rows
        // are in place.
        if (rows[static_cast<size_t>(i)] != fetched[static_cast<size_t>(j)])
            changed.push_back(j);
        targetOfRow[static_cast<size_t>(i)] = j;
        kept[static_cast<size_t>(j)] = 1;
    }

    // The remaining old rows keep their order and fill the positions that were not inserted.
    std::vector<int> targetAt(static_cast<size_t>(newCount), -1); // current row -> its position
    std::vector<int> rowOf(static_cast<size_t>(newCount), -1);    // position -> its current row
    {
        int slot = 0;
        for (int i = 0; i < oldCount; ++i) {
            const int j = targetOfRow[static_cast<size_t>(i)];
            if (j < 0)
                continue;
            // The slot cannot run past the end, because there are exactly as many kept positions
            // as remaining old rows.
            while (!kept[static_cast<size_t>(slot)]) {
                targetAt[static_cast<size_t>(slot)] = slot;
                ++slot;
            }
            targetAt[static_cast<size_t>(slot++)] = j;
        }
        for (; slot < newCount; ++slot)
            targetAt[static_cast<size_t>(slot)] = slot;
        // rowOf is the inverse of targetAt; the move loop below relies on both and updates them
        // together.
        for (int p = 0; p < newCount; ++p)
            rowOf[static_cast<size_t>(targetAt[static_cast<size_t>(p)])] = p;
    }

    // Each row signal costs the view a pass over its rows: past a few dozen, the change goes to
    // the view as one layout change instead.
    if (rowSignalCount(removals, kept, targetAt) > kMaxRowSignals) {
        relayout(fetched, targetOfRow, changed);
        return;
    }

    // Pointers spare copying the large records for every step. They point into rows and fetched,
    // so neither vector may change until shown is cleared.
    std::vector<const s_MarkerResult*> current;
    current.reserve(static_cast<size_t>(std::max(oldCount, newCount)));
    for (const s_MarkerResult& m : rows)
        current.push_back(&m);
    shown = &current;

    // Working from the bottom keeps the numbers of the rows above valid. Removals 9, 8, 7, 3 are
    // sent as the blocks 7 to 9 and 3 to 3.
    for (size_t k = 0; k < removals.size();) {
        const int last = removals[k];
        int first = last;
        while (++k < removals.size() && removals[k] == first - 1)
            first = removals[k];
        beginRemoveRows(QModelIndex(), first, last);
        // The list has to change between the begin and end calls, since views read the new state
        // as soon as the end call signals them.
        current.erase(current.begin() + first, current.begin() + last + 1);
        endRemoveRows();
    }

    // Everything before a already has its final count of rows, so the position in fetched is also
    // the row to insert at. With kept as 1, 0, 0, 1, the rows 1 and 2 go in as one block.
    for (int a = 0; a < newCount;) {
        if (kept[static_cast<size_t>(a)]) {
            ++a;
            continue;
        }
        int b = a;
        while (b + 1 < newCount && !kept[static_cast<size_t>(b + 1)])
            ++b;
        beginInsertRows(QModelIndex(), a, b);
        std::vector<const s_MarkerResult*> added;
        for (int k = a; k <= b; ++k)
            added.push_back(&fetched[static_cast<size_t>(k)]);
        current.insert(current.begin() + a, added.begin(), added.end());
        endInsertRows();
        a = b + 1;
    }

    for (int to = 0; to < newCount; ++to) {
        const int from = rowOf[static_cast<size_t>(to)];
        if (from == to)
            continue;
        // Qt takes the destination as the row to insert before, counted before the move: to itself
        // when moving up, to + 1 when moving down.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), from < to ? to + 1 : to);
        const auto lo = std::min(from, to), hi = std::max(from, to);
        if (from > to) {
            // The rotation lifts one row to its place and shifts those between down by one.
            // targetAt goes through the same rotation to stay aligned with current.
            std::rotate(current.begin() + to, current.begin() + from, current.begin() + from + 1);
            std::rotate(targetAt.begin() + to, targetAt.begin() + from, targetAt.begin() + from + 1);
        } else {
            std::rotate(current.begin() + from, current.begin() + from + 1, current.begin() + to + 1);
            std::rotate(targetAt.begin() + from, targetAt.begin() + from + 1, targetAt.begin() + to + 1);
        }
        // Rows outside lo to hi did not move, so their entries in rowOf are still right.
        for (int p = lo; p <= hi; ++p)
            rowOf[static_cast<size_t>(targetAt[static_cast<size_t>(p)])] = p;
        endMoveRows();
    }

    // The order now matches fetched, but kept rows still point at their old records. Taking over
    // fetched brings in the new contents, and the signal then names the positions where they
    // differ.
    shown = nullptr;
    rows = std::move(fetched);
    emit sig_updateRows(changed);
}

// Removal runs, insertion runs and single-row moves that the signal path would emit. The moves
// put every row on its position in ascending order: a row moves unless every row before it in
// the order after the insertions has a lower position (it then is first of the rows left).
int MarkerListModel::rowSignalCount(const std::vector<int>& removals, const std::vector<char>& kept,
                                    const std::vector<int>& targetAt)
{
    long count = 0;
    // removals is descending, so a new run starts where a number is not one below its predecessor:
    // 9, 8, 7, 3 counts as 2.
    for (size_t k = 0; k < removals.size(); ++k)
        if (k == 0 || removals[k] != removals[k - 1] - 1)
            ++count;
    for (size_t j = 0; j < kept.size(); ++j)
        if (!kept[j] && (j == 0 || kept[j - 1]))
            ++count;
    int highest = -1;
    for (int target : targetAt) {
        // Targets 2, 0, 1, 3 need two moves: 2 sets the highest, 0 and 1 lie below it and count,
        // and 3 is a new highest.
        if (target > highest)
            highest = target;
        else
            ++count;
    }
    return static_cast<int>(std::min<long>(count, std::numeric_limits<int>::max()));
}

// The whole change in one layout change. Rows that a view holds (selection, current index,
// editor) and that go are first removed with their own signals, so that the view moves its
// current index and announces the smaller selection as after single removals; every other
// held row keeps its marker. Too many such runs make it a model reset.
void MarkerListModel::relayout(MarkerVector& fetched, const std::vector<int>& targetOfRow,
                               const std::vector<int>& changed)
{
    const int oldCount = static_cast<int>(rows.size());
    std::vector<char> held(static_cast<size_t>(oldCount), 0);
    // The persistent indexes tell which rows a view depends on; the other rows can vanish within
    // the layout change without signals of their own.
    for (const QModelIndex& index : persistentIndexList())
        if (index.row() >= 0 && index.row() < oldCount)
            held[static_cast<size_t>(index.row())] = 1;
    std::vector<int> heldRemovals; // descending runs of held rows that go
    for (int i = oldCount - 1; i >= 0; --i)
        if (held[static_cast<size_t>(i)] && targetOfRow[static_cast<size_t>(i)] < 0)
            heldRemovals.push_back(i);
    int runs = 0;
    for (size_t k = 0; k < heldRemovals.size(); ++k)
        if (k == 0 || heldRemovals[k] != heldRemovals[k - 1] - 1)
            ++runs;
    // A reset drops the selection and the current index, which the other path preserves for the
    // rows that remain.
    if (runs > kMaxRowSignals) {
        beginResetModel();
        rows = std::move(fetched);
        endResetModel();
        emit sig_updateRows(changed);
        return;
    }

    // The rows as the view sees them and the old row each one was.
    std::vector<const s_MarkerResult*> current;
    // Shrinks along with current, so that a row number seen by a view can still be traced to its
    // old row after the removals.
    std::vector<int> oldRowOf;
    current.reserve(static_cast<size_t>(oldCount));
    oldRowOf.reserve(static_cast<size_t>(oldCount));
    for (int i = 0; i < oldCount; ++i) {
        current.push_back(&rows[static_cast<size_t>(i)]);
        oldRowOf.push_back(i);
    }
    shown = &current;
    for (size_t k = 0; k < heldRemovals.size();) {
        const int last = heldRemovals[k];
        int first = last;
        while (++k < heldRemovals.size() && heldRemovals[k] == first - 1)
            first = heldRemovals[k];
        beginRemoveRows(QModelIndex(), first, last);
        current.erase(current.begin() + first, current.begin() + last + 1);
        oldRowOf.erase(oldRowOf.begin() + first, oldRowOf.begin() + last + 1);
        endRemoveRows();
    }

    emit layoutAboutToBeChanged();
    // Read after layoutAboutToBeChanged, because selections and views may create persistent
    // indexes in response to that signal, and those have to be carried over too.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const int row = index.row();
        // Goes from the present row to the old row and on to the new position. If old row 1 of
        // four was removed, oldRowOf is 0, 2, 3, and an index now on row 1 gets the target of old
        // row 2. A row that goes has the target -1 and its index becomes invalid.
        const int to = row >= 0 && row < static_cast<int>(oldRowOf.size())
                           ? targetOfRow[static_cast<size_t>(oldRowOf[static_cast<size_t>(row)])]
                           : -1;
        after.append(to < 0 ? QModelIndex() : createIndex(to, index.column()));
    }
    // Cleared before rows is replaced, because current points into the old records, which the
    // assignment destroys.
    shown = nullptr;
    rows = std::move(fetched);
    // Has to come before layoutChanged, on which the views read their persistent indexes again.
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit sig_updateRows(changed);
}

void MarkerListModel::clearRows()
{
    // Within the reset the views give up their indexes, so none is left pointing at a row that is
    // gone. The database is not touched.
    beginResetModel();
    rows.clear();
    endResetModel();
}

void MarkerListModel::getMarkersForIndexes(const QList<QModelIndex>& indexes, QList<s_marker>& markers) const
{
    int previousRow = -1;
    bool first = true;
    for (const QModelIndex& index : indexes) {
        const int row = index.row();
        // Drops repeats of a row only when they follow each other, as with several cells of one
        // row: rows 2, 2, 5, 2 give the markers of 2, 5, 2. The results are appended to what the
        // list already holds.
        if (!first && row == previousRow)
            continue;
        first = false;
        previousRow = row;
        if (row < 0 || row >= rowCount())
            continue;
        markers.append(markerFromResult(at(row)));
    }
}

// Searches from the top and returns the first match, or an invalid index if no row has the id.
QModelIndex MarkerListModel::indexForMarkerId(int markerId, int column) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (at(r).markerId == markerId)
            return index(r, column);
    return QModelIndex();
}

// Keeps the order of first appearance; an empty comment counts as a comment of its own.
QStringList MarkerListModel::getDistinctComments() const
{
    QStringList comments;
    QSet<QString> seen;
    for (int r = 0; r < rowCount(); ++r)
        if (const s_MarkerResult& m = at(r); !seen.contains(m.comment)) {
            seen.insert(m.comment);
            comments << m.comment;
        }
    return comments;
}

s_MarkerResult MarkerListModel::getMarkerById(int markerId) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (at(r).markerId == markerId)
            return at(r);
    // An unknown id yields a default-constructed record, not an error.
    return s_MarkerResult();
}

// Transactions only where the driver has them; without, each statement stands alone.
bool MarkerListModel::beginWrite()
{
    QSqlDriver* driver = dbConn.database.driver();
    // False comes back only when a driver is present and refuses the transaction. The callers
    // depend on this when they read the driver's lastError after a failure.
    return !driver || !driver->hasFeature(QSqlDriver::Transactions) || driver->beginTransaction();
}

void MarkerListModel::commitWrite()
{
    QSqlDriver* driver = dbConn.database.driver();
    if (driver && driver->hasFeature(QSqlDriver::Transactions) && !driver->commitTransaction())
        qCritical().noquote() << QStringLiteral("MarkerListModel - the commit failed: ")
                                     + driver->lastError().text();
}

// Without transactions, statements that have already run stay in the database.
void MarkerListModel::rollbackWrite()
{
    QSqlDriver* driver = dbConn.database.driver();
    if (driver && driver->hasFeature(QSqlDriver::Transactions))
        driver->rollbackTransaction();
}

// rollback may be true only after beginWrite has succeeded. The error text is passed in as a
// finished string, so the rollback cannot replace it with its own result.
void MarkerListModel::failQuery(const char* where, const QString& prefix, const QString& error, bool rollback)
{
    if (rollback)
        rollbackWrite();
    qCritical().noquote() << QStringLiteral("MarkerListModel::%1 - ").arg(QLatin1String(where)) + prefix + error;
    emit sig_closeRecording();
}

void MarkerListModel::insertEEGImageSeries(s_EEGImageSeries series)
{
    const char* where = "insertEEGImageSeries";
    // Names and values are matched by position, so both lists have to be extended in the same
    // place.
    const QList<QString> fields{"markerID", "filterNotch", "filterHP", "filterLP", "montageName", "xEEGResolution",
                                "yEEGResolution"};
    const QList<QVariant> values{series.markerID, series.filterNotch, series.filterHP, series.filterLP,
                                 series.montageName, series.xEEGResolution, series.yEEGResolution};
    // No transaction is open at this point, hence the false for rollback; the failures after it
    // pass true.
    if (!beginWrite())
        return failQuery(where, QueryFailedDb, dbConn.database.driver()->lastError().text(), false);
    int infoId = -1;
    QString error;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_EEGImageInfos"), true, QStringLiteral("eegImageInfoID"),
                                   fields, values, infoId, error))
        return failQuery(where, QueryFailedDb, error, true);
    // infoId, set by the insert above, ties the pictures to their series, and the map's key
    // becomes their order. One picture that fails rolls back the whole series, including its info
    // row.
    for (auto it = series.images.cbegin(); it != series.images.cend(); ++it) {
        QByteArray bytes;
        if (!encodeJpeg(it.value(), bytes))
            return failQuery(where, QueryFailedDb,
                             QStringLiteral("the picture of page %1 cannot be written as JPEG.").arg(it.key()), true);
        int unused = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_EEGImages"), false, QStringLiteral("imageID"),
                                       {"eegImageInfoID", "orderIdx", "image"}, {infoId, it.key(), bytes}, unused,
                                       error))
            return failQuery(where, QueryFailedDb, error, true);
    }
    commitWrite();
}

void MarkerListModel::deleteEEGImageSeries(const int markerID)
{
    const char* where = "deleteEEGImageSeries";
    QSqlQueryModel found;
    QString error;
    if (!dbConn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT eegImageInfoID FROM vireonix_EEGImageInfos WHERE markerID = ?"), {markerID}, found,
            error))
        return failQuery(where, QueryFailed, error, false);
    // A marker without a series is no error: the method ends before a transaction is begun.
    if (found.rowCount() == 0)
        return;
    const int infoId = found.record(0).value(0).toInt();
    if (infoId == -1)
        return;
    if (!beginWrite())
        return failQuery(where, QueryFailed, dbConn.database.driver()->lastError().text(), false);
    // The pictures go before the info row they refer to, so that no picture is left with an id
    // that has no info row.
    QSqlQuery query(dbConn.database);
    if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM vireonix_EEGImages WHERE eegImageInfoID = ?"),
                                           {infoId}, query, error))
        return failQuery(where, QueryFailed, error, true);
    QSqlQuery second(dbConn.database);
    if (!dbConn.executePreparedDeleteQuery(
            QStringLiteral("DELETE FROM vireonix_EEGImageInfos WHERE eegImageInfoID = ?"), {infoId}, second, error))
        return failQuery(where, QueryFailed, error, true);
    commitWrite();
}

void MarkerListModel::insertSpectrogramImage(int markerID, QPixmap spectrogramImage)
{
    const char* where = "insertSpectrogramImage";
    QByteArray bytes;
    // Encoding comes before the transaction, so a picture that cannot be encoded needs no
    // rollback.
    if (!encodeJpeg(spectrogramImage, bytes))
        return failQuery(where, QueryFailedDb, QStringLiteral("the spectrogram cannot be written as JPEG."), false);
    if (!beginWrite())
        return failQuery(where, QueryFailedDb, dbConn.database.driver()->lastError().text(), false);
    int unused = -1;
    QString error;
    if (!dbConn.executeInsertQuery(QStringLiteral("vireonix_spectrogramImages"), false,
                                   QStringLiteral("spectrogramImageID"), {"markerID", "image"}, {markerID, bytes},
                                   unused, error))
        return failQuery(where, QueryFailedDb, error, true);
    commitWrite();
}

void MarkerListModel::deleteSpectrogramImage(int markerID)
{
    const char* where = "deleteSpectrogramImage";
    if (!beginWrite())
        return failQuery(where, QueryFailed, dbConn.database.driver()->lastError().text(), false);
    QSqlQuery query(dbConn.database);
    QString error;
    if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM vireonix_spectrogramImages WHERE markerID = ?"),
                                           {markerID}, query, error))
        return failQuery(where, QueryFailed, error, true);
    commitWrite();
}

// A marker counts as added when it has an info row whose id is not -1, the same test that
// deleteEEGImageSeries uses. A failed query also answers false, after sig_closeRecording has been
// emitted.
bool MarkerListModel::isMarkerAddedToReport(int markerID)
{
    QSqlQueryModel found;
    QString error;
    if (!dbConn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT eegImageInfoID FROM vireonix_EEGImageInfos WHERE markerID = ?"), {markerID}, found,
            error)) {
        failQuery("isMarkerAddedToReport", QueryFailed, error, false);
        return false;
    }
    return found.rowCount() > 0 && found.record(0).value(0).toInt() != -1;
}

void MarkerListModel::updateSelectionTimeMeasurementForMarker(const int markerID, float seconds)
{
    // The marker's row is written where its rating and comment are: in the watcher's thread, on
    // its connection, one write after the other (two connections updating one row conflict).
    if (dbMarkersWatcher) {
        emit dbMarkersWatcher->sig_addSelectionTime(markerID, seconds);
        return;
    }
    // Without a watcher the model's own connection is used; if that is closed too, the measured
    // time is dropped without a message.
    if (!dbConn.isOpen)
        return;
    MarkerStore store(dbConn);
    QString error;
    // The added time is written inside the store's transact call, which receives the write as a
    // function and passes its error text back.
    if (!store.transact([&](QString& e) { return store.addSelectionTime(markerID, seconds, e); }, error))
        failQuery("updateSelectionTimeMeasurementForMarker", QueryFailedDb, error, false);
}

std::map<int, QString> MarkerListModel::getSessionsWorkedUpIDsForCurrentSession()
{
    std::map<int, QString> sessions;
    QSqlQueryModel found;
    QString error;
    if (!dbConn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID, pluginName FROM vireonix_SessionsWorkedUp WHERE patientID = ?"),
            {patientId}, found, error)) {
        failQuery("getSessionsWorkedUpIDsForCurrentSession", QueryFailed, error, false);
        return sessions;
    }
    // QSqlQueryModel may load a large result in portions, and rowCount covers only the rows loaded
    // so far; without this loop later sessions could be missing.
    while (found.canFetchMore())
        found.fetchMore();
    for (int r = 0; r < found.rowCount(); ++r) {
        const QSqlRecord record = found.record(r);
        // The map orders the sessions by id, and a repeated id keeps the last plugin name.
        sessions[record.value(0).toInt()] = record.value(1).toString();
    }
    return sessions;
}
