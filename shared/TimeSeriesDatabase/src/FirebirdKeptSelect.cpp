/*
 * Runs one SELECT repeatedly on an open QIBASE connection through the Firebird client API,
 * preparing it once and keeping it together with its buffers. run() takes the attachment handle
 * from Qt's driver, starts a read-only transaction, prepares the statement when none is kept for
 * it, binds the values, fetches the rows into QVariants and ends the transaction. Prepared holds
 * what survives between runs: the statement handle, the input and output descriptors and the
 * memory their pointers refer to. The statement belongs to one attachment, so its handle is set to
 * 0 instead of being freed once that attachment is gone.
 */
#include "FirebirdKeptSelect.h"

#include <QSqlDriver>

#include <ibase.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Read-only, read committed (newest committed versions), no waiting: cheap to start and end.
const char kReadTransaction[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_nowait};

// fb_interpret writes one message per call and moves p along the status vector, so the loop joins
// the whole chain with " - ". A vector that yields no message still gives a non-empty text.
QString statusText(const ISC_STATUS* status)
{
    QString text;
    char buffer[512];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof(buffer), &p)) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buffer);
    }
    return text.isEmpty() ? QStringLiteral("Firebird error") : text;
}

// A status vector holds an error when it starts with 1 (the tag of an error code) and a nonzero
// code follows.
bool failed(const ISC_STATUS* status)
{
    return status[0] == 1 && status[1] > 0;
}

// XSQLDA_LENGTH counts one XSQLVAR as part of the structure itself, so room for at least one is
// allocated even when count is 0. The memory comes zeroed from calloc and must go back through
// std::free; null when the allocation fails.
XSQLDA* newDescriptor(short count)
{
    const short n = count > 0 ? count : 1;
    auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (da) {
        da->version = SQLDA_VERSION1;
        da->sqln = n;
    }
    return da;
}

// The attachment handle of an open QIBASE connection (0 otherwise).
isc_db_handle attachmentOf(const QSqlDatabase& database, const QSqlDriver*& driver)
{
    // Set before the checks, so the caller gets the driver pointer even when the result is 0.
    driver = database.driver();
    if (!driver || !database.isOpen() || database.driverName() != QLatin1String("QIBASE"))
        return 0;
    // Qt's driver registers the handle's type under the name "isc_db_handle", an alias of the
    // integer type the client library declares.
    const QVariant handle = driver->handle();
    // The type is compared before the cast below, because constData() is an untyped pointer and
    // another handle type would be read as the wrong integer.
    if (!handle.isValid() || handle.userType() != QMetaType::type("isc_db_handle") || !handle.constData())
        return 0;
    return *static_cast<const isc_db_handle*>(handle.constData());
}

// Firebird sends NUMERIC and DECIMAL as integers with a negative power of ten: value 12345 with
// scale -2 becomes 123.45.
double scaled(qint64 value, short scale)
{
    return static_cast<double>(value) * std::pow(10.0, scale);
}

} // namespace

// One prepared statement with its descriptors. The XSQLVAR entries point into the vectors below,
// so these must not be resized while the descriptors are in use.
struct FirebirdKeptSelect::Prepared
{
    // The driver of the attachment; its end (the connection removed) closed the attachment
    // and with it the statement.
    QPointer<QSqlDriver> driver;
    isc_db_handle attachment = 0;
    isc_stmt_handle statement = 0;
    QString text;
    XSQLDA* in = nullptr;
    XSQLDA* out = nullptr;
    std::vector<std::vector<char>> outData;
    std::vector<short> outNull;
    std::vector<short> inNull;
    std::vector<qint64> inIntegers;
    std::vector<QByteArray> inTexts;

    ~Prepared()
    {
        // A handle of 0 means there is nothing to drop, either because allocation never succeeded
        // or because the owner cleared it for a closed attachment.
        if (statement) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &statement, DSQL_drop);
        }
        std::free(in);
        std::free(out);
    }

    // Prepares in `transaction` (the first run's): no transaction of its own.
    bool prepare(isc_db_handle db, isc_tr_handle& transaction, const QString& sql, QString& error);
    bool fetchBlob(isc_db_handle db, isc_tr_handle& transaction, ISC_QUAD* id, QByteArray& bytes, QString& error);
    bool value(isc_db_handle db, isc_tr_handle& transaction, int column, QVariant& v, QString& error);
};

bool FirebirdKeptSelect::Prepared::prepare(isc_db_handle db, isc_tr_handle& transaction, const QString& sql,
                                           QString& error)
{
    ISC_STATUS_ARRAY status;
    attachment = db;
    text = sql;
    // Sixteen columns are a first guess that spares most selects of up to that width a second
    // describe call.
    out = newDescriptor(16);
    const QByteArray utf8 = sql.toUtf8();
    bool ok = out && !isc_dsql_allocate_statement(status, &attachment, &statement)
              && !isc_dsql_prepare(status, &transaction, &statement, 0, utf8.constData(), SQL_DIALECT_V6, out);
    // The server reports the true column count in sqld even when the descriptor is too small. For
    // 20 columns sqld is 20 and sqln 16, so a descriptor of 20 is allocated and described again;
    // the statement itself need not be prepared twice.
    if (ok && out->sqld > out->sqln) {
        const short n = out->sqld;
        std::free(out);
        out = newDescriptor(n);
        ok = out && !isc_dsql_describe(status, &statement, SQL_DIALECT_V6, out);
    }
    if (ok) {
        in = newDescriptor(8);
        ok = in && !isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, in);
        if (ok && in->sqld > in->sqln) {
            const short n = in->sqld;
            std::free(in);
            in = newDescriptor(n);
            ok = in && !isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, in);
        }
    }
    if (!ok) {
        error = failed(status) ? statusText(status) : QStringLiteral("Out of memory.");
        return false;
    }

    outData.resize(static_cast<size_t>(out->sqld));
    outNull.assign(static_cast<size_t>(out->sqld), 0);
    // Gives each column its own buffer and null indicator. An unsupported type is refused here,
    // before any row is fetched.
    for (short i = 0; i < out->sqld; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        const short type = var.sqltype & ~1;
        switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            break;
        default:
            error = QStringLiteral("Column %1 has a type that is not read here.").arg(i);
            return false;
        }
        // sqllen leaves out the two-byte length that precedes a VARYING text, hence the extra 2;
        // the 8 is spare room. A VARYING column of 20 bytes gets 20 + 2 + 8 = 30.
        outData[static_cast<size_t>(i)].assign(static_cast<size_t>(var.sqllen) + (type == SQL_VARYING ? 2 : 0) + 8, 0);
        var.sqldata = outData[static_cast<size_t>(i)].data();
        var.sqlind = &outNull[static_cast<size_t>(i)];
    }
    // Sized once for the number of parameters, so that run() can hand out addresses of the
    // elements without a later reallocation moving them.
    inNull.assign(static_cast<size_t>(in->sqld), 0);
    inIntegers.assign(static_cast<size_t>(in->sqld), 0);
    inTexts.assign(static_cast<size_t>(in->sqld), QByteArray());
    return true;
}

// Appends the whole blob to bytes, segment by segment, and closes the blob handle on success and
// on a read error. The id is only usable within the attachment and transaction passed in.
bool FirebirdKeptSelect::Prepared::fetchBlob(isc_db_handle db, isc_tr_handle& transaction, ISC_QUAD* id,
                                             QByteArray& bytes, QString& error)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    if (isc_open_blob2(status, &db, &transaction, &blob, id, 0, nullptr)) {
        error = statusText(status);
        return false;
    }
    char buffer[16384];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = isc_get_segment(status, &blob, &length, sizeof(buffer), buffer);
        // isc_segment means the segment was longer than the buffer and the rest comes with the
        // next call. A segment of 40000 bytes arrives as 16384, 16384 and 7232.
        if (result == 0 || status[1] == isc_segment) {
            bytes.append(buffer, length);
            continue;
        }
        if (status[1] == isc_segstr_eof)
            break;
        error = statusText(status);
        ISC_STATUS_ARRAY ignored;
        isc_close_blob(ignored, &blob);
        return false;
    }
    isc_close_blob(status, &blob);
    return true;
}

bool FirebirdKeptSelect::Prepared::value(isc_db_handle db, isc_tr_handle& transaction, int column, QVariant& v,
                                         QString& error)
{
    const XSQLVAR& var = out->sqlvar[column];
    // The lowest bit of sqltype marks a nullable column, and only then is the indicator read; -1
    // stands for NULL, which becomes an invalid QVariant.
    if ((var.sqltype & 1) && *var.sqlind == -1) {
        v = QVariant();
        return true;
    }
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        short x;
        // Copied with memcpy, here and below, because the column buffer is an array of char and a
        // direct cast would break the aliasing rules.
        std::memcpy(&x, data, sizeof(x));
        v = var.sqlscale < 0 ? QVariant(scaled(x, var.sqlscale)) : QVariant(static_cast<int>(x));
        return true;
    }
    case SQL_LONG: {
        qint32 x;
        std::memcpy(&x, data, sizeof(x));
        v = var.sqlscale < 0 ? QVariant(scaled(x, var.sqlscale)) : QVariant(x);
        return true;
    }
    case SQL_INT64: {
        qint64 x;
        std::memcpy(&x, data, sizeof(x));
        v = var.sqlscale < 0 ? QVariant(scaled(x, var.sqlscale)) : QVariant(x);
        return true;
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, data, sizeof(x));
        v = static_cast<double>(x);
        return true;
    }
    case SQL_DOUBLE: {
        double x;
        std::memcpy(&x, data, sizeof(x));
        v = x;
        return true;
    }
    case SQL_TEXT:
        // A fixed-length CHAR comes padded with blanks to sqllen bytes, and the padding stays in
        // the text.
        v = QString::fromUtf8(data, var.sqllen);
        return true;
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof(length));
        // The length prefix is checked against the declared size before it is used, so the
        // conversion cannot read past the column's buffer.
        if (length < 0 || length > var.sqllen) {
            error = QStringLiteral("A text of column %1 has no valid length.").arg(column);
            return false;
        }
        v = QString::fromUtf8(data + sizeof(short), length);
        return true;
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof(id));
        QByteArray bytes;
        if (!fetchBlob(db, transaction, &id, bytes, error))
            return false;
        v = bytes;
        return true;
    }
    default:
        error = QStringLiteral("Column %1 has a type that is not read here.").arg(column);
        return false;
    }
}

FirebirdKeptSelect::FirebirdKeptSelect() = default;

FirebirdKeptSelect::~FirebirdKeptSelect()
{
    // The statement belongs to its attachment: freed only while that is still open.
    if (prepared && prepared->statement && (!prepared->driver || !prepared->driver->isOpen()))
        prepared->statement = 0;
}

bool FirebirdKeptSelect::run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
                             std::vector<QVector<QVariant>>& rows, QString& error)
{
    rows.clear();
    const QSqlDriver* driver = nullptr;
    const isc_db_handle db = attachmentOf(database, driver);
    if (!db) {
        error = QStringLiteral("No open Firebird connection.");
        return false;
    }
    // The kept statement is reused only when driver, attachment handle and text all match. When
    // only the text differs, the attachment is still the same, so reset() drops the old statement
    // on the server.
    if (prepared && (prepared->driver.data() != driver || prepared->attachment != db || prepared->text != statement)) {
        // Another attachment: the old statement went with the old one (when it closed) and is
        // not freed by its handle.
        if (prepared->attachment != db || prepared->driver.data() != driver)
            prepared->statement = 0;
        prepared.reset();
    }
    ISC_STATUS_ARRAY status;
    ISC_STATUS_ARRAY ignored;
    isc_db_handle attachment = db;
    // The client library requires a new transaction handle to be 0 before it is started.
    isc_tr_handle transaction = 0;
    if (isc_start_transaction(status, &transaction, 1, &attachment, sizeof(kReadTransaction), kReadTransaction)) {
        error = statusText(status);
        return false;
    }
    // Every return below ends the transaction.
    const auto fail = [&]() {
        isc_rollback_transaction(ignored, &transaction);
        return false;
    };
    if (!prepared) {
        // Built aside and moved into the member only after prepare() succeeds, so a half-prepared
        // statement is never kept for the next run.
        auto fresh = std::make_unique<Prepared>();
        fresh->driver = const_cast<QSqlDriver*>(driver);
        if (!fresh->prepare(db, transaction, statement, error))
            return fail();
        prepared = std::move(fresh);
    }
    Prepared& p = *prepared;
    // A wrong number of values ends the run but keeps the statement, which is still usable with
    // the right number.
    if (values.size() != p.in->sqld) {
        error = QStringLiteral("The statement takes %1 values, not %2.").arg(p.in->sqld).arg(values.size());
        return fail();
    }
    // Overwrites the parameter types the server described with the types of the values given; the
    // server converts them to what the statement needs. Integers and texts are bound, and a
    // QVariant of another type, an invalid one included, is an error.
    for (int i = 0; i < values.size(); ++i) {
        XSQLVAR& var = p.in->sqlvar[i];
        const QVariant& value = values[i];
        const size_t k = static_cast<size_t>(i);
        p.inNull[k] = 0;
        var.sqlind = &p.inNull[k];
        var.sqlscale = 0;
        var.sqlsubtype = 0;
        switch (static_cast<QMetaType::Type>(value.type())) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            p.inIntegers[k] = value.toLongLong();
            var.sqltype = SQL_INT64 + 1;
            var.sqllen = sizeof(qint64);
            var.sqldata = reinterpret_cast<char*>(&p.inIntegers[k]);
            break;
        case QMetaType::QString:
            // The UTF-8 bytes are stored in the member because sqldata only points at them and
            // they must live until the statement has executed.
            p.inTexts[k] = value.toString().toUtf8();
            // The limit is in UTF-8 bytes, not characters, and keeps the size within the short
            // that sqllen is.
            if (p.inTexts[k].size() > 32000) {
                error = QStringLiteral("A text value is too long.");
                return fail();
            }
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = static_cast<short>(p.inTexts[k].size());
            var.sqldata = p.inTexts[k].data();
            break;
        default:
            error = QStringLiteral("Value %1 has a type that is not bound here.").arg(i);
            return fail();
        }
    }

    bool ok = !isc_dsql_execute(status, &transaction, &p.statement, SQL_DIALECT_V6, p.in);
    if (!ok)
        error = statusText(status);
    while (ok) {
        // A fetch returns 0 for a row, 100 after the last row and another code for an error.
        const ISC_STATUS fetched = isc_dsql_fetch(status, &p.statement, SQL_DIALECT_V6, p.out);
        if (fetched == 100)
            break;
        if (fetched) {
            error = statusText(status);
            ok = false;
            break;
        }
        QVector<QVariant> row(p.out->sqld);
        for (int c = 0; ok && c < p.out->sqld; ++c)
            ok = p.value(db, transaction, c, row[c], error);
        if (ok)
            rows.push_back(std::move(row));
    }
    // DSQL_close ends only the cursor and leaves the statement prepared; without it the next
    // execute would meet a cursor that is still open.
    isc_dsql_free_statement(ignored, &p.statement, DSQL_close);
    if (!ok) {
        isc_rollback_transaction(ignored, &transaction);
        // Rows read before the failure are discarded, so the caller gets either the complete
        // result or none.
        rows.clear();
        // Prepared anew by the next run.
        prepared.reset();
        return false;
    }
    // A failed commit leaves the transaction active, so it is rolled back to release the handle,
    // and the rows are dropped although they were read.
    if (isc_commit_transaction(status, &transaction)) {
        error = statusText(status);
        isc_rollback_transaction(ignored, &transaction);
        rows.clear();
        return false;
    }
    return true;
}
