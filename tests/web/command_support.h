#pragma once
// Sending commands to the command API and catching the message boxes they
// show (headless boxes arrive as "caption: text").
#include <mutex>
#include <string>
#include <vector>

#include "dlna/dlna.h"
#include "web_servers.h"

namespace web_test {

std::string base64Encode(const std::string& bytes);

// The DLNA the web tests' documents read: not started, attached to the
// outputs from the first call on; its renderer list is what the tests set.
Dlna& dlna();
void listRenderers(const RendererList& list);
void showRenderers(const std::vector<RendererListEntry>& entries);

// GET "/API/" + the Base64 of COMMANDTEXT from the main server.
Reply command(const std::string& commandText);

// Collects the message boxes shown while it lives.
class MessageBoxes {
 public:
  MessageBoxes();
  ~MessageBoxes();
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace web_test
