// An owned handle of the operating system: copy deleted, move noexcept, closed once by a
// destructor that never throws. Traits give the handle type, its invalid value and its close,
// and may say which values are valid where more than one value means "none".
#pragma once

#include <utility>

namespace pebits {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~UniqueHandle() {
        if (valid(handle_)) Traits::close(handle_);
    }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return valid(handle_); }

private:
    static bool valid(Handle handle) noexcept {
        if constexpr (requires { Traits::valid(handle); }) {
            return Traits::valid(handle);
        } else {
            return handle != Traits::invalid();
        }
    }

    Handle handle_ = Traits::invalid();
};

}  // namespace pebits
