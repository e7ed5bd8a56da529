// The detector's seizure start through the database client alone: the statements of a run in
// mode "seizure", with the same values, in the same transactions, and nothing else (no Qt, no
// log, no settings). It attaches as the engine floor does (the suite's engine configuration, the
// detector's character set, the program's wrappers of the loader and the name service).
// NoctiscanBench runs it beside the detector: what the detector costs above it is its own.
// Arguments: the database file, the patient id, the begin and end texts of the range
// ("YYYY-MM-DD hh:mm:ss"). Exit 0 on success.
#include "DetectorAttach.h"

#include <ibase.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Row = std::vector<std::string>;

// Shared by the client calls made here: each one overwrites it, and failed() judges the call made
// last. Check it before the next call, and note that the Statement destructor writes to it too.
ISC_STATUS_ARRAY status;

bool failed()
{
    // The vector starts with 1 and an error code when a call fails; a code of 0 after the 1 means
    // success. The engine's text goes to stderr here, so callers just return.
    if (status[0] == 1 && status[1] != 0) {
        isc_print_status(status);
        return true;
    }
    return false;
}

// The zeroed block leaves each sqldata and sqlind null until it is allocated, so the Statement
// destructor can free them in any state. sqln is the room offered; the engine puts the number it
// really needs in sqld.
XSQLDA* makeArea(int count)
{
    auto* area = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count)));
    area->version = SQLDA_VERSION1;
    area->sqln = short(count);
    return area;
}

// Text of an engine timestamp, "YYYY-MM-DD hh:mm:ss".
std::string timestampText(const ISC_TIMESTAMP& value)
{
    // The decoded tm has whole seconds only, so a fraction in the stored timestamp is dropped.
    tm t{};
    isc_decode_timestamp(const_cast<ISC_TIMESTAMP*>(&value), &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

// One prepared statement, run any number of times. Values come as text and go to the engine in
// the type it describes for each parameter (integers, floating point, timestamps as such, blobs
// written as blobs), as the database driver sends them; each column comes back in its own type
// and is turned into text here (blobs read whole).
class Statement
{
public:
    // Prepares the statement and allocates a buffer for each column and parameter. Any refusal
    // returns early with ready still false, which makes run() return false. Both handles are kept
    // as pointers and must outlive the object.
    Statement(isc_db_handle* database, isc_tr_handle* transaction, const char* sql) : database(database), transaction(transaction)
    {
        isc_dsql_allocate_statement(status, database, &handle);
        if (failed())
            return;
        // The widest select here has 12 columns. The loops go up to sqld, so a statement with more
        // than 20 columns needs a larger area first; the same holds for the 10 parameters below,
        // of which 6 are the most used.
        output = makeArea(20);
        isc_dsql_prepare(status, transaction, &handle, 0, sql, 3, output);
        if (failed())
            return;
        for (int i = 0; i < output->sqld; ++i) {
            XSQLVAR& v = output->sqlvar[i];
            // The lowest bit of sqltype only says that the value may be null, so it is masked off
            // before types are compared: 449 and 448 both mean SQL_VARYING.
            const int type = v.sqltype & ~1;
            // A VARYING value arrives with a two-byte length in front of its characters, which
            // sqllen does not count.
            const size_t size = type == SQL_VARYING ? size_t(v.sqllen) + 2 : size_t(v.sqllen);
            v.sqldata = static_cast<char*>(std::calloc(1, size + 8));
            v.sqlind = static_cast<short*>(std::calloc(1, sizeof(short)));
            // Marked as nullable, so that the engine reports a null through sqlind, which text()
            // reads first.
            v.sqltype = short(type + 1);
        }
        input = makeArea(10);
        isc_dsql_describe_bind(status, &handle, 3, input);
        if (failed())
            return;
        for (int i = 0; i < input->sqld; ++i) {
            XSQLVAR& v = input->sqlvar[i];
            // 16 bytes hold any of the fixed-size values that bind() writes, the widest being 8
            // bytes (64-bit integer, double, timestamp, blob id). Text does not use this buffer:
            // bind() replaces it with one of the right length.
            v.sqldata = static_cast<char*>(std::calloc(1, 16));
            v.sqlind = static_cast<short*>(std::calloc(1, sizeof(short)));
            v.sqltype = short((v.sqltype & ~1) + 1);
        }
        ready = true;
    }

    ~Statement()
    {
        // The handle is still 0 when the allocation failed. Dropping needs the attachment, so
        // statements must be gone before the database is detached.
        if (handle)
            isc_dsql_free_statement(status, &handle, DSQL_drop);
        for (XSQLDA* area : {output, input}) {
            for (int i = 0; area && i < area->sqld; ++i) {
                std::free(area->sqlvar[i].sqldata);
                std::free(area->sqlvar[i].sqlind);
            }
            std::free(area);
        }
    }

    // A copy would drop the same handle and free the same buffers a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs with `values` and reads every row; false when the engine refuses.
    bool run(const std::vector<std::string>& values, std::vector<Row>* rows = nullptr)
    {
        // The values must match the parameters in number and order, since they are bound by
        // position.
        if (!ready || int(values.size()) != input->sqld)
            return false;
        for (int i = 0; i < input->sqld; ++i)
            if (!bind(input->sqlvar[i], values[size_t(i)]))
                return false;
        isc_dsql_execute(status, transaction, &handle, 3, input->sqld ? input : nullptr);
        if (failed())
            return false;
        // No columns means no result set, as for an UPDATE: there is no cursor to fetch from or to
        // close.
        if (output->sqld == 0)
            return true;
        // The fetch returns 0 for each row and 100 after the last. The loop goes by this return
        // value and not by the status, which text() overwrites when it reads a blob.
        while (isc_dsql_fetch(status, &handle, 3, output) == 0) {
            Row row;
            for (int i = 0; i < output->sqld; ++i)
                row.push_back(text(output->sqlvar[i]));
            // Rows are appended, so a caller that reuses its vector clears it between statements.
            if (rows)
                rows->push_back(row);
        }
        // DSQL_close ends the cursor but keeps the statement prepared, so that it can be executed
        // again with other values.
        isc_dsql_free_statement(status, &handle, DSQL_close);
        return !failed();
    }

private:
    bool bind(XSQLVAR& v, const std::string& value)
    {
        *v.sqlind = 0;
        // The engine's described type decides the conversion. Numbers go through atoi and its kin,
        // which turn an empty text into 0.
        switch (v.sqltype & ~1) {
        case SQL_SHORT:
            *reinterpret_cast<short*>(v.sqldata) = short(std::atoi(value.c_str()));
            return true;
        case SQL_LONG:
            *reinterpret_cast<int*>(v.sqldata) = std::atoi(value.c_str());
            return true;
        case SQL_INT64:
            *reinterpret_cast<long long*>(v.sqldata) = std::atoll(value.c_str());
            return true;
        case SQL_DOUBLE:
            *reinterpret_cast<double*>(v.sqldata) = std::atof(value.c_str());
            return true;
        case SQL_TIMESTAMP: {
            tm t{};
            if (std::sscanf(value.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
                return false;
            // tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            isc_encode_timestamp(&t, reinterpret_cast<ISC_TIMESTAMP*>(v.sqldata));
            return true;
        }
        case SQL_BLOB: {
            isc_blob_handle blob = 0;
            auto* id = reinterpret_cast<ISC_QUAD*>(v.sqldata);
            // The blob is created in the statement's own transaction, and its id lands in sqldata;
            // that id is what the execute passes as the parameter.
            isc_create_blob2(status, database, transaction, &blob, id, 0, nullptr);
            if (failed())
                return false;
            // The whole value goes as one segment, whose length is an unsigned short, so it must
            // not exceed 65535 bytes.
            isc_put_segment(status, &blob, (unsigned short)value.size(), value.data());
            isc_close_blob(status, &blob);
            return !failed();
        }
        default: // text
            // Sent as fixed text of exactly the value's length, without a terminator. The buffer
            // is replaced on each run because lengths differ: 15 bytes for "Sleep-nocturnal", then
            // 13 for "Sleep-daytime". A later run finds SQL_TEXT here and takes this branch again.
            v.sqltype = SQL_TEXT + 1;
            v.sqllen = short(value.size());
            std::free(v.sqldata);
            v.sqldata = static_cast<char*>(std::malloc(value.size() + 1));
            std::memcpy(v.sqldata, value.data(), value.size());
            return true;
        }
    }

    std::string text(const XSQLVAR& v)
    {
        // A null becomes an empty text, so callers cannot tell it from an empty value.
        if (*v.sqlind < 0)
            return std::string();
        switch (v.sqltype & ~1) {
        case SQL_VARYING:
            return std::string(v.sqldata + 2, size_t(*reinterpret_cast<const short*>(v.sqldata)));
        case SQL_TEXT:
            // A fixed-length column comes padded with blanks to its full length, and they are
            // kept.
            return std::string(v.sqldata, size_t(v.sqllen));
        case SQL_SHORT:
            return std::to_string(*reinterpret_cast<const short*>(v.sqldata));
        case SQL_LONG:
            return std::to_string(*reinterpret_cast<const int*>(v.sqldata));
        case SQL_INT64:
            return std::to_string(*reinterpret_cast<const long long*>(v.sqldata));
        case SQL_FLOAT:
            return std::to_string(*reinterpret_cast<const float*>(v.sqldata));
        case SQL_DOUBLE:
            return std::to_string(*reinterpret_cast<const double*>(v.sqldata));
        case SQL_BOOLEAN:
            return *v.sqldata ? "1" : "0";
        case SQL_TIMESTAMP:
            return timestampText(*reinterpret_cast<const ISC_TIMESTAMP*>(v.sqldata));
        case SQL_BLOB: {
            isc_blob_handle blob = 0;
            isc_open_blob2(status, database, transaction, &blob, reinterpret_cast<ISC_QUAD*>(v.sqldata), 0, nullptr);
            if (failed())
                return std::string();
            std::string all;
            char segment[4096];
            unsigned short length = 0;
            // isc_segment means that the buffer was filled before the segment ended and the next
            // call goes on with it: a segment of 10000 bytes arrives as 4096, 4096 and 1808.
            while (isc_get_segment(status, &blob, &length, sizeof segment, segment) == 0 || status[1] == isc_segment) {
                all.append(segment, length);
                status[1] = 0;
            }
            isc_close_blob(status, &blob);
            return all;
        }
        default:
            return std::string();
        }
    }

    isc_db_handle* database;
    isc_tr_handle* transaction;
    isc_stmt_handle handle = 0;
    XSQLDA* output = nullptr;
    XSQLDA* input = nullptr;
    bool ready = false;
};

// Seconds since the epoch of "YYYY-MM-DD hh:mm:ss" (the rest ignored), -1 when unreadable.
long long secondsOf(const std::string& text)
{
    tm t{};
    // Six numbers must be read. A trailing ".000" is ignored, but a "T" between date and time
    // stops the scan after three and gives -1.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
        return -1;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // Read as UTC, so differences are plain seconds with no clock change in them; textOf() is the
    // inverse.
    return timegm(&t);
}

std::string textOf(long long seconds)
{
    const time_t value = time_t(seconds);
    tm t{};
    gmtime_r(&value, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

bool start(isc_db_handle* database, isc_tr_handle* transaction)
{
    *transaction = 0;
    // The null parameter block asks for the engine's default transaction, which may write and sees
    // a snapshot.
    isc_start_transaction(status, transaction, 1, database, 0, nullptr);
    return !failed();
}

bool commit(isc_tr_handle* transaction)
{
    isc_commit_transaction(status, transaction);
    return !failed();
}

// Two type parameters let one prepared statement serve both reads: the sleep markers pass two
// types, the seizure markers pass theirs twice.
const char kMarkers[] = "SELECT markerID, beginTime, endTime, markertypeid, sleepStageUser, sleepStageAlgorithm, rating FROM "
                        "vireonix_markers WHERE sessionWorkUpId = ? AND (markertypeid = ? OR markertypeid = ?) ORDER BY beginTime";

// Makes the reads in one transaction, then the marker updates and the session's time stamp in one
// each. The first refusal or missing row that it needs ends it with false.
bool run(isc_db_handle* database, const std::string& patient, const std::string& begin, const std::string& end)
{
    // The range starts 120 seconds before the given begin: 13:00:00 becomes 12:58:00. An
    // unreadable begin gives -121 and is caught by the check below.
    const long long from = secondsOf(begin) - 120, to = secondsOf(end);
    if (from < 0 || to < 0)
        return false;
    isc_tr_handle reads = 0;
    if (!start(database, &reads))
        return false;
    std::vector<Row> rows;
    if (!Statement(database, &reads, "SELECT version FROM vireonix_dbVersion").run({}, &rows))
        return false;
    rows.clear();
    if (!Statement(database, &reads, "SELECT patientID FROM vireonix_patients WHERE patientID = ?").run({patient}, &rows) || rows.empty())
        return false;
    rows.clear();
    // The first two names fill the CASE, which numbers the sessions 0, 1 or 2; then come the
    // patient and the three names of the filter.
    if (!Statement(database, &reads,
                   "SELECT CASE WHEN pluginName = ? THEN 0 WHEN pluginName = ? THEN 1 ELSE 2 END, sessionWorkUpID, processedBegin, "
                   "processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND (pluginName = ? OR pluginName = ? OR pluginName = ?)")
             .run({"Somnograph", "VireonixPlugin", patient, "Somnograph", "VireonixPlugin", "CorvaneVireonix"}, &rows))
        return false;
    std::string sleepSession, seizureSession;
    for (const Row& r : rows) {
        // The first row of each kind wins; the query sets no order. A kind without a row leaves
        // its id empty.
        if (r[0] == "0" && sleepSession.empty())
            sleepSession = r[1];
        if (r[0] == "1" && seizureSession.empty())
            seizureSession = r[1];
    }
    rows.clear();
    if (!Statement(database, &reads,
                   "SELECT sessionWorkUpID, lastRecordIndex, startTime, channelLabels, samplingRate, scaling, timeSeriesOffset, "
                   "defaultValue, samplesPerRecord, storageDataType, rowMajor, timeIsHorizontal FROM vireonix_timeSeriesMetaData "
                   "WHERE sessionWorkUpID = ? AND appSpecificInfo = ?")
             .run({sleepSession, "sleep"}, &rows)
        || rows.empty())
        return false;
    const long long seriesStart = secondsOf(rows[0][2]);
    const double rate = std::atof(rows[0][4].c_str());
    rows.clear();
    // Turns times into sample indexes, cut to whole numbers, with 0 for a time at or before the
    // series start. At a rate of 0.5 and a start of 12:00:00, 12:58:00 is 3480 seconds in and
    // gives 1740.
    const long long first = from > seriesStart ? (long long)((from - seriesStart) * rate) : 0;
    const long long last = to > seriesStart ? (long long)((to - seriesStart) * rate) : 0;
    std::vector<Row> epochs;
    if (!Statement(database, &reads, "SELECT timeIdx, result FROM vireonix_sleepResults WHERE sessionWorkUpID = ? AND timeIdx BETWEEN ? AND ? "
                                     "ORDER BY timeIdx ASC")
             .run({sleepSession, std::to_string(first), std::to_string(last)}, &epochs))
        return false;
    Statement type(database, &reads, "SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?");
    std::vector<Row> nocturnal, daytime, seizure;
    if (!type.run({"Sleep-nocturnal"}, &nocturnal) || !type.run({"Sleep-daytime"}, &daytime) || nocturnal.empty() || daytime.empty())
        return false;
    Statement markers(database, &reads, kMarkers);
    std::vector<Row> sleepMarkers, seizureMarkers;
    if (!markers.run({sleepSession, nocturnal[0][0], daytime[0][0]}, &sleepMarkers))
        return false;
    if (!type.run({"Seizure-Vireonix"}, &seizure) || seizure.empty())
        return false;
    if (!markers.run({seizureSession, seizure[0][0], seizure[0][0]}, &seizureMarkers))
        return false;
    if (!commit(&reads))
        return false;

    // Each seizure marker that ends in the range gets its stage again (the text it holds).
    isc_tr_handle write = 0;
    if (!start(database, &write))
        return false;
    {
        Statement update(database, &write, "UPDATE vireonix_markers SET sleepStageAlgorithm = ? WHERE markerid = ?");
        for (const Row& m : seizureMarkers) {
            const long long markerEnd = secondsOf(m[2]);
            // Both ends count: for 13:00:00 to 13:00:40, markers ending from 12:58:00 to 13:00:40
            // are updated. Column 5 is the stored stage, with "Wake" for an empty one, and column
            // 0 the marker id.
            if (markerEnd >= from && markerEnd <= to && !update.run({m[5].empty() ? std::string("Wake") : m[5], m[0]}))
                return false;
        }
    }
    // The marker updates are committed on their own, so they stand even if the time stamp's update
    // below fails. The same handle then serves the second transaction.
    if (!commit(&write) || !start(database, &write))
        return false;
    if (!Statement(database, &write, "UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE patientID = ? AND pluginName = ?")
             .run({textOf(std::time(nullptr)), patient, "VireonixPlugin"}))
        return false;
    return commit(&write);
}

} // namespace

int main(int argc, char** argv)
{
    // Exit 2 means wrong arguments or no engine configuration; 1 means that the attachment, a
    // statement or the detach failed.
    if (argc != 5)
        return 2;
    if (!useProgramsEngineConfiguration())
        return 2;

    isc_db_handle database = 0;
    attachAsDetector(status, argv[1], &database);
    if (failed())
        return 1;
    const bool ok = run(&database, argv[2], argv[3], argv[4]);
    isc_detach_database(status, &database);
    // By now the status holds the outcome of the detach, so the result of the statements had to be
    // kept in ok before it.
    return ok && !failed() ? 0 : 1;
}
