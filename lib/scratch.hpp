// Scratch memory of one library call: heap buffers owned by RAII, allocated
// without throwing, not cleared (size them to what will be written), and
// wiped before release (they may hold plaintext query strings).  An
// allocation failure leaves the buffer empty; the caller turns that into
// UER_NOMEM.
#ifndef DRELO_LIB_SCRATCH_HPP
#define DRELO_LIB_SCRATCH_HPP

#include <cstddef>

namespace drelo {

class ScratchBuffer {
public:
    ScratchBuffer() noexcept = default;
    // Allocates size bytes, contents undefined; check ok() afterwards.
    explicit ScratchBuffer(std::size_t size) noexcept;
    ~ScratchBuffer();

    ScratchBuffer(ScratchBuffer &&other) noexcept;
    ScratchBuffer &operator=(ScratchBuffer &&other) noexcept;
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    bool ok() const noexcept { return data_ != nullptr; }
    std::size_t size() const noexcept { return size_; }
    unsigned char *bytes() noexcept { return data_; }
    char *chars() noexcept { return reinterpret_cast<char *>(data_); }
    const char *chars() const noexcept { return reinterpret_cast<const char *>(data_); }

    // Wipes and frees now; the buffer is empty afterwards.
    void release() noexcept;

private:
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// The allocation seam: false when the test build (scratch_seam_on.cpp, see
// test_seams.hpp) makes this allocation fail; always true in the shipped
// library (scratch_seam_off.cpp).
bool allocationAllowed() noexcept;

}  // namespace drelo

#endif
