#pragma once
#include <memory>
#include <string>

#include "capture/hook/hook_api.h"

// hook.so loaded with dlopen and its three functions.
class HookLibrary {
 public:
  // Null when the library or one of the functions is missing.
  static std::unique_ptr<HookLibrary> load(const std::string& path);
  ~HookLibrary();
  HookLibrary(const HookLibrary&) = delete;
  HookLibrary& operator=(const HookLibrary&) = delete;

  bool setHook(unsigned long browserWindow, uint32_t controlWindow) const {
    return setHook_(browserWindow, controlWindow);
  }
  void removeHook() const { removeHook_(); }
  bool hasChromeClosed() const { return hasChromeClosed_(); }

 private:
  HookLibrary() = default;
  void* handle_ = nullptr;
  SetHookFunction setHook_ = nullptr;
  RemoveHookFunction removeHook_ = nullptr;
  HasChromeClosedFunction hasChromeClosed_ = nullptr;
};
