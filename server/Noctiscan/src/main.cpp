// The program's entry. A start with one parameter is the detached log check, which a successful
// run starts after every task: it needs the C library alone and is done without loading the
// run's libraries (Qt, the database client and what they bring). Every other start, and a check
// that is abandoned, goes on in the run's library beside the program.
#include "LogCheck.h"
#include "NoctiscanRun.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// libNoctiscanRun.so in the program's own folder (found through the running program's file, not
// through a search path); its bare name when that cannot be read.
void runLibraryPath(char* path, size_t size)
{
    static const char kName[] = "libNoctiscanRun.so";
    const ssize_t length = readlink("/proc/self/exe", path, size - 1);
    if (length > 0) {
        path[length] = '\0';
        char* slash = std::strrchr(path, '/');
        if (slash && size_t(slash + 1 - path) + sizeof kName <= size) {
            std::memcpy(slash + 1, kName, sizeof kName);
            return;
        }
    }
    std::snprintf(path, size, "%s", kName);
}

} // namespace

int main(int argc, char** argv)
{
    // A run holds the database: SIGTERM and SIGINT wait until it has finished its work (blocked
    // before any thread exists, so in every thread, and no library's handler takes the database
    // down under it) and end with the process. The detached log check holds nothing and ends on
    // them at once.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (argc - 1 == 1) {
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        // Waits until the run that started this copy has ended and closed its log.
        const int code = runLogCheck(argv[1], 3000);
        if (code != 1)
            return code;
        // An unreadable log: the check is abandoned and the start goes on as an ordinary one.
    } else {
        sigprocmask(SIG_BLOCK, &stop, nullptr);
    }
    char path[PATH_MAX];
    runLibraryPath(path, sizeof path);
    // Global, as if the program were linked with it: every symbol binds as it did then.
    void* library = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    auto* run = library ? reinterpret_cast<int (*)(int*, char**)>(dlsym(library, "noctiscanRun")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "Noctiscan cannot load its run library: %s\n", dlerror());
        return -1;
    }
    return run(&argc, argv);
}
