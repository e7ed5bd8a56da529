// The program's own dlopen, ahead of the C library's for every library of the process (the
// embedded database engine included). At its first attachment the engine looks for its Unicode
// library by trying names version by version ("libicuuc.so.4", "libicuuc.so.4_19",
// "libicuuc.so.419", … up to the version installed), the one name of a major version for each of
// its minor versions and each name twice: some 470 tries of 160 names, each a search of the
// loader's cache (read again for every search) and of the system folders.
//
// A plain name of the Unicode libraries is answered here when no search can find it: the names
// that a search could find are those of the loader's cache (read once, at the first such name),
// the files of the folders that the loader searches for the calling library (held open, each name
// checked once) and the libraries already loaded. A name among them, and every other call, goes
// to the C library's dlopen; any other fails at once, without the loader, with the error that the
// loader gives a search that finds nothing (reported by the program's dlerror), as does a name
// that has failed once. Where the collection is not complete (a folder that cannot be held, too
// many names), every name is searched as before. The program has no run path of its own, so a
// search that starts here finds what it finds from the engine's library.
//
// Written against the C library alone, like the rest of the program.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = void* (*)(const char*, int);
using ErrorFunction = char* (*)();

// The C library's function `name`; dlsym answers the same each time, so a second look-up by a
// racing thread is harmless.
template <typename Function>
Function nextFunction(Function& cached, const char* name)
{
    Function found = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);
    if (!found) {
        found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&cached, found, __ATOMIC_RELEASE);
    }
    return found;
}

OpenFunction g_open = nullptr;
ErrorFunction g_error = nullptr;

OpenFunction libraryOpen()
{
    return nextFunction(g_open, "dlopen");
}

ErrorFunction libraryError()
{
    return nextFunction(g_error, "dlerror");
}

constexpr int kMaxNames = 512;
constexpr size_t kMaxName = 48;
constexpr int kSlots = 2 * kMaxNames; // a power of two: a probe always ends at a free slot
constexpr char kPrefix[] = "libicu";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// A set of names, looked up through a table of their hashes (the engine's tries would otherwise
// compare each name with every earlier one).
struct NameList
{
    char names[kMaxNames][kMaxName] = {};
    short slots[kSlots] = {}; // 1 + the index of a name, 0 for a free slot
    int count = 0;
    bool full = false; // a name did not fit

    static unsigned hashOf(const char* name)
    {
        unsigned hash = 2166136261u;
        for (; *name; ++name)
            hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
        return hash;
    }

    // The slot that holds `name`, or the free slot where it would go.
    int slotOf(const char* name) const
    {
        for (unsigned i = hashOf(name) & (kSlots - 1);; i = (i + 1) & (kSlots - 1))
            if (slots[i] == 0 || std::strcmp(names[slots[i] - 1], name) == 0)
                return int(i);
    }

    bool contains(const char* name) const { return slots[slotOf(name)] != 0; }

    void add(const char* name, size_t length)
    {
        if (length >= kMaxName || count >= kMaxNames) {
            full = true;
            return;
        }
        std::memcpy(names[count], name, length);
        names[count][length] = '\0';
        const int slot = slotOf(names[count]);
        if (slots[slot] == 0) {
            ++count;
            slots[slot] = short(count);
        }
    }

    void clear()
    {
        std::memset(slots, 0, sizeof slots);
        count = 0;
        full = false;
    }
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
NameList g_failed;
NameList g_findable;
const void* g_findableCaller = nullptr; // the library whose search g_findable follows
bool g_findableComplete = false;

// A plain name (searched for) of one of the Unicode libraries, short enough to be remembered.
bool rememberable(const char* file)
{
    return file && std::strncmp(file, kPrefix, kPrefixLength) == 0 && !std::strchr(file, '/') && std::strlen(file) < kMaxName;
}

// The folders of the current caller's search, each held open (one folder under two names, as
// /lib and /usr/lib on a merged system, once).
constexpr int kMaxFolders = 64;
int g_folders[kMaxFolders];
dev_t g_folderDevices[kMaxFolders];
ino_t g_folderInodes[kMaxFolders];
int g_folderCount = 0;

void closeFolders()
{
    for (int i = 0; i < g_folderCount; ++i)
        close(g_folders[i]);
    g_folderCount = 0;
}

// False when `path` exists but cannot be held, or there are too many folders.
bool addFolder(const char* path)
{
    const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return false;
    }
    for (int i = 0; i < g_folderCount; ++i) {
        if (g_folderDevices[i] == status.st_dev && g_folderInodes[i] == status.st_ino) {
            close(fd);
            return true;
        }
    }
    if (g_folderCount == kMaxFolders) {
        close(fd);
        return false;
    }
    g_folders[g_folderCount] = fd;
    g_folderDevices[g_folderCount] = status.st_dev;
    g_folderInodes[g_folderCount] = status.st_ino;
    ++g_folderCount;
    return true;
}

bool joined(char* path, size_t size, const char* folder, const char* name)
{
    const int length = std::snprintf(path, size, "%s/%s", folder, name);
    return length > 0 && size_t(length) < size;
}

// `folder` and the capability folders below it that the loader also searches: those of
// "glibc-hwcaps", and "tls" and the machine's name nested up to three deep.
bool addSearchFolder(const char* folder, const char* machine)
{
    if (!addFolder(folder))
        return false;
    char path[4096];
    char nested[64];
    const char* const patterns[] = {"tls", "%s", "tls/%s", "%s/%s", "tls/%s/%s"};
    for (const char* pattern : patterns) {
        const int length = std::snprintf(nested, sizeof nested, pattern, machine, machine);
        if (length <= 0 || size_t(length) >= sizeof nested || !joined(path, sizeof path, folder, nested) || !addFolder(path))
            return false;
    }
    if (!joined(path, sizeof path, folder, "glibc-hwcaps"))
        return false;
    DIR* levels = opendir(path);
    if (!levels)
        return errno == ENOENT || errno == ENOTDIR;
    bool complete = true;
    char level[4096];
    while (const dirent* entry = readdir(levels)) {
        if (entry->d_name[0] == '.')
            continue;
        complete = joined(level, sizeof level, path, entry->d_name) && addFolder(level) && complete;
    }
    closedir(levels);
    return complete;
}

// True when a file named `name` may lie in one of the folders (a check that cannot tell counts).
bool inFolders(const char* name)
{
    for (int i = 0; i < g_folderCount; ++i)
        if (faccessat(g_folders[i], name, F_OK, 0) == 0 || (errno != ENOENT && errno != ENOTDIR))
            return true;
    return false;
}

// The Unicode library names of the loader's cache (its strings: the names it maps, and paths,
// which are not plain names). False when the cache exists but cannot be read.
bool collectCache()
{
    const int fd = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size <= 0 || status.st_size > (64 << 20)) {
        close(fd);
        return false;
    }
    const size_t size = size_t(status.st_size);
    char* text = static_cast<char*>(std::malloc(size + 1));
    size_t done = 0;
    while (text && done < size) {
        const ssize_t got = read(fd, text + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    if (!text || done != size) {
        std::free(text);
        return false;
    }
    text[size] = '\0';
    for (size_t at = 0; at < size;) {
        const char* found = static_cast<const char*>(memmem(text + at, size - at, kPrefix, kPrefixLength));
        if (!found)
            break;
        const size_t start = size_t(found - text);
        const size_t length = std::strlen(found);
        // Only a whole string: the one before it ends just before it.
        if (start == 0 || text[start - 1] == '\0')
            g_findable.add(found, length);
        at = start + length + 1;
    }
    std::free(text);
    return true;
}

// Stops at a loaded library whose file has the name `data`.
int loadedAs(dl_phdr_info* info, size_t, void* data)
{
    const char* path = info->dlpi_name;
    if (!path)
        return 0;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, static_cast<const char*>(data)) == 0;
}

// Collects the cache's names and the folders that a search from `caller`'s library looks
// through; false when they may be incomplete.
bool collectFindable(const void* caller)
{
    g_findable.clear();
    closeFolders();
    Dl_info info;
    link_map* library = nullptr;
    if (!caller || !dladdr1(caller, &info, reinterpret_cast<void**>(&library), RTLD_DL_LINKMAP) || !library)
        return false;
    // The folders of the caller's search, in the loader's own words.
    Dl_serinfo sizes;
    if (dlinfo(library, RTLD_DI_SERINFOSIZE, &sizes) != 0 || sizes.dls_size < sizeof(Dl_serinfo))
        return false;
    auto* folders = static_cast<Dl_serinfo*>(std::malloc(sizes.dls_size));
    if (!folders)
        return false;
    std::memcpy(folders, &sizes, sizeof(Dl_serinfo));
    bool complete = dlinfo(library, RTLD_DI_SERINFO, folders) == 0;
    utsname system;
    const char* machine = uname(&system) == 0 ? system.machine : "x86_64";
    for (unsigned i = 0; complete && i < folders->dls_cnt; ++i)
        complete = addSearchFolder(folders->dls_serpath[i].dls_name, machine);
    std::free(folders);
    complete = complete && collectCache();
    return complete && !g_findable.full;
}

// The file names of the loaded Unicode libraries, gathered again when the loader has loaded or
// unloaded a library since (it counts both).
NameList g_loaded;
unsigned long long g_loadedChanges = ~0ULL;

int collectLoaded(dl_phdr_info* info, size_t, void*)
{
    const char* path = info->dlpi_name;
    if (!path)
        return 0;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strncmp(name, kPrefix, kPrefixLength) == 0)
        g_loaded.add(name, std::strlen(name));
    return 0;
}

// The loader's count of loads and unloads, ~0 where it keeps none.
int readChanges(dl_phdr_info* info, size_t size, void* data)
{
    *static_cast<unsigned long long*>(data) =
        size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs ? info->dlpi_adds + info->dlpi_subs : ~0ULL;
    return 1;
}

bool loaded(const char* file)
{
    unsigned long long changes = ~0ULL;
    dl_iterate_phdr(readChanges, &changes);
    if (changes != ~0ULL && changes != g_loadedChanges) {
        g_loaded.clear();
        dl_iterate_phdr(collectLoaded, nullptr);
        g_loadedChanges = changes;
    }
    if (changes == ~0ULL || g_loaded.full)
        return dl_iterate_phdr(loadedAs, const_cast<char*>(file)) != 0;
    return g_loaded.contains(file);
}

// True when a search for `file` from the current caller could find it.
bool findable(const char* file)
{
    return g_findable.contains(file) || inFolders(file) || loaded(file);
}

enum class Answer { Search, Fail };

Answer answerFor(const char* file, const void* caller)
{
    pthread_mutex_lock(&g_lock);
    Answer answer = Answer::Search;
    if (g_failed.contains(file)) {
        answer = Answer::Fail;
    } else {
        if (caller != g_findableCaller || !g_findableCaller) {
            g_findableComplete = collectFindable(caller);
            g_findableCaller = caller;
        }
        if (g_findableComplete && !findable(file)) {
            answer = Answer::Fail;
            g_failed.add(file, std::strlen(file));
        }
    }
    pthread_mutex_unlock(&g_lock);
    return answer;
}

void rememberFailure(const char* file)
{
    pthread_mutex_lock(&g_lock);
    g_failed.add(file, std::strlen(file));
    pthread_mutex_unlock(&g_lock);
}

// The start of the library that holds `address` (the same for every call from that library).
// The loader's table of mappings answers without dladdr's walk of the library's symbols, which
// each of the engine's some 470 tries would pay.
const void* libraryOf(const void* address)
{
    dl_find_object found;
    return _dl_find_object(const_cast<void*>(address), &found) == 0 ? found.dlfo_map_start : nullptr;
}

// The error of a name answered here, as the loader words a search that found nothing; it is
// this thread's most recent error until dlerror reports it or the C library's functions fail
// later (their error is then the most recent one).
thread_local bool t_errorPending = false;
thread_local char t_errorFile[kMaxName]; // its name; the text is made when dlerror reports it
thread_local char t_error[kMaxName + 64];

} // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    const OpenFunction open = libraryOpen();
    if (!open)
        return nullptr;
    if (!rememberable(file))
        return open(file, mode);
    const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    if (answerFor(file, libraryOf(caller)) == Answer::Fail) {
        // Fails without the loader: an earlier error of the C library's is older than this one.
        if (const ErrorFunction error = libraryError())
            error();
        std::memcpy(t_errorFile, file, std::strlen(file) + 1);
        t_errorPending = true;
        return nullptr;
    }
    void* handle = open(file, mode);
    if (!handle)
        rememberFailure(file);
    return handle;
}

// The most recent error: one of the C library's that came after a name answered here, else
// that name's; reported once, as the C library's own.
extern "C" __attribute__((visibility("default"))) char* dlerror()
{
    const ErrorFunction error = libraryError();
    char* later = error ? error() : nullptr;
    if (!t_errorPending)
        return later;
    t_errorPending = false;
    if (later)
        return later;
    std::snprintf(t_error, sizeof t_error, "%s: cannot open shared object file: No such file or directory", t_errorFile);
    return t_error;
}
