/*
 * Checks how raw message bytes become browser commands, with no window involved. Mouse, wheel and
 * key cases are encoded by decode and go straight into decodeBrowserCommand, while typed text is
 * passed as plain bytes under its own id. The last test checks that key lookups by name and by
 * code agree. The tests share no state.
 */
#include "core/window_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shell_message.h"

namespace {

BrowserCommand decode(uint16_t code, int32_t p1, uint32_t p2, uint32_t p3,
                      uint32_t dwData = kShellMessageId) {
  const auto bytes = ShellCopyDataMessage{code, p1, p2, p3, 0}.encode();
  return decodeBrowserCommand(dwData, bytes.data(), bytes.size());
}

TEST(BrowserCommands, CodesAndWindowMessagesBecomeTheirActions) {
  // With code 5, p1 is the window message and p2 and p3 are its parameters. Message 793 has its
  // command in the upper half of p3: 0x70000 gives 7, Home, while 0x80000 gives 8.
  struct Case {
    uint16_t code;
    int32_t p1;
    uint32_t p2, p3;
    BrowserCommandKind kind;
  } cases[] = {
      {2, 0, 0, 0, BrowserCommandKind::Close},
      {5, 793, 0x1234, 0x70000, BrowserCommandKind::Home},
      {5, 793, 0, 0x80000, BrowserCommandKind::Ignore},  // another application command
      {5, 24, 1, 3, BrowserCommandKind::Show},
      {5, 512, 0, 0, BrowserCommandKind::MouseMove},
      {5, 513, 1, 0, BrowserCommandKind::MouseDown},
      {5, 514, 0, 0, BrowserCommandKind::MouseUp},
      {5, 256, 0, 0, BrowserCommandKind::Ignore},     // no such key
      {5, 256, 0, 0x0d, BrowserCommandKind::Key},
      {5, 522, 0, 0, BrowserCommandKind::Wheel},
      {6, 0, 0, 0, BrowserCommandKind::Ignore},
      {7, 0, 0, 0, BrowserCommandKind::Ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.code, c.p1, c.p2, c.p3).kind, c.kind) << c.code << " " << c.p1;
  }
  // The same bytes as the Close case, so the id alone decides.
  EXPECT_EQ(decode(2, 0, 0, 0, 99).kind, BrowserCommandKind::Ignore) << "not a shell message";
  EXPECT_EQ(decodeBrowserCommand(kShellMessageId, nullptr, 0).kind, BrowserCommandKind::Ignore);
}

TEST(BrowserCommands, MousePositionComesFromTheLowAndHighHalvesWithTheButtonState) {
  const BrowserCommand down = decode(5, 513, 1, (360u << 16) | 1279u);
  EXPECT_EQ(down.x, 1279);
  EXPECT_EQ(down.y, 360);
  EXPECT_TRUE(down.leftHeld);
  const BrowserCommand drag = decode(5, 512, 1, (719u << 16) | 0u);
  EXPECT_EQ(drag.x, 0);
  EXPECT_EQ(drag.y, 719);
  EXPECT_TRUE(drag.leftHeld);
  // A position left of or above the page arrives as a negative 16-bit value.
  const BrowserCommand outside = decode(5, 512, 0, (0xfff6u << 16) | 0xfffbu);
  // 0xfffb is 65531 unsigned; read as signed 16 bits it is 65531 - 65536 = -5.
  EXPECT_EQ(outside.x, -5);
  EXPECT_EQ(outside.y, -10);
  EXPECT_FALSE(outside.leftHeld);
}

TEST(BrowserCommands, WheelDistancesAreSignedAndBounded) {
  const BrowserCommand wheel = decode(5, 522, packWheelDistances(-30, 120), (700u << 16) | 5u);
  EXPECT_EQ(wheel.x, 5);
  EXPECT_EQ(wheel.y, 700);
  EXPECT_EQ(wheel.wheelX, -30);
  EXPECT_EQ(wheel.wheelY, 120);
  // Packed beyond the bound, or a raw 16-bit value past it: the bound.
  EXPECT_EQ(decode(5, 522, packWheelDistances(99999, -99999), 0).wheelX, kWheelMaxDistance);
  // Packing has to clamp first: -99999 cut to 16 bits would read as 31073, a turn the other way.
  EXPECT_EQ(decode(5, 522, packWheelDistances(99999, -99999), 0).wheelY, -kWheelMaxDistance);
  // This value skips packWheelDistances, so the decoder must clamp as well.
  EXPECT_EQ(decode(5, 522, 0x7fffu, 0).wheelX, kWheelMaxDistance);
}

TEST(BrowserCommands, TypedTextMustBeWellFormedAndShort) {
  auto text = [](const std::string& bytes) {
    return decodeBrowserCommand(kBrowserTextId, reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size());
  };
  EXPECT_EQ(text("Grüße 🙂").kind, BrowserCommandKind::Text);
  EXPECT_EQ(text("Grüße 🙂").text, "Grüße 🙂");
  EXPECT_EQ(text(std::string(kBrowserTextMaxBytes, 'a')).kind, BrowserCommandKind::Text);
  // Empty, one byte too long, a byte UTF-8 never uses, a lead byte alone, an embedded zero (the
  // length 3 keeps it in the string) and an encoded surrogate.
  for (const std::string& refused :
       {std::string(), std::string(kBrowserTextMaxBytes + 1, 'a'), std::string("a\xff"),
        std::string("\xc3"), std::string("a\0b", 3), std::string("\xed\xa0\x80")}) {
    EXPECT_EQ(text(refused).kind, BrowserCommandKind::Ignore) << refused.size();
  }
}

TEST(BrowserCommands, KeysAreFoundByNameAndCode) {
  for (const char* name : {"Enter", "Backspace", "Tab", "Escape", "ArrowLeft", "ArrowRight",
                           "ArrowUp", "ArrowDown", "Delete", "Home", "End", "PageUp", "PageDown"}) {
    const PageKey* key = pageKeyByName(name);
    ASSERT_NE(key, nullptr) << name;
    // Comparing pointers demands the same entry from both lookups, so no two of these names may
    // share a code.
    EXPECT_EQ(pageKeyByCode(key->code), key);
  }
  EXPECT_EQ(pageKeyByName("enter"), nullptr);
  EXPECT_EQ(pageKeyByName(""), nullptr);
  EXPECT_EQ(pageKeyByCode(0x41), nullptr);
}

}  // namespace
