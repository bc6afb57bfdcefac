/*
 * Ownership is exclusive: a move empties the source, and a null data_ always goes with size 0. The
 * copy functions build on allocate, whose zeroed memory supplies the terminator.
 */
#include "buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace drelode {

Buffer::Buffer(Buffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Buffer &Buffer::operator=(Buffer &&other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool Buffer::allocate(std::size_t size) noexcept {
    // The old contents go first, so they are lost even if the allocation fails.
    release();
    const std::size_t bytes = size == 0 ? 1 : size;
    data_ = static_cast<char *>(std::calloc(bytes, 1));
    if (data_ == nullptr) return false;
    size_ = bytes;
    return true;
}

bool Buffer::grow(std::size_t newSize) noexcept {
    if (newSize <= size_) return true;
    // realloc on a null pointer allocates, so an empty buffer can grow too.
    char *bigger = static_cast<char *>(std::realloc(data_, newSize));
    if (bigger == nullptr) return false;
    data_ = bigger;
    size_ = newSize;
    return true;
}

void Buffer::release() noexcept {
    if (data_ == nullptr) return;
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

Buffer copyBytes(const char *bytes, std::size_t length) noexcept {
    Buffer copy;
    // For the largest length, length + 1 would wrap to 0, allocate would grant one byte, and the
    // copy would overrun it.
    if (length == static_cast<std::size_t>(-1) || !copy.allocate(length + 1)) return Buffer{};
    if (length > 0) std::memcpy(copy.chars(), bytes, length);
    return copy;
}

Buffer copyText(const char *text) noexcept { return copyBytes(text, std::strlen(text)); }

}  // namespace drelode
