#include "dlna/content_directory.h"
#include "dlna/xml_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

const char* const kBrowseDidlStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";

namespace {

namespace fs = std::filesystem;

constexpr const char* kDlnaExtension =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";

// The extension is compared with lower-cased text, so table rows must be in lower case and include
// the dot.
struct MediaKind {
  const char* extension;
  const char* mimeType;
  const char* upnpClass;
};

constexpr MediaKind kMediaKinds[] = {
    {".mp4", "video/mp4", "object.item.videoItem"},
    {".m4v", "video/mp4", "object.item.videoItem"},
    {".mkv", "video/x-matroska", "object.item.videoItem"},
    {".avi", "video/avi", "object.item.videoItem"},
    {".ts", "video/mpeg", "object.item.videoItem"},
    {".mpg", "video/mpeg", "object.item.videoItem"},
    {".mpeg", "video/mpeg", "object.item.videoItem"},
    {".wmv", "video/x-ms-wmv", "object.item.videoItem"},
    {".mov", "video/quicktime", "object.item.videoItem"},
    {".mp3", "audio/mpeg", "object.item.audioItem.musicTrack"},
    {".m4a", "audio/mp4", "object.item.audioItem.musicTrack"},
    {".wav", "audio/wav", "object.item.audioItem.musicTrack"},
    {".flac", "audio/x-flac", "object.item.audioItem.musicTrack"},
    {".ogg", "audio/ogg", "object.item.audioItem.musicTrack"},
    {".jpg", "image/jpeg", "object.item.imageItem.photo"},
    {".jpeg", "image/jpeg", "object.item.imageItem.photo"},
    {".png", "image/png", "object.item.imageItem.photo"},
    {".gif", "image/gif", "object.item.imageItem.photo"},
};

std::string lowerCase(std::string text) {
  // The cast matters: std::tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Returns a pointer into the constant table, or null when the extension is missing or unknown.
const MediaKind* mediaKindFor(const std::string& fileName) {
  const std::string extension = lowerCase(fs::path(fileName).extension().string());
  for (const MediaKind& kind : kMediaKinds) {
    if (extension == kind.extension) return &kind;
  }
  return nullptr;
}


// Works byte by byte and keeps "/" as the separator: "/a b" becomes "/a%20b", and a character of
// several UTF-8 bytes becomes several escapes.
std::string percentEncodedPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A plain substring search, not a split at commas. An empty filter or one with "*" wants
// everything.
bool filterWants(const std::string& filter, const char* property) {
  return filter.empty() || filter.find('*') != std::string::npos ||
         filter.find(property) != std::string::npos;
}

// The base name up to its last dot, so ".hidden" has an empty title.
std::string titleOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.substr(0, name.rfind('.'));
}

// PATH must begin with FILEROOT, which is not checked here. The separator stays in front, as
// object ids need it: root "R" and path "R/a.mp3" give "/a.mp3".
std::string belowRoot(const std::string& fileRoot, const std::string& path) {
  return path.substr(fileRoot.size());
}

// With root "R", "R/a/b.mp3" has the parent "0/a". "R/a.mp3" has the directory "R", no longer than
// the root, so its parent is "0".
std::string parentIdOf(const std::string& fileRoot, const std::string& path) {
  const std::string directory = fs::path(path).parent_path().string();
  if (directory.size() <= fileRoot.size()) return "0";
  return "0" + belowRoot(fileRoot, directory);
}

// Counts direct entries only, of whatever type. A directory that can't be opened gives 0, since
// the error stops the loop before its first pass.
int entryCount(const std::string& directory) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lowerCase(a) == lowerCase(b);
}

// The DIDL-Lite element of the object at PATH, or none.
std::optional<std::string> objectElement(const std::string& fileRoot, const std::string& path,
                                         const BrowseRequest& request) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const bool isRoot = equalsIgnoringCase(path, fileRoot);
  const std::string id = isRoot ? "0" : "0" + belowRoot(fileRoot, path);
  const std::string parentId = isRoot ? "-1" : parentIdOf(fileRoot, path);

  if (S_ISREG(info.st_mode)) {
    const std::string title = titleOf(path);
    if (title.empty()) return std::nullopt;
    const MediaKind* kind = mediaKindFor(path);
    const ContentFileKind fileKind = contentFileKind(path);
    const std::string protocolInfo =
        "http-get:*:" + fileKind.contentType + ":" + fileKind.features;
    std::string element = "<item id=\"" + xmlEscaped(id) + "\" parentID=\"" +
                          xmlEscaped(parentId) + "\" restricted=\"1\">";
    element += "<dc:title>" + xmlEscaped(title) + "</dc:title>";
    element += std::string("<upnp:class>") + (kind ? kind->upnpClass : "object.item") +
               "</upnp:class>";
    const bool allAddresses = request.filter.find("ALLIP") != std::string::npos;
    for (std::size_t i = 0; i < request.addresses.size(); ++i) {
      if (i > 0 && !allAddresses) break;
      const std::string uri = "http://" + request.addresses[i] + ":" +
                              std::to_string(request.port) + "/%25" +
                              percentEncodedPath(belowRoot(fileRoot, path));
      element += "<res protocolInfo=\"" + xmlEscaped(protocolInfo) + "\"";
      if (filterWants(request.filter, "res@size")) {
        element += " size=\"" + std::to_string(static_cast<long long>(info.st_size)) + "\"";
      }
      element += ">" + xmlEscaped(uri) + "</res>";
    }
    element += "</item>";
    return element;
  }

  const std::string title = isRoot ? "Root" : titleOf(path);
  if (title.empty()) return std::nullopt;
  std::string element = "<container id=\"" + xmlEscaped(id) + "\" parentID=\"" +
                        xmlEscaped(parentId) + "\" restricted=\"1\"";
  if (S_ISDIR(info.st_mode) && filterWants(request.filter, "childCount")) {
    element += " childCount=\"" + std::to_string(entryCount(path)) + "\"";
  }
  element += "><dc:title>" + xmlEscaped(title) + "</dc:title>";
  element += "<upnp:class>object.container.storageFolder</upnp:class></container>";
  return element;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ok keeps its default, false, and the result stays empty.
ContentDirectoryAnswer failure(int code, const std::string& text) {
  ContentDirectoryAnswer answer;
  answer.errorCode = code;
  answer.errorText = text;
  return answer;
}

}  // namespace

ContentFileKind contentFileKind(const std::string& path) {
  const MediaKind* kind = mediaKindFor(path);
  if (!kind) return {"application/octet-stream", "*"};
  return {kind->mimeType, kDlnaExtension};
}

std::optional<std::string> objectIdToPath(const std::string& fileRoot,
                                          const std::optional<std::string>& objectId) {
  if (!objectId) return std::nullopt;
  // Must come before front(), which is undefined on an empty string.
  if (objectId->empty()) return fileRoot;
  std::string rest = *objectId;
  // The leading "0" is optional: "0/a" and "/a" both name "/a" below the root, and "0" alone names
  // the root itself.
  if (rest.front() == '0') rest.erase(0, 1);
  // Anything but "" or "/..." would name a sibling of the root.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  // Whole components are compared, so a name such as "a..b" passes while "/a/../b" is refused.
  for (const auto& component : fs::path(rest)) {
    if (component == "..") return std::nullopt;
  }
  return fileRoot + rest;
}

ContentDirectoryAnswer browseMetadata(const std::string& fileRoot, const BrowseRequest& request) {
  const auto path = objectIdToPath(fileRoot, request.objectId);
  if (!path) return failure(701, "No Such Object.");
  const auto element = objectElement(fileRoot, *path, request);
  // The id was well formed, but nothing can be described there: the file is missing or has no
  // title.
  if (!element) return failure(0, "");
  ContentDirectoryAnswer answer;
  answer.ok = true;
  answer.result = std::string(kBrowseDidlStart) + *element + "</DIDL-Lite>";
  answer.numberReturned = 1;
  answer.totalMatches = 1;
  return answer;
}

ContentDirectoryAnswer browseDirectChildren(const std::string& fileRoot,
                                            const BrowseRequest& request) {
  const auto path = objectIdToPath(fileRoot, request.objectId);
  if (!path || !isDirectory(*path)) return failure(701, "No such Object");

  struct Entry {
    std::string path;
    fs::file_time_type modified;
  };
  std::vector<Entry> entries;
  std::error_code error;
  // The error_code forms report through ERROR where the plain forms would throw.
  fs::directory_iterator it(*path, error);
  if (error) return failure(0, "");
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return failure(0, "");
    // Kept apart from the directory error, so one unreadable time doesn't end the listing. Such an
    // entry gets the smallest time value and sorts first.
    std::error_code timeError;
    const auto modified = fs::last_write_time(it->path(), timeError);
    // Built from the object's own path, so that it still begins with the file root, as belowRoot
    // requires.
    entries.push_back({*path + "/" + it->path().filename().string(), modified});
  }
  // Oldest first. The path breaks ties between equal times, so an unchanged folder gives the same
  // order on each call and a client can fetch it in pages.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });

  ContentDirectoryAnswer answer;
  answer.ok = true;
  answer.result = kBrowseDidlStart;
  for (const Entry& entry : entries) {
    const auto element = objectElement(fileRoot, entry.path, request);
    // Skipped before it is counted, so an entry without an element takes up no position.
    if (!element) continue;
    // Counts every describable entry, inside the requested page or not. With 5 entries,
    // startingIndex 2 and requestedCount 2, positions 2 and 3 are returned, numberReturned is 2
    // and totalMatches is 5.
    const unsigned position = answer.totalMatches++;
    if (position < request.startingIndex) continue;
    // Goes on instead of breaking off, because the remaining entries must still be added to the
    // total.
    if (request.requestedCount != 0 && answer.numberReturned >= request.requestedCount) continue;
    answer.result += *element;
    ++answer.numberReturned;
  }
  answer.result += "</DIDL-Lite>";
  return answer;
}

ContentDirectoryAnswer searchContainer(const std::string& fileRoot,
                                       const std::optional<std::string>& objectId,
                                       const std::string& searchCriteria) {
  // Tested before the container is looked up, so this criterion gives 708 even when the id is bad
  // as well.
  if (searchCriteria == "Unknownfieldname") {
    return failure(708, "Unsupported or invalid search criteria");
  }
  const auto path = objectIdToPath(fileRoot, objectId);
  if (!path) return failure(710, "No Such Container.");
  if (!isDirectory(*path)) return failure(710, "No such container");
  return failure(0, "");
}
