// An owned HMODULE.
#pragma once

#include <utility>

namespace pebits {

class ModuleHandle {
public:
    ModuleHandle() noexcept = default;
    explicit ModuleHandle(void* module) noexcept : module_(module) {}
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ModuleHandle(ModuleHandle&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    ModuleHandle& operator=(ModuleHandle&& other) noexcept {
        std::swap(module_, other.module_);
        return *this;
    }
    ~ModuleHandle();

    void* get() const noexcept { return module_; }

private:
    void* module_ = nullptr;  // an HMODULE
};

}  // namespace pebits
