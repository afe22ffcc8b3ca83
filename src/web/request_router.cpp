/*
 * Answers a request by its path: after the admission check the cases are tried in order, and the
 * first that fits decides how the answer, content type and extra header are filled. Fixed paths
 * and the two prefixes come before the interface files, so a file of the same name cannot take
 * their place. The file helpers leave the content type and extra header alone until the bytes have
 * been read, so a failed read keeps the values the request came with.
 */
#include "web/request_router.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "content/section_documents.h"
#include "control/engine.h"
#include "control/switcher.h"
#include "control/web_content_address.h"
#include "platform/paths.h"
#include "web/base64.h"
#include "web/cache_policy.h"
#include "web/command_api.h"
#include "web/interface_files.h"
#include "web/placeholders.h"
#include "web/renderers_document.h"
#include "web/request_guard.h"
#include "web/status_document.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix is cut to its own length and so compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// The whole file, or nothing when it cannot be read (a folder, say).
std::optional<std::string> readWholeFile(std::FILE* file) {
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // fread gives 0 both at the end and on an error, so the error flag decides, and it must be read
  // before fclose ends the stream. On Linux a folder opens for reading and fails only once it is
  // read.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

int sectionIndexOf(const std::string& path) {
  // The position is the number handed to sectionDocument, so the order matters: "/movies.json"
  // gives 1.
  static constexpr std::string_view paths[] = {"/home.json", "/movies.json", "/music.json",
                                               "/games.json", "/apps.json", "/tv.json"};
  for (int index = 0; index < 6; ++index)
    if (path == paths[index]) return index;
  return -1;
}

// Thumbnail names come from the request: only plain file names inside the
// thumbnail folder are opened.
bool isPlainFileName(const std::string& name) {
  // The length 3 keeps the null byte in the set; without it the view would end after the
  // backslash. A name such as "a..b.png" is refused too.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
         name.find("..") == std::string::npos;
}

void serveThumbnail(HttpRequest& request, const std::string& name) {
  if (!isPlainFileName(name)) return;
  const auto bytes = readWholeFile(openDataFile("Thumbs/" + name, "rb"));
  if (!bytes) return;
  request.answer = *bytes;
  request.contentType = "image/png";
  request.extraHeader = kDayCacheHeader;
}

void serveInterfaceFile(const InterfaceFiles& files, HttpRequest& request,
                        const std::string& path) {
  // Emptied first, so a path without a readable file yields an empty body.
  request.answer.clear();
  const std::string* name = files.find(path);
  if (!name) return;
  auto bytes = readWholeFile(std::fopen(name->c_str(), "rbe"));
  if (!bytes) return;
  const InterfaceFileKind kind = interfaceFileKind(*name);
  // Done before the answer is set, so the length written later counts the replaced text.
  if (kind.replacePlaceholders) replacePagePlaceholders(*bytes, request.host);
  request.answer = std::move(*bytes);
  request.contentType = kind.contentType;
  request.extraHeader = kind.cacheHeader;
}

}  // namespace

std::string webContentRedirectPage(const std::string& stored) {
  // Only web pages: any other address leads to the idle page instead.
  const std::string address = webPageAddress(stored).value_or(idlePageAddress());
  std::string page =
      "<!DOCTYPE html><html><head><script>function newDoc() { window.location.assign(\"";
  for (const char c : address) {
    if (c == '\\' || c == '"') {
      page += '\\';
      page += c;
    } else if (c == '<') {
      // An address holding "</script>" would otherwise end the script element early; the script
      // reads the escape back as "<".
      page += "\\u003c";
    } else {
      page += c;
    }
  }
  page += "\") } </script></head><body onload = \"newDoc()\"></body></html>";
  return page;
}

void handleRequest(WebContext& context, HttpRequest& request) {
  Switcher& switcher = context.switcher;
  if (!admitRequest(request)) return;
  const std::string& path = request.path;
  constexpr std::string_view thumbPrefix = "/THUMB-";
  constexpr std::string_view apiPrefix = "/API/";
  if (path == "/webcontentredirect.html") {
    request.answer = webContentRedirectPage(switcher.engine().browser().address().get());
    request.contentType = "text/html; charset=ISO-8859-1";
    request.extraHeader = kNoCacheHeader;
  } else if (const int section = sectionIndexOf(path); section >= 0) {
    request.answer = sectionDocument(section);
    request.contentType = "application/json";
    request.extraHeader = kNoCacheHeader;
  } else if (startsWith(path, thumbPrefix)) {
    serveThumbnail(request, path.substr(thumbPrefix.size()));
  } else if (startsWith(path, apiPrefix)) {
    // The rest is taken whole, further slashes included, as "/" is a base64 digit.
    runCommand(context, request, base64Decode(path.substr(apiPrefix.size())));
  } else if (path == kAccessCheckPath) {
    request.answer = "OK";
    request.contentType = "text/plain; charset=utf-8";
    request.extraHeader = kNoCacheHeader;
  } else if (path == "/devices.json") {
    buildDevicesDocument(switcher, request);
  } else if (path == "/renderers.json") {
    buildRenderersDocument(switcher, request);
  } else if (path == "/chromeLandingPageNew.php") {
    // The first page of the user's own browser for the TV (Glenvix): it
    // goes on to its "url" query value.
    serveInterfaceFile(context.files, request, "/landing.html");
  } else {
    serveInterfaceFile(context.files, request, path);
  }
}
