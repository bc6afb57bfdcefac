#include "scratch.hpp"

#include <new>

#include "wipe.hpp"

#if defined(DRELO_TEST_SEAMS)
#  include <atomic>
#endif

namespace drelo {

#if defined(DRELO_TEST_SEAMS)
namespace {
std::atomic<long> g_failAt{0};
std::atomic<long> g_count{0};

bool seamSaysFail() noexcept {
    long n = g_count.fetch_add(1) + 1;
    long at = g_failAt.load();
    return at > 0 && n == at;
}
}  // namespace

void failAllocation(long n) noexcept {
    g_count.store(0);
    g_failAt.store(n);
}
long allocationCount() noexcept { return g_count.load(); }
#else
namespace {
constexpr bool seamSaysFail() noexcept { return false; }
}  // namespace
void failAllocation(long) noexcept {}
long allocationCount() noexcept { return 0; }
#endif

ScratchBuffer::ScratchBuffer(std::size_t size) noexcept {
    if (seamSaysFail()) return;
    // A zero-byte request still yields a usable (one-byte) buffer, so that
    // ok() means "allocated" and never "asked for nothing".
    const std::size_t n = size == 0 ? 1 : size;
    data_ = new (std::nothrow) unsigned char[n]();
    if (data_ != nullptr) size_ = n;
}

ScratchBuffer::~ScratchBuffer() { release(); }

ScratchBuffer::ScratchBuffer(ScratchBuffer &&other) noexcept
    : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

ScratchBuffer &ScratchBuffer::operator=(ScratchBuffer &&other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void ScratchBuffer::release() noexcept {
    if (data_ != nullptr) {
        secureWipe(data_, size_);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace drelo
