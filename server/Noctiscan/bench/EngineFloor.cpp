// The floor of a detector start: a program of the C library and the database client alone that
// attaches to the embedded database file as the detector does (the engine's configuration beside
// the programs, the detector's character set and its wrappers of the loader and the name
// service), prepares and runs the detector's first select, and detaches. NoctiscanBench runs it
// beside the detector on the same database. Argument: the database file. Exit 0 on success.
#include <ibase.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

bool failed(const ISC_STATUS* status)
{
    if (status[0] == 1 && status[1] != 0) {
        isc_print_status(status);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // FIREBIRD names the program folder, where the suite's firebird.conf lies.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    if (char* slash = std::strrchr(self, '/'))
        *slash = '\0';
    setenv("FIREBIRD", self, 1);

    char dpb[64];
    int n = 0;
    dpb[n++] = isc_dpb_version1;
    const char user[] = "SYSDBA";
    dpb[n++] = isc_dpb_user_name;
    dpb[n++] = char(sizeof user - 1);
    std::memcpy(dpb + n, user, sizeof user - 1);
    n += int(sizeof user - 1);
    const char characterSet[] = "UTF8";
    dpb[n++] = isc_dpb_lc_ctype;
    dpb[n++] = char(sizeof characterSet - 1);
    std::memcpy(dpb + n, characterSet, sizeof characterSet - 1);
    n += int(sizeof characterSet - 1);

    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    isc_attach_database(status, 0, argv[1], &database, short(n), dpb);
    if (failed(status))
        return 1;
    isc_tr_handle transaction = 0;
    isc_start_transaction(status, &transaction, 1, &database, 0, nullptr);
    bool ok = !failed(status);
    isc_stmt_handle statement = 0;
    if (ok) {
        isc_dsql_allocate_statement(status, &database, &statement);
        ok = !failed(status);
    }
    if (ok) {
        isc_dsql_prepare(status, &transaction, &statement, 0, "SELECT version FROM vireonix_dbVersion", 3, nullptr);
        ok = !failed(status);
    }
    if (ok) {
        isc_dsql_execute(status, &transaction, &statement, 3, nullptr);
        ok = !failed(status);
    }
    if (statement)
        isc_dsql_free_statement(status, &statement, DSQL_drop);
    if (transaction)
        isc_commit_transaction(status, &transaction);
    isc_detach_database(status, &database);
    return ok && !failed(status) ? 0 : 1;
}
