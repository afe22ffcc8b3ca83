/*
 * Reads the transport state out of LastChange event texts and decides from time stamps when a
 * renderer counts as gone. For the second part, the caller passes the connection state to check(),
 * reports a sent question with asked() and its outcome with answered() or unreachable(), and reads
 * the verdict from gone().
 */
#include "dlna/transport_state.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace {

// LastChange texts are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxEventBytes = 65536;

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// A missing attribute and an empty one both give "", which no caller accepts as a value.
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return "";
  std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

}  // namespace

bool plausibleTransportState(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> lastChangeTransportState(std::string_view eventText) {
  // The size limit also keeps the cast to int below in range.
  if (eventText.empty() || eventText.size() > kMaxEventBytes) return std::nullopt;
  // No network access: the text comes from a device on the network.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
      xmlReadMemory(eventText.data(), static_cast<int>(eventText.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  // Events never declare a DTD; one that does could make its entities
  // expand into the values read below.
  if (!document || document->intSubset || document->extSubset) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(document.get());
  if (!root || !named(root, "Event")) return std::nullopt;
  for (xmlNode* instance = root->children; instance; instance = instance->next) {
    if (!named(instance, "InstanceID") || attribute(instance, "val") != "0") continue;
    for (xmlNode* variable = instance->children; variable; variable = variable->next) {
      if (!named(variable, "TransportState")) continue;
      std::string state = attribute(variable, "val");
      // The first TransportState of instance 0 decides; an implausible value ends the search.
      if (plausibleTransportState(state)) return state;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool RendererGoneRule::check(int64_t nowMs, bool streamOpen) {
  streamOpen_ = streamOpen;
  if (streamOpen) {
    waitingSinceMs_ = -1;
    unreachable_ = false;
    return false;
  }
  // While a question is open no other is due. After a refusal, the next waits until two seconds
  // after the last: asked at 10000, a look at 11000 gives false and one at 12000 gives true.
  if (waitingSinceMs_ >= 0) return false;
  return lastAskMs_ < 0 || nowMs - lastAskMs_ >= kAskEveryMs;
}

void RendererGoneRule::asked(int64_t nowMs) {
  if (waitingSinceMs_ < 0) waitingSinceMs_ = nowMs;
  lastAskMs_ = nowMs;
}

void RendererGoneRule::answered() {
  waitingSinceMs_ = -1;
  unreachable_ = false;
}

// The verdict stands while the renderer is asked again, until an answer or an open stream clears
// it.
void RendererGoneRule::unreachable() {
  waitingSinceMs_ = -1;
  unreachable_ = true;
}

bool RendererGoneRule::gone(int64_t nowMs) const {
  if (streamOpen_) return false;
  // A refusal counts at once, silence only after the wait: asked at 10000 without an answer, the
  // renderer is gone from 14000 on.
  return unreachable_ || (waitingSinceMs_ >= 0 && nowMs - waitingSinceMs_ >= kAnswerWaitMs);
}
