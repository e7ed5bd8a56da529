/*
 * Maps the same memory twice, back to back, so that a window running over the end of the first
 * half goes on in the second without wrapping. mapMirrored() returns null when this is impossible
 * or switched off, so callers need another way to store their data. unmapMirrored() takes the byte
 * count of one half, as given to mapMirrored().
 */
#include <flowbase/WindowBuffer.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace flowbase::detail {

namespace {

std::atomic<bool> mirroring{true};

} // namespace

std::size_t mirrorPage()
{
    if (!mirroring.load(std::memory_order_relaxed))
        return 0;
    static const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 0;
}

void setMirroring(bool on)
{
    mirroring.store(on, std::memory_order_relaxed);
}

void* mapMirrored(std::size_t bytes)
{
    const std::size_t page = mirrorPage();
    // Both halves consist of whole pages: with pages of 4096 bytes, 8192 is accepted and 6000 is
    // not.
    if (page == 0 || bytes == 0 || bytes % page != 0)
        return nullptr;
    const int fd = memfd_create("vx-window", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* result = nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        // Reserve both halves at once, then put the same pages into each.
        void* area = mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            char* base = static_cast<char*>(area);
            if (mmap(base, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base
                && mmap(base + bytes, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base + bytes)
                result = base;
            // Both halves must show the same memory.
            if (result) {
                volatile unsigned char* first = static_cast<unsigned char*>(result);
                first[0] = 1;
                const bool mirrored = first[bytes] == 1;
                first[0] = 0;
                if (!mirrored)
                    result = nullptr;
            }
            if (!result)
                munmap(area, 2 * bytes);
        }
    }
    // The mappings keep the memory alive after the descriptor is closed.
    close(fd);
    return result;
}

void unmapMirrored(void* p, std::size_t bytes)
{
    if (p)
        munmap(p, 2 * bytes);
}

} // namespace flowbase::detail
