/*
 * Turns a media file picked in a dialog into the data for a new tile. The command shows the
 * dialog, then passes the path and the thumbnail maker to the answering step, which takes the
 * maker as a parameter. The picture comes before the registration, so a file that yields no
 * thumbnail is not registered here.
 */
#include "web/local_thumb.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "content/media_id_registry.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/shell_message.h"
#include "media/player.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kMaxTitle = 255;

std::string microsecondStamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> chooseLocalMediaFile() {
  const platform::WindowHandle shell = interfaceShellWindow();
  const platform::WindowHandle mainWindow = platform::findWindow(kMainWindowClass, kMainWindowTitle);
  if (shell != 0 && mainWindow != 0) {
    sendToForeground(shell, mainWindow);
    // The interface shell, a program of its own, says nothing once it has
    // handed the foreground over: it gets a moment before the dialog opens.
    sleepMs(100);
  }
  return platform::chooseFileToOpen("Choose your local media file:",
                                    platform::documentsFolderPath());
}

std::string localMediaTitle(const std::string& mediaPath) {
  const std::size_t slash = mediaPath.rfind('/');
  if (slash == std::string::npos) return " ";
  std::string title = mediaPath.substr(slash + 1);
  if (title.size() > kMaxTitle) {
    // The byte at the cut is the first one dropped. While it is a continuation byte, a character
    // straddles the limit, so the cut moves back to that character's first byte. With a two-byte
    // character at bytes 254 and 255, the cut goes from 255 to 254 and the title keeps 254 bytes.
    std::size_t cut = kMaxTitle;
    while (cut > 0 && isUtf8Continuation(title[cut])) --cut;
    title.resize(cut);
  }
  return title;
}

std::string localThumbPicture(const std::string& mediaPath, const ThumbnailMaker& makeThumb) {
  const std::string folder = dataFolderPath() + "Thumbs";
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  // The return value of create_directory is not used, as it is false for a folder that already
  // exists too.
  if (error || !std::filesystem::is_directory(folder, error)) {
    writeLogText("Could not create the thumbnail folder ", folder);
    return "";
  }
  const std::string thumbName = microsecondStamp() + ".png";
  if (!makeThumb(mediaPath, folder + "/" + thumbName)) {
    writeLogText("No thumbnail could be made of ", mediaPath);
    return "";
  }
  // The prefix is only in the name handed out; the file on disk is "<stamp>.png".
  return "THUMB-" + thumbName;
}

CommandAnswer localThumbAnswer(const std::string& mediaPath, const ThumbnailMaker& makeThumb) {
  const std::string picture = localThumbPicture(mediaPath, makeThumb);
  if (picture.empty()) return plainAnswer("FAIL");
  const int32_t id = registerMediaPath(mediaPath);
  return jsonAnswer("{\"OK\":true,\"ID\":\"" + mediaIdText(id) + "\",\"THUMB\":\"" + picture +
                    "\",\"TITLE\":\"" + jsonEscaped(localMediaTitle(mediaPath)) + "\"}");
}

CommandAnswer makeLocalThumbCommand() {
  const std::optional<std::string> chosen = chooseLocalMediaFile();
  if (!chosen) return plainAnswer("CANCELLED");
  return localThumbAnswer(*chosen, makeThumbnail);
}
