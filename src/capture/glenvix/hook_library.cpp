/*
 * Loads the hook library at run time and hands it out only when its three functions were found, so
 * the call wrappers need no null checks.
 */
#include "capture/glenvix/hook_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

template <typename Function>
Function symbol(void* handle, const char* name) {
  // dlsym hands functions out as data pointers; POSIX makes the two the same size.
  void* found = dlsym(handle, name);
  // Copying the bytes avoids a cast between data and function pointers. A name that was not found
  // stays null, which load checks for.
  Function function = nullptr;
  static_assert(sizeof function == sizeof found);
  __builtin_memcpy(&function, &found, sizeof function);
  return function;
}

}  // namespace

std::unique_ptr<HookLibrary> HookLibrary::load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "Glenvix: %s\n", dlerror());
    return nullptr;
  }
  std::unique_ptr<HookLibrary> library(new HookLibrary);
  // Stored before the functions are looked up: if one is missing, the early return destroys the
  // object and that closes the handle.
  library->handle_ = handle;
  library->setHook_ = symbol<SetHookFunction>(handle, "SetHook");
  library->removeHook_ = symbol<RemoveHookFunction>(handle, "RemoveHook");
  library->hasChromeClosed_ = symbol<HasChromeClosedFunction>(handle, "hasChromeClosed");
  if (!library->setHook_ || !library->removeHook_ || !library->hasChromeClosed_) {
    std::fprintf(stderr, "Glenvix: %s lacks SetHook, RemoveHook or hasChromeClosed\n", path.c_str());
    return nullptr;
  }
  return library;
}

HookLibrary::~HookLibrary() {
  if (handle_) dlclose(handle_);
}
