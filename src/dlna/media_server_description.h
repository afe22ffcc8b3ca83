#pragma once
#include <string>

// The documents of the program's UPnP media server: the device description
// and the service descriptions of its ConnectionManager and ContentDirectory.
std::string mediaServerDescription(const std::string& friendlyName, const std::string& uuid);
std::string connectionManagerScpd();
std::string contentDirectoryScpd();

// Where each service's documents and handlers live on the server.
constexpr const char* kConnectionManagerScpdPath = "/ConnectionManager/scpd.xml";
constexpr const char* kContentDirectoryScpdPath = "/ContentDirectory/scpd.xml";
