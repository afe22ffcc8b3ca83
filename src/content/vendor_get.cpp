/*
 * Fetches one vendor resource as a string, over HTTPS or, for the bundle host, from the program's
 * own content folder without touching the network. A download sets up curl once per process, then
 * uses a fresh handle for the request, whose body the write callback gathers in a local string.
 * Success is judged by that string alone: some bytes are an answer, none is no value.
 */
#include "content/vendor_get.h"

#include <curl/curl.h>

#include <mutex>

#include "core/settings.h"
#include "platform/paths.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 60;
constexpr long kReadChunk = 10240;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps what arrives until the limit has been passed, then stops the
// transfer; what was read so far is still the answer.
std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<std::string*>(target);
  const std::size_t length = size * count;
  // Cannot wrap: the transfer goes on only while the body holds at most kVendorAnswerLimit bytes,
  // so at least 10485760 - 10475520 = 10240 bytes are free here, one kReadChunk.
  const std::size_t room = kVendorAnswerBuffer - body.size();
  body.append(data, length < room ? length : room);
  // A count other than the one delivered makes curl abort the transfer.
  return body.size() > kVendorAnswerLimit ? 0 : length;
}

// The system's CA folder, so that a vendor CA file adds to the system's
// store instead of replacing it.
const char* systemCaFolder() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->capath ? info->capath : "/etc/ssl/certs";
}

}  // namespace

std::optional<std::string> vendorGet(const std::string& host, const std::string& pathAndQuery) {
  if (host == kBundleHost) {
    return bundledAnswer(platform::installedFilePath(kBundleFolder), pathAndQuery);
  }

  initialiseCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  const std::string address = "https://" + host + pathAndQuery;
  const std::string caFile = currentSettings().vendorCaFile;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "morvext https get");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps curl's timeouts from using signals, which are unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, systemCaFolder());
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadChunk);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (body.empty()) return std::nullopt;
  return body;
}
