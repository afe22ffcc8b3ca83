#pragma once
#include <cstddef>
#include <optional>
#include <string>

// Downloads from the vendor API server.

inline constexpr const char* kBundleHost = "bundle";
inline constexpr const char* kBundleFolder = "content/";
// A body is read until the server stops or this many bytes have passed.
inline constexpr std::size_t kVendorAnswerLimit = 10475520;
inline constexpr std::size_t kVendorAnswerBuffer = 10485760;

// GET PATHANDQUERY from HOST (a host name with an optional ":port", 443 by
// default) over HTTPS with certificate checks (the system's CAs plus the
// setting vendor_ca_file). The host "bundle" answers from the program
// folder's content folder instead. No value when no byte arrived; the HTTP
// status is not looked at.
std::optional<std::string> vendorGet(const std::string& host, const std::string& pathAndQuery);

// The answers of the bundled content in FOLDER (ending in "/"): the four
// requests of the sync, answered from the files named in bundled_content.cpp.
std::optional<std::string> bundledAnswer(const std::string& folder,
                                         const std::string& pathAndQuery);
