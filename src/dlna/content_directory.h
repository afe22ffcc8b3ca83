#pragma once
#include <optional>
#include <string>
#include <vector>

// The media server's ContentDirectory over a folder of files (the file
// root). Object "0" is the root; every other object is "0" followed by its
// path below the root, separator included.

// The folder the ContentDirectory shows, relative to the current folder.
constexpr const char* kContentFileRoot = "./TestServerDirectory";

struct ContentDirectoryAnswer {
  bool ok = false;
  // With ok false: the UPnP error to send; 0 means a failure without an
  // error of its own.
  int errorCode = 0;
  std::string errorText;
  std::string result;
  unsigned numberReturned = 0;
  unsigned totalMatches = 0;
};

struct BrowseRequest {
  std::optional<std::string> objectId;  // no value: the argument was absent
  std::string filter;
  unsigned startingIndex = 0;
  unsigned requestedCount = 0;  // 0: no limit
  // Where the resources of items are served: the request's local address
  // first, then the other local addresses; only the first is used unless the
  // filter asks for "ALLIP".
  std::vector<std::string> addresses;
  int port = 0;
};

// The path an object id names, or none: an absent id, an id whose remainder
// does not start with a separator, or one with a ".." component.
std::optional<std::string> objectIdToPath(const std::string& fileRoot,
                                          const std::optional<std::string>& objectId);

// What the directory advertises for the file at PATH: its content type and
// the fourth field of its protocolInfo. The file's address serves it so.
struct ContentFileKind {
  std::string contentType;
  std::string features;
};
ContentFileKind contentFileKind(const std::string& path);

// The path of a file's address below the root: "/%/" followed by its path
// below the root, as the directory's resources name it (decoded).
constexpr const char* kContentFilePathPrefix = "/%/";

ContentDirectoryAnswer browseMetadata(const std::string& fileRoot, const BrowseRequest& request);
ContentDirectoryAnswer browseDirectChildren(const std::string& fileRoot,
                                            const BrowseRequest& request);
ContentDirectoryAnswer searchContainer(const std::string& fileRoot,
                                       const std::optional<std::string>& objectId,
                                       const std::string& searchCriteria);

// The start tag every Result document begins with.
extern const char* const kBrowseDidlStart;
