#pragma once
#include <map>
#include <string>

class Socket;

// One request as the server parsed it, and the response the handler fills.
struct HttpRequest {
  Socket* socket = nullptr;
  std::string method;  // "GET", "POST" or empty
  std::string path;    // the target before "?", not decoded
  // Query parameters with decoded values; the first occurrence of a name wins.
  std::map<std::string, std::string> params;
  std::string accept;
  std::string acceptLanguage;
  std::string acceptEncoding;
  std::string userAgent;
  std::string status = "202 OK";
  // When set, the response asks for Basic authentication in this realm.
  std::string authRealm;
  std::string answer;
  bool authenticationGiven = false;
  std::string userName;
  std::string password;
  std::string contentType = "text/html; charset=ISO-8859-1";
  // A complete header line written after Content-Length when set.
  std::string extraHeader;
};

using HttpHandler = void (*)(HttpRequest& request);
