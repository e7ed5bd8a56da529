#include <databaseconnector/FirebirdStatements.h>

#include <QPointer>
#include <QSqlDriver>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Qt's driver begins its transactions with the engine's defaults (snapshot, write, wait).
const char kReadWriteTransaction[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
const char kReadTransaction[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_nowait};
// Statements kept per attachment; more are dropped all at once (the callers use a few dozen).
constexpr std::size_t kMaxKept = 64;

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

bool failed(const ISC_STATUS* status)
{
    return status[0] == 1 && status[1] > 0;
}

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

// The attachment handle of an open QIBASE driver (0 otherwise). Qt's driver registers the
// handle's type under the name "isc_db_handle", an alias of the integer type the client library
// declares.
isc_db_handle handleOf(const QSqlDriver* driver)
{
    if (!driver || !driver->isOpen())
        return 0;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || handle.userType() != QMetaType::type("isc_db_handle") || !handle.constData())
        return 0;
    return *static_cast<const isc_db_handle*>(handle.constData());
}

// The attachment handle of an open QIBASE connection (0 otherwise).
isc_db_handle attachmentOf(const QSqlDatabase& database, QSqlDriver*& driver)
{
    driver = database.driver();
    if (!database.isOpen() || database.driverName() != QLatin1String("QIBASE"))
        return 0;
    return handleOf(driver);
}

// A descriptor too small for what its statement described is replaced by one of the described
// size, and the statement describes itself into that again.
template <typename Describe>
bool fitDescriptor(XSQLDA*& da, const Describe& describe)
{
    if (da->sqld <= da->sqln)
        return true;
    const short n = da->sqld;
    std::free(da);
    da = newDescriptor(n);
    return da && describe(da);
}

double scaled(qint64 value, short scale)
{
    return static_cast<double>(value) * std::pow(10.0, scale);
}

} // namespace

struct FirebirdStatements::Prepared
{
    isc_stmt_handle statement = 0;
    bool cursor = false; // a select: rows fetched through a cursor; else RETURNING rows, if any
    XSQLDA* in = nullptr;
    XSQLDA* out = nullptr;
    std::vector<std::vector<char>> outData;
    std::vector<short> outNull;
    std::vector<XSQLVAR> described; // the parameters as the statement describes them
    std::vector<short> inNull;
    std::vector<qint64> inIntegers;
    std::vector<QByteArray> inTexts;
    std::vector<ISC_QUAD> inBlobs;

    // Frees the statement; `live` false when its attachment is gone (and the statement with it).
    void free(bool live)
    {
        if (statement && live) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &statement, DSQL_drop);
        }
        statement = 0;
    }
    ~Prepared()
    {
        std::free(in);
        std::free(out);
    }

    bool prepare(isc_db_handle db, isc_tr_handle& transaction, const QString& sql, QString& error);
    bool bind(isc_db_handle db, isc_tr_handle& transaction, const QList<QVariant>& values, QString& error);
    bool fetchBlob(isc_db_handle db, isc_tr_handle& transaction, ISC_QUAD* id, QByteArray& bytes, QString& error);
    bool writeBlob(isc_db_handle db, isc_tr_handle& transaction, const QByteArray& bytes, ISC_QUAD& id,
                   QString& error);
    bool value(isc_db_handle db, isc_tr_handle& transaction, int column, QVariant& v, QString& error);
    bool row(isc_db_handle db, isc_tr_handle& transaction, std::vector<QVector<QVariant>>* rows, QString& error);
};

struct FirebirdStatements::Attachment
{
    // The driver of the attachment; its end (the connection removed) closed the attachment
    // and with it the statements and the transaction.
    QPointer<QSqlDriver> driver;
    isc_db_handle db = 0;
    isc_tr_handle transaction = 0;
    std::map<QString, std::unique_ptr<Prepared>> statements;

    // Whether the attachment still holds what was made on it.
    bool live() const { return db && handleOf(driver.data()) == db; }
    void drop(bool isLive)
    {
        for (auto& s : statements)
            s.second->free(isLive);
        statements.clear();
        if (transaction && isLive) {
            ISC_STATUS_ARRAY status;
            isc_rollback_transaction(status, &transaction);
        }
        transaction = 0;
    }
    ~Attachment() { drop(live()); }
};

bool FirebirdStatements::Prepared::prepare(isc_db_handle db, isc_tr_handle& transaction, const QString& sql,
                                           QString& error)
{
    ISC_STATUS_ARRAY status;
    out = newDescriptor(16);
    const QByteArray utf8 = sql.toUtf8();
    const auto describeOut = [&](XSQLDA* da) { return !isc_dsql_describe(status, &statement, SQL_DIALECT_V6, da); };
    const auto describeIn = [&](XSQLDA* da) { return !isc_dsql_describe_bind(status, &statement, SQL_DIALECT_V6, da); };
    bool ok = out && !isc_dsql_allocate_statement(status, &db, &statement)
              && !isc_dsql_prepare(status, &transaction, &statement, 0, utf8.constData(), SQL_DIALECT_V6, out)
              && fitDescriptor(out, describeOut);
    if (ok) {
        in = newDescriptor(8);
        ok = in && describeIn(in) && fitDescriptor(in, describeIn);
    }
    if (ok) {
        const char item = isc_info_sql_stmt_type;
        char info[16] = {};
        ok = !isc_dsql_sql_info(status, &statement, 1, &item, sizeof(info), info);
        if (ok && info[0] == isc_info_sql_stmt_type) {
            const short length = static_cast<short>(isc_vax_integer(info + 1, 2));
            const long type = isc_vax_integer(info + 3, length);
            cursor = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
        }
    }
    if (!ok) {
        error = failed(status) ? statusText(status) : QStringLiteral("Out of memory.");
        return false;
    }

    outData.resize(static_cast<size_t>(out->sqld));
    outNull.assign(static_cast<size_t>(out->sqld), 0);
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
        outData[static_cast<size_t>(i)].assign(static_cast<size_t>(var.sqllen) + (type == SQL_VARYING ? 2 : 0) + 8, 0);
        var.sqldata = outData[static_cast<size_t>(i)].data();
        var.sqlind = &outNull[static_cast<size_t>(i)];
    }
    const size_t n = static_cast<size_t>(in->sqld);
    described.assign(in->sqlvar, in->sqlvar + n);
    inNull.assign(n, 0);
    inIntegers.assign(n, 0);
    inTexts.assign(n, QByteArray());
    inBlobs.assign(n, ISC_QUAD{});
    return true;
}

bool FirebirdStatements::Prepared::bind(isc_db_handle db, isc_tr_handle& transaction, const QList<QVariant>& values,
                                        QString& error)
{
    if (values.size() != in->sqld) {
        error = QStringLiteral("The statement takes %1 values, not %2.").arg(in->sqld).arg(values.size());
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const size_t k = static_cast<size_t>(i);
        XSQLVAR& var = in->sqlvar[i];
        const XSQLVAR& as = described[k];
        const short asType = as.sqltype & ~1;
        const QVariant& value = values[i];
        inNull[k] = 0;
        var.sqlind = &inNull[k];
        var.sqlscale = 0;
        var.sqlsubtype = 0;
        if (value.isNull()) {
            inNull[k] = -1;
            var.sqltype = SQL_INT64 + 1;
            var.sqllen = sizeof(qint64);
            var.sqldata = reinterpret_cast<char*>(&inIntegers[k]);
            continue;
        }
        const int type = value.userType();
        if (asType == SQL_BLOB) {
            // Texts as UTF-8, byte arrays as they are, into a blob of this transaction.
            const QByteArray bytes = type == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
            if (!writeBlob(db, transaction, bytes, inBlobs[k], error))
                return false;
            var.sqltype = SQL_BLOB + 1;
            var.sqlsubtype = as.sqlsubtype;
            var.sqllen = sizeof(ISC_QUAD);
            var.sqldata = reinterpret_cast<char*>(&inBlobs[k]);
            continue;
        }
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            inIntegers[k] = value.toLongLong();
            var.sqltype = SQL_INT64 + 1;
            var.sqllen = sizeof(qint64);
            var.sqldata = reinterpret_cast<char*>(&inIntegers[k]);
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
            inTexts[k] = type == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
            if (asType == SQL_TEXT || asType == SQL_VARYING) {
                // Cut to the column's length, as Qt's driver does; in the column's character set.
                if (inTexts[k].size() > as.sqllen)
                    inTexts[k].truncate(as.sqllen);
                var.sqlsubtype = as.sqlsubtype;
            }
            if (inTexts[k].size() > 32000) {
                error = QStringLiteral("A text value is too long.");
                return false;
            }
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = static_cast<short>(inTexts[k].size());
            var.sqldata = inTexts[k].data();
            break;
        default:
            error = QStringLiteral("Value %1 has a type that is not bound here.").arg(i);
            return false;
        }
    }
    return true;
}

bool FirebirdStatements::Prepared::writeBlob(isc_db_handle db, isc_tr_handle& transaction, const QByteArray& bytes,
                                             ISC_QUAD& id, QString& error)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    id = ISC_QUAD{};
    if (isc_create_blob2(status, &db, &transaction, &blob, &id, 0, nullptr)) {
        error = statusText(status);
        return false;
    }
    for (int at = 0; at < bytes.size();) {
        const unsigned short length = static_cast<unsigned short>(std::min(bytes.size() - at, 32768));
        if (isc_put_segment(status, &blob, length, bytes.constData() + at)) {
            error = statusText(status);
            ISC_STATUS_ARRAY ignored;
            isc_cancel_blob(ignored, &blob);
            return false;
        }
        at += length;
    }
    if (isc_close_blob(status, &blob)) {
        error = statusText(status);
        return false;
    }
    return true;
}

bool FirebirdStatements::Prepared::fetchBlob(isc_db_handle db, isc_tr_handle& transaction, ISC_QUAD* id,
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

bool FirebirdStatements::Prepared::value(isc_db_handle db, isc_tr_handle& transaction, int column, QVariant& v,
                                         QString& error)
{
    const XSQLVAR& var = out->sqlvar[column];
    if ((var.sqltype & 1) && *var.sqlind == -1) {
        v = QVariant();
        return true;
    }
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        short x;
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
        v = QString::fromUtf8(data, var.sqllen);
        return true;
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof(length));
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

bool FirebirdStatements::Prepared::row(isc_db_handle db, isc_tr_handle& transaction,
                                       std::vector<QVector<QVariant>>* rows, QString& error)
{
    QVector<QVariant> r(out->sqld);
    for (int c = 0; c < out->sqld; ++c)
        if (!value(db, transaction, c, r[c], error))
            return false;
    if (rows)
        rows->push_back(std::move(r));
    return true;
}

FirebirdStatements::FirebirdStatements() = default;

FirebirdStatements::~FirebirdStatements() = default;

bool FirebirdStatements::usable(const QSqlDatabase& database)
{
    QSqlDriver* driver = nullptr;
    return attachmentOf(database, driver) != 0;
}

bool FirebirdStatements::inTransaction() const
{
    return attachment && attachment->transaction;
}

bool FirebirdStatements::begin(const QSqlDatabase& database, QString& error, Transaction kind)
{
    QSqlDriver* driver = nullptr;
    const isc_db_handle db = attachmentOf(database, driver);
    if (!db) {
        error = QStringLiteral("No open Firebird connection.");
        return false;
    }
    if (attachment && (attachment->driver.data() != driver || attachment->db != db)) {
        // Another attachment: the old one's statements went with it when it closed.
        attachment->drop(attachment->live());
        attachment.reset();
    }
    if (!attachment) {
        attachment = std::make_unique<Attachment>();
        attachment->driver = driver;
        attachment->db = db;
    }
    if (attachment->transaction) {
        error = QStringLiteral("A transaction is already open.");
        return false;
    }
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = db;
    const bool readOnly = kind == Transaction::ReadCommittedReadOnly;
    if (isc_start_transaction(status, &attachment->transaction, 1, &handle,
                              readOnly ? sizeof(kReadTransaction) : sizeof(kReadWriteTransaction),
                              readOnly ? kReadTransaction : kReadWriteTransaction)) {
        attachment->transaction = 0;
        error = statusText(status);
        return false;
    }
    return true;
}

bool FirebirdStatements::run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
                             std::vector<QVector<QVariant>>* rows, QString& error)
{
    if (rows)
        rows->clear();
    const bool own = !inTransaction();
    if (own) {
        if (!begin(database, error))
            return false;
    } else {
        QSqlDriver* driver = nullptr;
        if (attachmentOf(database, driver) != attachment->db || driver != attachment->driver.data()) {
            error = QStringLiteral("The transaction belongs to another connection.");
            return false;
        }
    }
    Attachment& a = *attachment;
    ISC_STATUS_ARRAY status;
    bool ok = false;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        if (rows)
            rows->clear();
        auto it = a.statements.find(statement);
        if (it == a.statements.end()) {
            if (a.statements.size() >= kMaxKept) {
                for (auto& kept : a.statements)
                    kept.second->free(true);
                a.statements.clear();
            }
            auto fresh = std::make_unique<Prepared>();
            if (!fresh->prepare(a.db, a.transaction, statement, error)) {
                fresh->free(true);
                continue;
            }
            it = a.statements.emplace(statement, std::move(fresh)).first;
        }
        Prepared& p = *it->second;
        if (!p.bind(a.db, a.transaction, values, error))
            break; // the same values fail again
        if (p.cursor) {
            ok = !isc_dsql_execute(status, &a.transaction, &p.statement, SQL_DIALECT_V6, p.in);
            while (ok) {
                const ISC_STATUS fetched = isc_dsql_fetch(status, &p.statement, SQL_DIALECT_V6, p.out);
                if (fetched == 100)
                    break;
                ok = !fetched && p.row(a.db, a.transaction, rows, error);
                if (fetched)
                    error = statusText(status);
            }
            ISC_STATUS_ARRAY ignored;
            isc_dsql_free_statement(ignored, &p.statement, DSQL_close);
        } else {
            ok = !isc_dsql_execute2(status, &a.transaction, &p.statement, SQL_DIALECT_V6, p.in,
                                    p.out->sqld > 0 ? p.out : nullptr);
            if (!ok)
                error = statusText(status);
            else if (p.out->sqld > 0)
                ok = p.row(a.db, a.transaction, rows, error);
        }
        if (!ok) {
            // Prepared anew for the second try and the next run.
            it->second->free(a.live());
            a.statements.erase(it);
        }
    }
    if (!ok && rows)
        rows->clear();
    if (own) {
        if (ok && !commit(error))
            ok = false;
        if (!ok)
            rollback();
    }
    return ok;
}

bool FirebirdStatements::execute(const QString& statement, QString& error)
{
    if (!inTransaction()) {
        error = QStringLiteral("No transaction is open.");
        return false;
    }
    ISC_STATUS_ARRAY status;
    const QByteArray utf8 = statement.toUtf8();
    if (isc_dsql_execute_immediate(status, &attachment->db, &attachment->transaction, 0, utf8.constData(),
                                   SQL_DIALECT_V6, nullptr)) {
        error = statusText(status);
        return false;
    }
    return true;
}

bool FirebirdStatements::commit(QString& error)
{
    if (!inTransaction())
        return true;
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &attachment->transaction)) {
        error = statusText(status);
        return false;
    }
    attachment->transaction = 0;
    return true;
}

void FirebirdStatements::rollback()
{
    if (!inTransaction())
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &attachment->transaction);
    // Also when the rollback failed (a lost attachment): the transaction is gone with it.
    attachment->transaction = 0;
}

void FirebirdStatements::release()
{
    if (attachment)
        attachment->drop(attachment->live());
    attachment.reset();
}

FirebirdKeptSelect::FirebirdKeptSelect() = default;

FirebirdKeptSelect::~FirebirdKeptSelect() = default;

bool FirebirdKeptSelect::run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
                             std::vector<QVector<QVariant>>& rows, QString& error)
{
    rows.clear();
    if (!statements.begin(database, error, FirebirdStatements::Transaction::ReadCommittedReadOnly))
        return false;
    if (statements.run(database, statement, values, &rows, error) && statements.commit(error))
        return true;
    statements.rollback();
    rows.clear();
    return false;
}
