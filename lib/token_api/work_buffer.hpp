// The texts of one call: on the stack when they are short, as a usual query
// string is, else from the heap; wiped before their storage goes back
// either way.  Taking a round trip's four texts from malloc cost the
// bindings about 5 % of a mode 0 round trip.
#ifndef DRELO_TOKEN_API_WORK_BUFFER_HPP
#define DRELO_TOKEN_API_WORK_BUFFER_HPP

#include <cstddef>

#include "scratch.hpp"
#include "wipe.hpp"

namespace drelo::api {

template <std::size_t Local>
class WorkBuffer {
public:
    // Room for size bytes; check ok().
    explicit WorkBuffer(std::size_t size) noexcept : size_(size) {
        if (size <= Local) {
            data_ = local_;
        } else {
            heap_ = ScratchBuffer(size);
            data_ = heap_.chars();
        }
    }
    ~WorkBuffer() {
        if (data_ == local_) secureWipe(local_, size_);
        // The heap buffer wipes itself.
    }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;

    bool ok() const noexcept { return data_ != nullptr; }
    char *chars() noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    alignas(64) char local_[Local];
    ScratchBuffer heap_;
    char *data_ = nullptr;
    std::size_t size_;
};

}  // namespace drelo::api

#endif
