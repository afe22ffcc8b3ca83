#pragma once
#include <functional>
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
  // Where the request comes from, for the access checks; the flags tell a
  // header sent empty from one not sent.
  std::string host;
  std::string origin;
  std::string cookies;      // every Cookie header, joined by "; "
  std::string tokenHeader;  // X-Morvext-Token
  std::string fetchSite;    // Sec-Fetch-Site
  bool hasHost = false;
  bool hasOrigin = false;
  bool hasFetchSite = false;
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
  // A complete Set-Cookie line written after it when set.
  std::string cookieHeader;
};

using HttpHandler = std::function<void(HttpRequest& request)>;
