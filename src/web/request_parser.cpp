/*
 * Turns the text lines of an HTTP request into fields of the request record. The request line
 * gives the method and a target, which is split into a path and a map of query parameters whose
 * values are decoded on the way. Header lines are handed in one at a time, and those that match no
 * known name are ignored.
 */
#include "web/request_parser.h"

#include <string_view>

#include "web/base64.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two passes remove "\r\n" or a single "\n"; line ends beyond two characters stay.
void dropLineEnd(std::string& text) {
  for (int pass = 0; pass < 2; ++pass)
    if (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

}  // namespace

void parseRequestLine(const std::string& line, HttpRequest& request) {
  // The search for the target starts right behind the method word: 3 for "GET", 4 for "POST". An
  // unknown method also uses 3 and leaves the method empty, though its target is still split.
  std::size_t start = 3;
  if (startsWith(line, "GET")) {
    request.method = "GET";
  } else if (startsWith(line, "POST")) {
    request.method = "POST";
    start = 4;
  } else {
    request.method.clear();
  }
  // Nothing after the method word gives an empty target.
  const std::size_t first = line.find_first_not_of(' ', start);
  const std::string target = first == std::string::npos ? std::string() : line.substr(first);
  splitTarget(target, request.path, request.params);
}

void splitTarget(std::string target, std::string& path, std::map<std::string, std::string>& params) {
  dropLineEnd(target);
  constexpr std::string_view protocol = "HTTP/1.";
  // The size test comes first because size() - 8 would wrap around on a shorter target. The last
  // digit is not compared, so 1.0 and 1.1 both match.
  if (target.size() > protocol.size() &&
      std::string_view(target).substr(target.size() - 8, protocol.size()) == protocol) {
    // " HTTP/1.x" is 9 characters; a target that is only "HTTP/1.x" loses all 8.
    target.resize(target.size() >= 9 ? target.size() - 9 : 0);
  }
  const std::size_t question = target.find('?');
  if (question == std::string::npos) {
    path = target;
    return;
  }
  path = target.substr(0, question);
  // The added "&" ends the last pair like the others, so the loop needs no extra step for it:
  // "a=1&b=2" is cut at both signs into two pairs.
  const std::string query = target.substr(question + 1) + "&";
  std::size_t pairStart = 0;
  for (std::size_t amp = query.find('&'); amp != std::string::npos;
       pairStart = amp + 1, amp = query.find('&', pairStart)) {
    const std::string pair = query.substr(pairStart, amp - pairStart);
    const std::size_t equals = pair.find('=');
    const std::string name = equals == std::string::npos ? pair : pair.substr(0, equals);
    // A pair without "=" serves as both name and value, so "?mute" gives "mute" the value "mute".
    const std::string value = equals == std::string::npos ? pair : pair.substr(equals + 1);
    // The first of several equal names wins, as try_emplace leaves an existing entry alone. Only
    // the value is decoded; the name is stored as it was sent.
    params.try_emplace(name, decodeQueryValue(value));
  }
}

std::string decodeQueryValue(const std::string& value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
               hexValue(value[i + 2]) >= 0) {
      // Decoded bytes are not looked at again: "%2B" gives a "+" that stays, and "%2541" gives
      // "%41".
      decoded += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

void readHeaderLine(const std::string& line, HttpRequest& request) {
  constexpr std::string_view basic = "Authorization: Basic ";
  if (startsWith(line, basic)) {
    request.authenticationGiven = true;
    const std::string credentials = base64Decode(line.substr(basic.size()));
    const std::size_t colon = credentials.find(':');
    // Without a colon the whole text becomes both user name and password. With several, the first
    // one divides, so a password may contain colons.
    request.userName = colon == std::string::npos ? credentials : credentials.substr(0, colon);
    request.password = colon == std::string::npos ? credentials : credentials.substr(colon + 1);
    return;
  }
  struct Field {
    std::string_view name;
    std::string HttpRequest::*member;
  };
  static constexpr Field fields[] = {
      {"Accept: ", &HttpRequest::accept},
      {"Accept-Language: ", &HttpRequest::acceptLanguage},
      {"Accept-Encoding: ", &HttpRequest::acceptEncoding},
      {"User-Agent: ", &HttpRequest::userAgent},
  };
  for (const Field& field : fields) {
    if (startsWith(line, field.name)) {
      request.*field.member = line.substr(field.name.size());
      return;
    }
  }
}
