#pragma once
// Functions of a shared library opened with dlopen, looked up by name.
#include <dlfcn.h>

#include <string>

namespace util {

/// Opens a shared library (lazy binding, symbols kept to itself); on
/// failure nullptr, and `error` reads "cannot load <what>: <cause>".
inline void* openLibrary(const char* file, const char* what, std::string& error) {
  void* lib = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char* cause = dlerror();
    error = std::string("cannot load ") + what + ": " + (cause ? cause : std::string(file) + " not found");
  }
  return lib;
}

/// Sets `fn` to the library's function `name`; false when it has none.
template <class F>
bool symbol(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace util
