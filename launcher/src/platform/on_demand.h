// A shared library loaded when the program first needs it rather than before `main`, as Windows builds
// delay-load a DLL: the window's first frame waits for no library it does not use. For POSIX builds,
// which link these libraries' headers only; Windows builds link the libraries themselves.
#pragma once
#include <dlfcn.h>

#include <cstdio>

namespace platform {

class OnDemand {
 public:
  explicit OnDemand(const char* name) : name_(name), handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) std::fprintf(stderr, "%s: %s\n", name, dlerror());
  }
  // Never closed: its functions may be in use on detached threads until the process ends.
  OnDemand(const OnDemand&) = delete;
  OnDemand& operator=(const OnDemand&) = delete;

  // The library's function of that name, with the type of the header's declaration (F is
  // decltype(function)); null when the library or the function is missing.
  template <typename F>
  [[nodiscard]] F* function(const char* symbol) const {
    if (!handle_) return nullptr;
    auto* found = reinterpret_cast<F*>(dlsym(handle_, symbol));
    if (!found) std::fprintf(stderr, "%s: no %s\n", name_, symbol);
    return found;
  }

 private:
  const char* name_;
  void* handle_;
};

}  // namespace platform
