#pragma once
#include <string>

// The DLNA device-type configuration: which protocolInfo and DIDL-Lite
// variant each kind of renderer gets. Entry 0 is the default for every
// renderer no other entry matches.
constexpr int kDeviceTypeCapacity = 256;

struct DlnaDeviceType {
  char label[256];
  char matchPattern[256];
  char protocolInfo[2048];
  char didlVariant[256];
  char reserved[256];
};

struct DlnaDeviceTypeTable {
  DlnaDeviceType entries[kDeviceTypeCapacity];
  int count = 0;
};

enum class DeviceTypeRead { complete, tableFull };

// Entries of five lines each until a line "//END" (in the first line of an
// entry) or the end of the text. Line ends are LF or CR LF; neither is
// stored. Reading stops with tableFull once the table holds 256 entries.
DeviceTypeRead readDeviceTypesFromFile(DlnaDeviceTypeTable& table, const std::string& path);
// The fetched configuration text: LF ends a line and every stored line loses
// its last character (the CR). An entry's first line ends the text when it
// is "//END", with or without that CR.
DeviceTypeRead readDeviceTypesFromText(DlnaDeviceTypeTable& table, const std::string& text);

// The renderer's descriptive fields that the choice looks at.
struct RendererDescription {
  std::string deviceType;
  std::string friendlyName;
  std::string manufacturer;
  std::string modelDescription;
  std::string modelName;
};

// The index of the first entry from 1 on whose matchPattern equals the
// device type, or, as an ECMAScript expression, matches the whole model
// description, model name, friendly name or manufacturer; 0 when none does.
// A pattern that is no valid expression matches only by device type.
int chooseDeviceType(const DlnaDeviceTypeTable& table, const RendererDescription& renderer);

// The program's table, loaded from "DLNAconfig.txt" in WORKINGDIRECTORY and
// then from CONFIGTEXT, with the log lines and messages that go with it.
// Also sets dlnaDebugMode when a file "DEBUG" exists in the current folder.
void loadDeviceTypeTable(const std::string& workingDirectory, const std::string& configText);

// The chosen entry for RENDERER, copied out under the table's guard so that
// a reload on another thread never tears it.
struct ChosenDeviceType {
  int index = 0;
  DlnaDeviceType entry{};
};
ChosenDeviceType chooseFromDeviceTypeTable(const RendererDescription& renderer);
int deviceTypeCount();

extern bool dlnaDebugMode;
