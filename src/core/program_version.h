#pragma once

// The program version code: sent as "v" with every vendor API request and
// put in place of "MORVEXTVERSION" in served pages.
inline constexpr const char* kProgramVersionCode = "0020102";
