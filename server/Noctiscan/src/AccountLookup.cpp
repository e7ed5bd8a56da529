// The program's getgrnam and getpwnam, ahead of the C library's for every library of the process.
// The embedded database engine looks up the account "firebird" (its group, and when it runs as
// root its user) for each of the shared files it maps: about six look-ups of the same name in a
// start, each a walk of the name service (the files, then systemd's user database, some 0.3 ms).
// The answer to a name is kept for the rest of the run (one name for each function; a look-up of
// another name replaces it, as the C library's storage is replaced by its next look-up). An
// answer that did not fit, and a failure of the name service, are not kept.
//
// Written against the C library alone, like the rest of the program.
#include <grp.h>
#include <pthread.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kMaxName = 64;
constexpr size_t kBuffer = 16384;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// One kept answer of a `Record` (struct group or struct passwd) with its strings.
template <typename Record>
struct Kept
{
    bool valid = false;
    bool found = false;
    char name[kMaxName];
    Record record;
    char buffer[kBuffer];
};

Kept<group> g_group;
Kept<passwd> g_user;

// The kept answer for `name`, looked up through `lookUp` (getgrnam_r or getpwnam_r) when another
// name or none is kept. `fallBack` (the C library's non-reentrant look-up) answers a name that is
// too long or whose answer does not fit.
template <typename Record, typename LookUp, typename FallBack>
Record* answer(Kept<Record>& kept, const char* name, LookUp lookUp, FallBack fallBack)
{
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    if (std::strlen(name) >= kMaxName)
        return fallBack(name);
    pthread_mutex_lock(&g_lock);
    if (!kept.valid || std::strcmp(kept.name, name) != 0) {
        kept.valid = false;
        Record* result = nullptr;
        const int code = lookUp(name, &kept.record, kept.buffer, sizeof kept.buffer, &result);
        if (code == ERANGE) {
            pthread_mutex_unlock(&g_lock);
            return fallBack(name);
        }
        if (code != 0 && !result) {
            pthread_mutex_unlock(&g_lock);
            errno = code;
            return nullptr;
        }
        std::strcpy(kept.name, name);
        kept.found = result != nullptr;
        kept.valid = true;
    }
    Record* const result = kept.found ? &kept.record : nullptr;
    pthread_mutex_unlock(&g_lock);
    return result;
}

// The C library's own look-ups, for what is not kept (the reentrant forms are not interposed);
// their storage is replaced by the next such look-up, as the C library's is.
group* groupFromLibrary(const char* name)
{
    static group record;
    static char buffer[65536];
    group* result = nullptr;
    const int code = getgrnam_r(name, &record, buffer, sizeof buffer, &result);
    if (code != 0)
        errno = code;
    return result;
}

passwd* userFromLibrary(const char* name)
{
    static passwd record;
    static char buffer[65536];
    passwd* result = nullptr;
    const int code = getpwnam_r(name, &record, buffer, sizeof buffer, &result);
    if (code != 0)
        errno = code;
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) group* getgrnam(const char* name)
{
    return answer(g_group, name, getgrnam_r, groupFromLibrary);
}

extern "C" __attribute__((visibility("default"))) passwd* getpwnam(const char* name)
{
    return answer(g_user, name, getpwnam_r, userFromLibrary);
}
