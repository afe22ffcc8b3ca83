#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The files of the data folder's "UI" folder that may be served: absolute,
// lexically normalised names, listed once when the server starts.
inline constexpr std::size_t kMaxInterfaceFiles = 2048;
inline constexpr std::size_t kMaxInterfaceFileName = 2047;

// The server holds its index: built before it serves, only read afterwards.
class InterfaceFiles {
 public:
  void build();
  const std::vector<std::string>& index() const { return index_; }
  // The index entry that the request path names, or null. The path is taken
  // relative to the interface folder; "." and ".." are resolved first.
  const std::string* find(const std::string& requestPath) const;

 private:
  std::vector<std::string> index_;
};

// How a served interface file is labelled, by the end of its name
// (case-sensitive).
struct InterfaceFileKind {
  const char* contentType;
  const char* cacheHeader;
  bool replacePlaceholders;
};
InterfaceFileKind interfaceFileKind(const std::string& name);
