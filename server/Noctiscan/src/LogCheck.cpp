/*
 * Waits, then deletes one log after a chain of checks: a plain file, with the expected name,
 * directly inside the log folder, whose text lacks the word CRITICAL. The tests of the path come
 * first, machineDataFolder then supplies the folder to compare with, and the content is read last.
 * Text carries the strings between these steps and remembers a failed allocation, so a caller can
 * append several times and test once.
 */
#include "LogCheck.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A growing text on the C heap; an allocation failure leaves it marked as failed.
struct Text
{
    // Once something is appended, capacity is at least size + 1 and data[size] is the terminator,
    // which size does not count.
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;

    Text() = default;
    // The destructor frees data, so a copy would free the same block twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(data); }

    void append(const char* bytes, size_t count)
    {
        if (failed)
            return;
        // The extra byte is for the terminator. Capacity starts at 256 and doubles: a first append
        // of 300 bytes needs 301 and gets 512.
        if (size + count + 1 > capacity) {
            size_t wanted = capacity ? capacity : 256;
            while (wanted < size + count + 1)
                wanted *= 2;
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated; data still owns it and the destructor frees it.
            char* grown = static_cast<char*>(std::realloc(data, wanted));
            if (!grown) {
                failed = true;
                return;
            }
            data = grown;
            capacity = wanted;
        }
        std::memcpy(data + size, bytes, count);
        size += count;
        data[size] = '\0';
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    const char* c_str() const { return data ? data : ""; }
};

void sleepMs(unsigned ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep writes
    // the remainder into left, so the loop continues with that and not with the full time.
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The path with "." and ".." resolved by its text and without repeated or trailing slashes, as
// QDir::cleanPath gives it; `path` is absolute.
void cleanPath(const char* path, Text& out)
{
    out.append("/");
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const size_t length = size_t(end - p);
        if (length == 0 || (length == 1 && p[0] == '.')) {
            // nothing
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            // Drops the last component, then its slash, but never the leading slash: "/a/b"
            // becomes "/a", "/a" becomes "/", and "/" stays.
            while (out.size > 1 && out.data[out.size - 1] != '/')
                --out.size;
            if (out.size > 1)
                --out.size;
            out.data[out.size] = '\0';
        } else {
            if (out.size > 1)
                out.append("/");
            out.append(p, length);
        }
        p = end;
    }
}

// The data folder as the programs name it: $VIREONIX_DATA_DIR, else the user's generic data
// location ($XDG_DATA_HOME, else the home folder's ".local/share"), absolute and cleaned.
bool machineDataFolder(Text& out)
{
    const char* fromEnv = std::getenv("VIREONIX_DATA_DIR");
    Text folder;
    if (fromEnv && *fromEnv) {
        folder.append(fromEnv);
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg && *xdg) {
            folder.append(xdg);
        } else {
            const char* home = std::getenv("HOME");
            // Without HOME this gives "//.local/share", whose double slash cleanPath removes.
            folder.append(home && *home ? home : "/");
            folder.append("/.local/share");
        }
    }
    Text absolute;
    if (folder.c_str()[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        absolute.append(cwd);
        absolute.append("/");
    }
    absolute.append(folder.c_str());
    if (absolute.failed)
        return false;
    cleanPath(absolute.c_str(), out);
    return !out.failed;
}

// The name matches "^Noctiscan_.*\.log$" (no line break inside; one may end the name).
bool isOurLogName(const char* name)
{
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '\n')
        --length;
    // The shortest accepted name is "Noctiscan_.log", 14 characters; the length test also keeps
    // the suffix comparison from starting before the name.
    const size_t prefix = 10; // "Noctiscan_"
    if (length < prefix + 4 || std::strncmp(name, "Noctiscan_", prefix) != 0 || std::strncmp(name + length - 4, ".log", 4) != 0)
        return false;
    return std::memchr(name, '\n', length) == nullptr;
}

bool contains(const char* text, size_t size, const char* word)
{
    const size_t length = std::strlen(word);
    for (size_t i = 0; i + length <= size; ++i)
        if (text[i] == word[0] && std::memcmp(text + i, word, length) == 0)
            return true;
    return false;
}

} // namespace

int runLogCheck(const char* path, unsigned waitMs)
{
    sleepMs(waitMs);
    struct stat target{};
    if (!path || !*path || stat(path, &target) != 0)
        return 0;
    // stat follows a link and lstat does not, so both are needed to refuse a path whose last
    // component is a link.
    struct stat entry{};
    if (lstat(path, &entry) != 0 || S_ISLNK(entry.st_mode) || !S_ISREG(target.st_mode))
        return 0;
    const char* slash = std::strrchr(path, '/');
    if (!isOurLogName(slash ? slash + 1 : path))
        return 0;
    Text folder;
    if (!machineDataFolder(folder))
        return 0;
    folder.append("/Velk/Log");
    if (folder.failed)
        return 0;
    char logFolder[PATH_MAX];
    char file[PATH_MAX];
    // Both paths are resolved, so links among their parent folders cannot make equal folders look
    // different.
    if (!realpath(folder.c_str(), logFolder) || !realpath(path, file))
        return 0;
    char* fileSlash = std::strrchr(file, '/');
    if (!fileSlash)
        return 0;
    // For a file directly under the root the slash itself is the folder, hence length 1. Equal
    // lengths are required as well as equal text, which rules out subfolders and folders that
    // merely share a beginning.
    const size_t folderLength = fileSlash == file ? 1 : size_t(fileSlash - file);
    if (std::strlen(logFolder) != folderLength || std::strncmp(logFolder, file, folderLength) != 0)
        return 0;
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    Text text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    close(fd);
    // A log that cannot be held is kept.
    if (!text.failed && !contains(text.c_str(), text.size, "CRITICAL"))
        unlink(file);
    return 0;
}
