#include "scratch.hpp"

#include <new>

#include "wipe.hpp"

namespace drelo {

ScratchBuffer::ScratchBuffer(std::size_t size) noexcept {
    if (!allocationAllowed()) return;
    // A zero-byte request still yields a usable (one-byte) buffer, so that
    // ok() means "allocated" and never "asked for nothing".
    const std::size_t n = size == 0 ? 1 : size;
    // Not cleared: every user writes before it reads, and clearing would
    // touch every page of a large buffer once more.
    data_ = new (std::nothrow) unsigned char[n];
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
