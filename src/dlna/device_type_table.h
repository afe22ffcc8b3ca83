#pragma once
#include <memory>
#include <mutex>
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

// The chosen entry for a renderer, copied out under the store's guard so
// that a reload on another thread never tears it.
struct ChosenDeviceType {
  int index = 0;
  DlnaDeviceType entry{};
};

class FailureObserver;

// The table DLNA chooses from, reloaded while renderers are played on.
class DeviceTypeStore {
 public:
  DeviceTypeStore();
  // Loads "DLNAconfig.txt" in WORKINGDIRECTORY, then CONFIGTEXT; a table that
  // fills up is told to the person at the PC through OBSERVER, and the
  // number of entries goes to the log.
  void load(const std::string& workingDirectory, const std::string& configText,
            FailureObserver& observer);
  ChosenDeviceType choose(const RendererDescription& renderer) const;
  int count() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<DlnaDeviceTypeTable> table_;  // 256 entries of 3 kB: on the heap
};
