#pragma once
// What the benches on a real renderer share: they run only inside the
// network namespace of tests/run_in_namespace.sh, and they start once
// Morvext runs and lists the renderer.
#include <cstdio>
#include <string>

#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"

namespace renderer_bench {

// False (after saying how to run it) outside the namespace.
inline bool inBenchNamespace(const char* bench, const char* script) {
  if (ns_support::inTestNamespace()) return true;
  std::fprintf(stderr, "%s: run it through %s (it needs the namespace of "
                       "tests/run_in_namespace.sh)\n", bench, script);
  return false;
}

// True once MORVEXT has initialised and "/devices.json" lists the renderer
// of UUID (within 30 s).
inline bool rendererListed(e2e_dlna::MorvextProgram& morvext, const std::string& uuid) {
  return morvext.waitUntilInitialised() && ns_support::waitUntil([&] {
    return morvext.devices().find("\"idx\" : \"" + uuid + "\"") != std::string::npos;
  }, 30);
}

}  // namespace renderer_bench
