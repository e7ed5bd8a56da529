// The program's own dlopen, ahead of the C library's for every library of the process (the
// embedded database engine included). At its first attachment the engine looks for its Unicode
// library by trying names version by version ("libicuuc.so.4", "libicuuc.so.4_19",
// "libicuuc.so.419", … up to the version installed), the one name of a major version for each of
// its minor versions and each name twice: some 470 tries of 160 names, each a search of the
// loader's cache and of the system folders. A name of the Unicode libraries that has failed once
// fails again at once, with the loader's own error for a path that does not exist; every other
// call, and the first try of each name, is the C library's. The program has no run path of its
// own, so a search that starts here finds what it finds from the engine's library.
//
// Written against the C library alone, like the rest of the program.
#include <dlfcn.h>
#include <pthread.h>

#include <cstring>

namespace {

using OpenFunction = void* (*)(const char*, int);

OpenFunction libraryOpen()
{
    // dlsym answers the same each time: a second look-up by a racing thread is harmless.
    static OpenFunction function = nullptr;
    OpenFunction found = __atomic_load_n(&function, __ATOMIC_ACQUIRE);
    if (!found) {
        found = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "dlopen"));
        __atomic_store_n(&function, found, __ATOMIC_RELEASE);
    }
    return found;
}

constexpr int kMaxFailed = 512;
constexpr size_t kMaxName = 48;

pthread_mutex_t g_failedLock = PTHREAD_MUTEX_INITIALIZER;
char g_failed[kMaxFailed][kMaxName];
int g_failedCount = 0;

// A plain name (searched for) of one of the Unicode libraries, short enough to be remembered.
bool rememberable(const char* file)
{
    return file && std::strncmp(file, "libicu", 6) == 0 && !std::strchr(file, '/') && std::strlen(file) < kMaxName;
}

bool failedBefore(const char* file)
{
    pthread_mutex_lock(&g_failedLock);
    bool found = false;
    for (int i = 0; i < g_failedCount && !found; ++i)
        found = std::strcmp(g_failed[i], file) == 0;
    pthread_mutex_unlock(&g_failedLock);
    return found;
}

void rememberFailure(const char* file)
{
    pthread_mutex_lock(&g_failedLock);
    if (g_failedCount < kMaxFailed)
        std::strcpy(g_failed[g_failedCount++], file);
    pthread_mutex_unlock(&g_failedLock);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    const OpenFunction open = libraryOpen();
    if (!open)
        return nullptr;
    if (!rememberable(file))
        return open(file, mode);
    if (failedBefore(file)) {
        // Fails without a search ("Not a directory") and leaves the error for dlerror.
        char path[sizeof "/dev/null/" + kMaxName];
        std::memcpy(path, "/dev/null/", sizeof "/dev/null/" - 1);
        std::strcpy(path + sizeof "/dev/null/" - 1, file);
        return open(path, mode);
    }
    void* handle = open(file, mode);
    if (!handle)
        rememberFailure(file);
    return handle;
}
