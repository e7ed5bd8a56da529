#pragma once

#include <flowbase/api.h>

#include <algorithm>
#include <cstddef>

namespace flowbase::detail {

// Memory of `bytes` (a multiple of mirrorPage()) mapped twice, back to back, so that a range
// of up to `bytes` that begins in the first half reads and writes contiguously across the
// seam. Zero-filled; nullptr when the system cannot map it. The pages are shared memory: a
// child made by fork() without exec shares them with its parent.
FLOWBASE_API void* mapMirrored(std::size_t bytes);
FLOWBASE_API void unmapMirrored(void* p, std::size_t bytes);
// The page size in bytes of mirrored memory; 0 while mirroring is switched off.
FLOWBASE_API std::size_t mirrorPage();
// On by default; off, every window buffer is a plain one (for tests of that path).
FLOWBASE_API void setMirroring(bool on);

// The storage of a sliding window: either a ring of ring() elements mapped twice (size() ==
// 2 * ring(): a window of up to ring() elements that begins below ring() is contiguous and never
// needs to be copied back), or a plain zero-filled buffer of size() elements (ring() == 0).
template <typename E>
class WindowBuffer
{
public:
    WindowBuffer() = default;
    WindowBuffer(const WindowBuffer& o) { copyFrom(o); }
    WindowBuffer& operator=(const WindowBuffer& o)
    {
        if (this != &o) {
            clear();
            copyFrom(o);
        }
        return *this;
    }
    ~WindowBuffer() { clear(); }

    // A mirrored ring of `elements` (a multiple of the page in bytes); false, and empty, when
    // it cannot be mapped.
    bool assignRing(std::size_t elements)
    {
        clear();
        if (elements == 0)
            return false;
        void* p = mapMirrored(elements * sizeof(E));
        if (!p)
            return false;
        p_ = static_cast<E*>(p);
        ring_ = elements;
        size_ = 2 * elements;
        return true;
    }
    void assignPlain(std::size_t elements)
    {
        clear();
        if (elements == 0)
            return;
        p_ = new E[elements]();
        size_ = elements;
    }
    void clear()
    {
        if (ring_ != 0)
            unmapMirrored(p_, ring_ * sizeof(E));
        else
            delete[] p_;
        p_ = nullptr;
        ring_ = size_ = 0;
    }

    E* data() { return p_; }
    const E* data() const { return p_; }
    std::size_t size() const { return size_; }
    std::size_t ring() const { return ring_; }

private:
    // The copy holds the same elements at the same places, mirrored or, failing that, plain.
    void copyFrom(const WindowBuffer& o)
    {
        if (o.size_ == 0)
            return;
        if (o.ring_ != 0 && assignRing(o.ring_)) {
            std::copy(o.p_, o.p_ + o.ring_, p_);
            return;
        }
        assignPlain(o.size_);
        std::copy(o.p_, o.p_ + o.size_, p_);
    }

    E* p_ = nullptr;
    std::size_t ring_ = 0;
    std::size_t size_ = 0;
};

} // namespace flowbase::detail
