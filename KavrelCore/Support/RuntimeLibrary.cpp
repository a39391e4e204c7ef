/*
 * Wraps a dlopen handle in a move-only owner: opening yields the object or the loader's message,
 * lookups go through the handle, and destruction or reassignment gives it back.
 */
#include "KavrelCore/Support/RuntimeLibrary.hpp"

#include <dlfcn.h>

#include <utility>

namespace kavrel {

std::expected<RuntimeLibrary, std::string> RuntimeLibrary::open(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message as it is read, so it is called once and the result kept.
        const char* reason = dlerror();
        return std::unexpected("cannot open " + name + ": " + (reason != nullptr ? reason : "unknown error"));
    }
    return RuntimeLibrary(name, handle);
}

// The source is left with a null handle, so its destructor closes nothing and its lookups return
// null.
RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)), closes_(other.closes_) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
    if (this != &other) {
        close();
        name_ = std::move(other.name_);
        handle_ = std::exchange(other.handle_, nullptr);
        closes_ = other.closes_;
    }
    return *this;
}

RuntimeLibrary::~RuntimeLibrary() { close(); }

void RuntimeLibrary::close() {
    if (handle_ != nullptr && closes_) {
        dlclose(handle_);
    }
    handle_ = nullptr;
}

void* RuntimeLibrary::address(const char* symbol) const {
    return handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
}

}  // namespace kavrel
