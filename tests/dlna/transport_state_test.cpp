/*
 * Pins down how a transport state is taken out of a UPnP AVTransport LastChange document and which
 * words count as one. The table test runs whole documents through lastChangeTransportState and
 * compares optionals, so an absent state must come back as no value, not as an empty string. The
 * last test calls plausibleTransportState directly with bare words.
 */
#include "dlna/transport_state.h"

#include <gtest/gtest.h>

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

}  // namespace
