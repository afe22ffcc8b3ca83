/*
 * Builds the XML documents of the media server as strings: the device description and, for each of
 * its two services, the list of actions and state variables. Small helpers each return one
 * element, the public functions join them, and scpd puts the frame around a service's lists. No
 * state is kept between calls. What is declared here must agree with the handlers in
 * media_server.cpp, because clients call the actions by these names and read the values by these
 * types.
 */
#include "dlna/media_server_description.h"
#include "core/program_version.h"
#include "dlna/xml_text.h"


namespace {


// The name fixes all three addresses: "ContentDirectory" gives /ContentDirectory/scpd.xml, which
// must equal kContentDirectoryScpdPath, where startMediaServer hosts that document. The same name
// also ends the service type by which serviceOf looks the service up.
std::string service(const char* name) {
  const std::string n = name;
  return "<service><serviceType>urn:schemas-upnp-org:service:" + n +
         ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + n + "</serviceId><SCPDURL>/" + n +
         "/scpd.xml</SCPDURL><controlURL>/" + n + "/control</controlURL><eventSubURL>/" + n +
         "/event</eventSubURL></service>";
}

// One argument of an action. When out is true the server returns the value, otherwise the client
// sends it. The variable gives the argument its data type and must be declared in the same
// document.
struct Argument {
  const char* name;
  bool out;
  const char* variable;
};

// Writes the arguments in the order given. {"Id", true, "SystemUpdateID"} becomes an argument Id
// with direction out and SystemUpdateID as its related variable. The texts go in unescaped, so
// they must hold no XML special characters.
std::string action(const char* name, std::initializer_list<Argument> arguments) {
  std::string text = std::string("<action><name>") + name + "</name><argumentList>";
  for (const Argument& argument : arguments) {
    text += std::string("<argument><name>") + argument.name + "</name><direction>" +
            (argument.out ? "out" : "in") + "</direction><relatedStateVariable>" +
            argument.variable + "</relatedStateVariable></argument>";
  }
  return text + "</argumentList></action>";
}

// Without the optional parameters a variable sends no events and takes any value of its type. An
// empty allowed list leaves the allowedValueList element out altogether instead of writing an
// empty one.
std::string variable(const char* name, const char* type, bool evented = false,
                     std::initializer_list<const char*> allowed = {}) {
  std::string text = std::string("<stateVariable sendEvents=\"") + (evented ? "yes" : "no") +
                     "\"><name>" + name + "</name><dataType>" + type + "</dataType>";
  if (allowed.size() > 0) {
    text += "<allowedValueList>";
    for (const char* value : allowed) text += std::string("<allowedValue>") + value + "</allowedValue>";
    text += "</allowedValueList>";
  }
  return text + "</stateVariable>";
}

// Both parameters are finished XML and go in as they are. The literals before them join into one
// first, so the first + has a std::string on its right.
std::string scpd(const std::string& actions, const std::string& variables) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>" +
         actions + "</actionList><serviceStateTable>" + variables +
         "</serviceStateTable></scpd>";
}

}  // namespace

// The friendly name is escaped because a character such as & in it would break the document. The
// uuid goes in as it is and must come without the "uuid:" prefix, which is added here.
std::string mediaServerDescription(const std::string& friendlyName, const std::string& uuid) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\""
         " xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
         "<friendlyName>" + xmlEscaped(friendlyName) + "</friendlyName>"
         "<manufacturer>Oskavel</manufacturer>"
         "<modelDescription>Morvext Media Center</modelDescription>"
         "<modelName>Morvext</modelName><modelNumber>" + std::string(kProgramVersionText) +
         "</modelNumber>"
         "<UDN>uuid:" + uuid + "</UDN>"
         "<dlna:X_DLNADOC>DMS-1.50</dlna:X_DLNADOC><serviceList>" +
         service("ConnectionManager") + service("ContentDirectory") +
         "</serviceList></device></root>";
}

std::string connectionManagerScpd() {
  // Each of these actions has its handler connected in startMediaServer, and
  // onGetCurrentConnectionInfo sets exactly the seven out arguments listed for its action. A
  // change to one side needs the same change to the other.
  const std::string actions =
      action("GetProtocolInfo", {{"Source", true, "SourceProtocolInfo"},
                                 {"Sink", true, "SinkProtocolInfo"}}) +
      action("GetCurrentConnectionIDs", {{"ConnectionIDs", true, "CurrentConnectionIDs"}}) +
      action("GetCurrentConnectionInfo",
             {{"ConnectionID", false, "A_ARG_TYPE_ConnectionID"},
              {"RcsID", true, "A_ARG_TYPE_RcsID"},
              {"AVTransportID", true, "A_ARG_TYPE_AVTransportID"},
              {"ProtocolInfo", true, "A_ARG_TYPE_ProtocolInfo"},
              {"PeerConnectionManager", true, "A_ARG_TYPE_ConnectionManager"},
              {"PeerConnectionID", true, "A_ARG_TYPE_ConnectionID"},
              {"Direction", true, "A_ARG_TYPE_Direction"},
              {"Status", true, "A_ARG_TYPE_ConnectionStatus"}});
  // The id types are i4, which is signed, so that -1 can be sent for them. ConnectionID and
  // PeerConnectionID share one variable, so that one type serves both the request and the answer.
  const std::string variables =
      variable("SourceProtocolInfo", "string", true) + variable("SinkProtocolInfo", "string", true) +
      variable("CurrentConnectionIDs", "string", true) +
      variable("A_ARG_TYPE_ConnectionStatus", "string", false,
               {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel",
                "Unknown"}) +
      variable("A_ARG_TYPE_ConnectionManager", "string") +
      variable("A_ARG_TYPE_Direction", "string", false, {"Input", "Output"}) +
      variable("A_ARG_TYPE_ProtocolInfo", "string") + variable("A_ARG_TYPE_ConnectionID", "i4") +
      variable("A_ARG_TYPE_AVTransportID", "i4") + variable("A_ARG_TYPE_RcsID", "i4");
  return scpd(actions, variables);
}

std::string contentDirectoryScpd() {
  // Browse and Search end in the same four out arguments, the ones that answer sets, so one
  // function can reply to both. ContainerID uses the ObjectID variable, since a container is named
  // by the same kind of id as any object.
  const std::string actions =
      action("GetSearchCapabilities", {{"SearchCaps", true, "SearchCapabilities"}}) +
      action("GetSortCapabilities", {{"SortCaps", true, "SortCapabilities"}}) +
      action("GetSystemUpdateID", {{"Id", true, "SystemUpdateID"}}) +
      action("Browse", {{"ObjectID", false, "A_ARG_TYPE_ObjectID"},
                        {"BrowseFlag", false, "A_ARG_TYPE_BrowseFlag"},
                        {"Filter", false, "A_ARG_TYPE_Filter"},
                        {"StartingIndex", false, "A_ARG_TYPE_Index"},
                        {"RequestedCount", false, "A_ARG_TYPE_Count"},
                        {"SortCriteria", false, "A_ARG_TYPE_SortCriteria"},
                        {"Result", true, "A_ARG_TYPE_Result"},
                        {"NumberReturned", true, "A_ARG_TYPE_Count"},
                        {"TotalMatches", true, "A_ARG_TYPE_Count"},
                        {"UpdateID", true, "A_ARG_TYPE_UpdateID"}}) +
      action("Search", {{"ContainerID", false, "A_ARG_TYPE_ObjectID"},
                        {"SearchCriteria", false, "A_ARG_TYPE_SearchCriteria"},
                        {"Filter", false, "A_ARG_TYPE_Filter"},
                        {"StartingIndex", false, "A_ARG_TYPE_Index"},
                        {"RequestedCount", false, "A_ARG_TYPE_Count"},
                        {"SortCriteria", false, "A_ARG_TYPE_SortCriteria"},
                        {"Result", true, "A_ARG_TYPE_Result"},
                        {"NumberReturned", true, "A_ARG_TYPE_Count"},
                        {"TotalMatches", true, "A_ARG_TYPE_Count"},
                        {"UpdateID", true, "A_ARG_TYPE_UpdateID"}});
  // The two BrowseFlag values are the ones onBrowse compares with; any other gets error 402 there.
  // A_ARG_TYPE_Count is the type of RequestedCount, NumberReturned and TotalMatches alike, and its
  // ui4 matches the unsigned values the handlers read and set.
  const std::string variables =
      variable("SearchCapabilities", "string") + variable("SortCapabilities", "string") +
      variable("SystemUpdateID", "ui4", true) + variable("A_ARG_TYPE_ObjectID", "string") +
      variable("A_ARG_TYPE_Result", "string") + variable("A_ARG_TYPE_SearchCriteria", "string") +
      variable("A_ARG_TYPE_BrowseFlag", "string", false,
               {"BrowseMetadata", "BrowseDirectChildren"}) +
      variable("A_ARG_TYPE_Filter", "string") + variable("A_ARG_TYPE_SortCriteria", "string") +
      variable("A_ARG_TYPE_Index", "ui4") + variable("A_ARG_TYPE_Count", "ui4") +
      variable("A_ARG_TYPE_UpdateID", "ui4");
  return scpd(actions, variables);
}
