// Heap memory of one drelode run: the option copies, the data and the
// output buffer.  Allocation never throws; a failure leaves the buffer
// empty (or, for grow, as it was) and the caller turns that into the memory
// status.
//
// The tool holds no key material (the library loads and wipes keys within
// each call), and its buffers live until the process ends a moment later,
// so they are freed without wiping: wiping would also fault in every page
// of an output buffer sized four times the input, mostly never touched.
#ifndef DRELODE_BUFFER_HPP
#define DRELODE_BUFFER_HPP

#include <cstddef>

namespace drelode {

class Buffer {
public:
    Buffer() noexcept = default;
    ~Buffer() { release(); }

    Buffer(Buffer &&other) noexcept;
    Buffer &operator=(Buffer &&other) noexcept;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    // size bytes, all zero (at least one byte is allocated, so an empty
    // request still gives a usable, terminated text).  False when memory
    // runs out; the buffer is then empty.
    bool allocate(std::size_t size) noexcept;
    // Grows to newSize bytes keeping the contents; the new bytes are not
    // initialised.  On failure the old contents stay as they were and false
    // is returned.
    bool grow(std::size_t newSize) noexcept;
    // Frees now; the buffer is empty afterwards.
    void release() noexcept;

    bool empty() const noexcept { return data_ == nullptr; }
    std::size_t size() const noexcept { return size_; }
    char *chars() noexcept { return data_; }
    const char *chars() const noexcept { return data_; }

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

// A new buffer holding text and its terminator; empty when memory runs out.
Buffer copyText(const char *text) noexcept;
// A new buffer holding the first length bytes at bytes and a terminator.
Buffer copyBytes(const char *bytes, std::size_t length) noexcept;

}  // namespace drelode

#endif
