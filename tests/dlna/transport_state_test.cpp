#include "dlna/transport_state.h"

#include <gtest/gtest.h>

#include <vector>

#include <optional>
#include <string>

namespace {

constexpr const char* kNamespace = "urn:schemas-upnp-org:metadata-1-0/AVT/";

// INSTANCES goes in unescaped, so a case can pass broken markup: the "cut off" text becomes
// val="PLAY</Event>, an attribute value whose quote never closes.
std::string event(const std::string& instances) {
  return std::string("<Event xmlns=\"") + kNamespace + "\">" + instances + "</Event>";
}

TEST(LastChangeTransportState, ReadsInstanceZeroOnly) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> state;
  };
  // Order matters in "another instance first": taking the first TransportState would give PLAYING
  // instead of NO_MEDIA_PRESENT. The &lt;script&gt; case is well-formed XML, so it is the value
  // that has to be turned down.
  const Case cases[] = {
      {"plain", event("<InstanceID val=\"0\"><TransportState val=\"PLAYING\"/></InstanceID>"),
       "PLAYING"},
      {"among other variables, single quotes",
       event("<InstanceID val='0'><CurrentTrackDuration val='0:00:10'/>"
             "<TransportState val='PAUSED_PLAYBACK'/><TransportStatus val='OK'/></InstanceID>"),
       "PAUSED_PLAYBACK"},
      {"prefixed elements",
       std::string("<e:Event xmlns:e=\"") + kNamespace +
           "\"><e:InstanceID val=\"0\"><e:TransportState val=\"STOPPED\"/></e:InstanceID>"
           "</e:Event>",
       "STOPPED"},
      {"another instance first",
       event("<InstanceID val=\"1\"><TransportState val=\"PLAYING\"/></InstanceID>"
             "<InstanceID val=\"0\"><TransportState val=\"NO_MEDIA_PRESENT\"/></InstanceID>"),
       "NO_MEDIA_PRESENT"},
      {"only another instance",
       event("<InstanceID val=\"1\"><TransportState val=\"PLAYING\"/></InstanceID>"), std::nullopt},
      {"a change without the state",
       event("<InstanceID val=\"0\"><RelativeTimePosition val=\"0:00:03\"/></InstanceID>"),
       std::nullopt},
      {"a state that is no state word",
       event("<InstanceID val=\"0\"><TransportState val=\"playing&lt;script&gt;\"/></InstanceID>"),
       std::nullopt},
      {"not XML", "TransportState val=\"PLAYING\"", std::nullopt},
      {"cut off", event("<InstanceID val=\"0\"><TransportState val=\"PLAY"), std::nullopt},
      {"another root",
       "<Other><InstanceID val=\"0\"><TransportState val=\"PLAYING\"/>"
       "</InstanceID></Other>",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lastChangeTransportState(c.text), c.state) << c.what;
}

TEST(LastChangeTransportState, RefusesADocumentTypeDeclaration) {
  // Expanded, &s; would read PLAYING, an acceptable state, so the value itself gives no reason for
  // a refusal.
  const std::string text =
      "<!DOCTYPE Event [<!ENTITY s \"PLAYING\">]>" +
      event("<InstanceID val=\"0\"><TransportState val=\"&s;\"/></InstanceID>");
  EXPECT_EQ(lastChangeTransportState(text), std::nullopt);
}

TEST(PlausibleTransportState, UpperCaseWordsOfAtMost32Characters) {
  EXPECT_TRUE(plausibleTransportState("TRANSITIONING"));
  EXPECT_TRUE(plausibleTransportState("VENDOR_DEFINED"));
  EXPECT_FALSE(plausibleTransportState(""));
  EXPECT_FALSE(plausibleTransportState("Playing"));
  EXPECT_FALSE(plausibleTransportState("PLAYING\""));
  // Capital letters throughout, so length alone rules it out: 33 is one over the limit.
  EXPECT_FALSE(plausibleTransportState(std::string(33, 'A')));
}

// The watch looks every second; the renderer's stream connection closes 5 s
// in. A renderer that answers is never gone; one that refuses or is silent
// is gone within 10 s of its connection closing, and not gone once it
// answers again.
TEST(RendererGoneRule, GoneWithinTenSecondsOnlyWhenTheRendererAnswersNothing) {
  enum class Peer { Answers, Refuses, Silent };
  struct Case {
    const char* what;
    Peer peer;
    int64_t closesAtMs;  // -1: the connection stays open
    bool gone;
  };
  const std::vector<Case> cases = {
      {"killed: connection refused", Peer::Refuses, 5000, true},
      {"off the network: no answer at all", Peer::Silent, 5000, true},
      {"stopped with its remote: closed and still answering", Peer::Answers, 5000, false},
      {"still reading: nobody asks", Peer::Silent, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RendererGoneRule rule;
    int64_t goneAt = -1;
    for (int64_t now = 0; now <= 30000; now += 1000) {
      const bool open = c.closesAtMs < 0 || now < c.closesAtMs;
      if (rule.check(now, open)) {
        rule.asked(now);
        if (c.peer == Peer::Answers) rule.answered();
        if (c.peer == Peer::Refuses) rule.unreachable();
      }
      if (rule.gone(now) && goneAt < 0) goneAt = now;
    }
    EXPECT_EQ(goneAt >= 0, c.gone);
    if (c.gone) EXPECT_LE(goneAt - c.closesAtMs, 10000);
  }

  // Back again: its next answer (or an event) clears it; a connection too.
  RendererGoneRule rule;
  ASSERT_TRUE(rule.check(0, false));
  rule.asked(0);
  rule.unreachable();
  EXPECT_TRUE(rule.gone(1000));
  EXPECT_FALSE(rule.check(1000, false)) << "asked again only every 2 s";
  ASSERT_TRUE(rule.check(2000, false));
  rule.asked(2000);
  rule.answered();
  EXPECT_FALSE(rule.gone(3000));
  rule.unreachable();
  EXPECT_FALSE(rule.check(4000, true));
  EXPECT_FALSE(rule.gone(4000));
}

}  // namespace
