// The floor of a detector start: a program of the C library and the database client alone that
// attaches to the embedded database file as the detector does (the engine's configuration beside
// the programs, the detector's character set and its wrappers of the loader and the name
// service), prepares and runs the detector's first select, and detaches. NoctiscanBench runs it
// beside the detector on the same database. Arguments: the database file, and "steps" to print
// the CPU and page faults of each step (the libraries loaded before main, attach, transaction
// start, prepare, execute, commit, detach) on standard output. Exit 0 on success.
#include "DetectorAttach.h"

#include <ibase.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Prints the CPU (user, system, ms) and page faults since the previous call when `print`.
struct Steps
{
    bool print = false;
    rusage last{};

    void step(const char* what)
    {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        if (print)
            std::printf("%-12s user %6.2f  system %6.2f  faults %5ld\n", what, ms(now.ru_utime) - ms(last.ru_utime),
                        ms(now.ru_stime) - ms(last.ru_stime), now.ru_minflt - last.ru_minflt);
        last = now;
    }

    static double ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }
};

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
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "steps") == 0))
        return 2;
    Steps steps;
    steps.print = argc == 3;
    steps.step("loading");
    if (!useProgramsEngineConfiguration())
        return 2;

    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    attachAsDetector(status, argv[1], &database);
    if (failed(status))
        return 1;
    steps.step("attach");
    isc_tr_handle transaction = 0;
    isc_start_transaction(status, &transaction, 1, &database, 0, nullptr);
    bool ok = !failed(status);
    steps.step("transaction");
    isc_stmt_handle statement = 0;
    if (ok) {
        isc_dsql_allocate_statement(status, &database, &statement);
        ok = !failed(status);
    }
    if (ok) {
        isc_dsql_prepare(status, &transaction, &statement, 0, "SELECT version FROM vireonix_dbVersion", 3, nullptr);
        ok = !failed(status);
    }
    steps.step("prepare");
    if (ok) {
        isc_dsql_execute(status, &transaction, &statement, 3, nullptr);
        ok = !failed(status);
    }
    steps.step("execute");
    if (statement)
        isc_dsql_free_statement(status, &statement, DSQL_drop);
    if (transaction)
        isc_commit_transaction(status, &transaction);
    steps.step("commit");
    isc_detach_database(status, &database);
    ok = ok && !failed(status);
    steps.step("detach");
    return ok ? 0 : 1;
}
