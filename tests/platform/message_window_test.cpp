/*
 * Checks how windows are found by class and title and how messages and their results travel,
 * between processes and within one. Several tests start a peer process, send to its window and
 * compare both the answer, worked out with the formulas of peer_protocol.h, and the log the peer
 * writes. The others create windows in this process or need none; where a handler belongs to the
 * main loop, the test's own thread runs that loop until quitMainLoop. The fixture gives each of
 * its tests a runtime folder of its own, which keeps windows of other tests and programs out of
 * the lookups.
 */
#include "platform/message_window.h"

#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <thread>

#include "peer_protocol.h"
#include "platform/main_loop.h"
#include "platform/main_loop_internal.h"
#include "platform/shared_bytes.h"
#include "platform/window_registry.h"
#include "platform/window_wire.h"
#include "platform_test_support.h"

namespace {

using platform_test::Peer;
using platform_test::readFile;
using platform_test::ScopedEnv;
using platform_test::waitUntil;

constexpr const char* kPeerClass = "TEST_PEER";
constexpr const char* kPeerTitle = "peer window";

// A folder that cannot be opened gives an empty list, so an expectation of no files also holds
// when the folder does not exist.
std::vector<std::string> windowFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* item = readdir(dir)) {
      if (std::string(item->d_name).rfind("w-", 0) == 0) names.emplace_back(item->d_name);
    }
    closedir(dir);
  }
  return names;
}

class MessageWindowTest : public ::testing::Test {
 protected:
  // The order of these members matters: the later ones are built from runtime, and on destruction
  // the environment variable is restored before runtime goes.
  test_support::TempDir runtime;
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.str()};
  std::string out = runtime.str() + "/peer-out";
  std::string windowFolder = runtime.str() + "/morvext/";

  // Returns 0 when the window has not appeared within waitUntil's 10 s, so callers assert on the
  // handle before using it. The caller owns the peer and can kill it or wait for it; if it does
  // neither, the process ends with the optional.
  platform::WindowHandle startPeer(std::optional<Peer>& peer, const std::string& dispatch) {
    peer.emplace(std::vector<std::string>{"window", kPeerClass, kPeerTitle, dispatch, out});
    platform::WindowHandle found = 0;
    waitUntil([&] { return (found = platform::findWindow(kPeerClass, kPeerTitle)) != 0; });
    return found;
  }
};

// Each TEST_P below runs once per dispatch name, and that name is passed on to the peer's command
// line.
class CrossProcessTest : public MessageWindowTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(CrossProcessTest, MessagesArriveAndResultsComeBack) {
  const std::string dispatch = GetParam();
  const std::string where = dispatch == "mainloop" ? "main" : "other";
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, dispatch);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(platform::windowProcessId(window), static_cast<uint32_t>(peer->pid()));
  EXPECT_EQ(platform::findWindow(kPeerClass), window);
  EXPECT_EQ(platform::findWindow(kPeerClass, "another title"), 0u);
  EXPECT_EQ(platform::findWindow("TEST_OTHER"), 0u);

  // A shell message: 32 bytes with zeros and high bytes in it.
  std::array<uint8_t, 32> message{};
  // The formula gives 255, 36, 73 and so on, but no zero within 32 bytes, hence the zero set by
  // hand below. It has data after it, so code that took the bytes for a C string would lose the
  // rest.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 37 + 255);
  message[3] = 0;
  const auto copied = platform::sendCopyData(window, 77, 1, message.data(), message.size());
  ASSERT_TRUE(copied.has_value());
  // The expected value depends on the order of the bytes and on the 1 sent as dwData, so a match
  // shows that both reached the peer.
  EXPECT_EQ(*copied, peer::copyDataResult(message.data(), message.size(), 1));
  EXPECT_EQ(readFile(out + ".bin"), std::string(message.begin(), message.end()));

  // Wider than 32 bits, and sent with a negative lParam, so that a cut to 32 bits or a lost sign
  // would show in the log. The answer to -5 is -5 * 2 + 1 = -9.
  const uint64_t wParam = 0x1234567890ULL;
  const auto plain = platform::sendMessage(window, platform::kMsgAppCommand, wParam, -5);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, peer::plainResult(-5));

  // The whole log is compared, so a message delivered twice or on the wrong thread fails here too.
  EXPECT_EQ(readFile(out), "copy 77 1 " + where + "\nplain 793 " + std::to_string(wParam) +
                               " -5 " + where + "\n");

  // The window goes away with its program.
  EXPECT_TRUE(platform::sendMessage(window, platform::kMsgClose, 0, 0).has_value());
  // Waiting for the exit comes first; the lookups below could otherwise run while the peer is
  // still closing.
  EXPECT_EQ(peer->wait(), 0);
  EXPECT_EQ(platform::findWindow(kPeerClass), 0u);
  EXPECT_FALSE(platform::windowExists(window));
  EXPECT_FALSE(platform::sendMessage(window, 1234, 0, 0).has_value());
  EXPECT_TRUE(windowFiles(windowFolder).empty());
}

// Senders that connect and send nothing (or half a request) hold only their
// own connection: three of them would keep a window that serves one
// connection at a time busy for longer than a send waits.
TEST_P(CrossProcessTest, IdleSendersDelayNobody) {
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, GetParam());
  ASSERT_NE(window, 0u);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = platform::detail::windowSocketPath(windowFolder, window);
  // Strictly less, because the copy below also takes the terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> idle;
  for (int n = 0; n < 3; ++n) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Only the second connection sends these three bytes; the first and third stay silent. All
    // three are held open until both sends below have been answered.
    if (n == 1) ASSERT_EQ(write(fd, "\x01\x02\x03", 3), 3);
    idle.push_back(fd);
  }
  const uint8_t byte = 9;
  const auto answer = platform::sendCopyData(window, 5, 1, &byte, 1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, peer::copyDataResult(&byte, 1, 1));
  const auto plain = platform::sendMessage(window, platform::kMsgAppCommand, 1, -5);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, peer::plainResult(-5));
  for (const int fd : idle) close(fd);
  EXPECT_TRUE(platform::sendMessage(window, platform::kMsgClose, 0, 0).has_value());
  EXPECT_EQ(peer->wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, CrossProcessTest, ::testing::Values("listener", "mainloop"));

TEST_F(MessageWindowTest, CapturePictureArrivesWholeAndOversizeIsNotSent) {
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, "listener");
  ASSERT_NE(window, 0u);
  std::vector<uint8_t> picture(1280 * 720 * 4);
  // A fixed seed gives the same 3,686,400 bytes on every run.
  std::mt19937 random(7);
  for (auto& byte : picture) byte = static_cast<uint8_t>(random());
  const auto result = platform::sendCopyData(window, 0, 3, picture.data(), picture.size());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, peer::copyDataResult(picture.data(), picture.size(), 3));
  // EXPECT_TRUE on the comparison, since a failing EXPECT_EQ would print both strings of several
  // megabytes.
  EXPECT_TRUE(readFile(out + ".bin") == std::string(picture.begin(), picture.end()));

  // The same from shared memory, twice from one buffer: what the receiver
  // got is what the buffer held when it was sent.
  platform::SharedBytes shared;
  ASSERT_TRUE(shared.resize(picture.size()));
  // The first pass sends the picture as it is, the second with every bit inverted. No byte is the
  // same in both, so contents left over from the first send could not pass for the second.
  for (const uint8_t flip : {0x00, 0xff}) {
    for (std::size_t i = 0; i < picture.size(); ++i) shared.data()[i] = picture[i] ^ flip;
    const auto sharedResult = platform::sendCopyData(window, 0, 5, shared);
    ASSERT_TRUE(sharedResult.has_value());
    EXPECT_EQ(*sharedResult, peer::copyDataResult(shared.data(), shared.size(), 5));
    EXPECT_TRUE(readFile(out + ".bin") ==
                std::string(shared.data(), shared.data() + shared.size()));
  }

  // One byte more than 16 MiB. The log below has no line with dwData 4, so nothing of it reached
  // the peer's handler.
  std::vector<uint8_t> oversize(16 * 1024 * 1024 + 1);
  EXPECT_FALSE(platform::sendCopyData(window, 0, 4, oversize.data(), oversize.size()).has_value());
  EXPECT_EQ(readFile(out), "copy 0 3 other\ncopy 0 5 other\ncopy 0 5 other\n");
}

// What a sender passes as shared memory is read only when it cannot shrink
// under the reader (a memory cut short while mapped would end the reader).
TEST(SharedCopyData, OnlySealedSharedMemoryOfTheWholeSizeIsCopied) {
  platform::SharedBytes sealed;
  ASSERT_TRUE(sealed.resize(8192));
  std::memset(sealed.data(), 0x42, sealed.size());
  // Created without MFD_ALLOW_SEALING, so it cannot be sealed against shrinking, although its size
  // is right.
  const int unsealed = memfd_create("test", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(ftruncate(unsealed, 8192), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Case {
    const char* what;
    int descriptor;
    std::size_t size;
    bool copied;
  } cases[] = {{"sealed, the whole size", sealed.descriptor(), 8192, true},
               {"sealed, part of it", sealed.descriptor(), 100, true},
               {"sealed, more than it holds", sealed.descriptor(), 8193, false},
               {"shared memory that may shrink", unsealed, 8192, false},
               {"a pipe", pipeEnds[0], 16, false},
               {"no descriptor", -1, 16, false}};
  for (const Case& c : cases) {
    // Starts as zeros, so the 0x42 bytes expected below can only come from the copy. After a
    // refusal the contents are not checked.
    std::vector<uint8_t> out(c.size, 0);
    EXPECT_EQ(platform::detail::copySharedBytes(c.descriptor, c.size, out.data()), c.copied)
        << c.what;
    if (c.copied) {
      EXPECT_EQ(out, std::vector<uint8_t>(c.size, 0x42)) << c.what;
    }
  }
  close(unsealed);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(MessageWindowTest, MissingWindowGetsNothing) {
  const platform::WindowHandle missing = 0x12345678;
  EXPECT_FALSE(platform::windowExists(missing));
  EXPECT_EQ(platform::windowProcessId(missing), 0u);
  EXPECT_FALSE(platform::sendMessage(missing, platform::kMsgClose, 0, 0).has_value());
  const uint8_t byte = 1;
  EXPECT_FALSE(platform::sendCopyData(missing, 0, 1, &byte, 1).has_value());
  // 0 is what findWindow returns when it finds nothing, so an unchecked lookup result ends up
  // here.
  EXPECT_FALSE(platform::sendMessage(0, platform::kMsgClose, 0, 0).has_value());
  EXPECT_FALSE(platform::setForegroundWindow(missing));
}

TEST_F(MessageWindowTest, KilledOwnerLeavesNoFindableWindow) {
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, "listener");
  ASSERT_NE(window, 0u);
  peer->killNow();
  // SIGKILL leaves the socket and the info file behind.
  EXPECT_EQ(windowFiles(windowFolder).size(), 2u);
  // The lookup itself clears up: it finds the owner gone and removes both files. The count of two
  // therefore has to be taken before it.
  EXPECT_EQ(platform::findWindow(kPeerClass), 0u);
  EXPECT_TRUE(windowFiles(windowFolder).empty());
  EXPECT_FALSE(platform::sendMessage(window, 1234, 0, 0).has_value());
}

TEST_F(MessageWindowTest, ClassAndTitleWithOddCharactersAreMatchedExactly) {
  const std::string title = "50% done\nsecond line";
  std::optional<platform::WindowHandle> found;
  {
    platform::MessageWindow window("TEST_ODD", title, [](const platform::IncomingMessage&) {
      return platform::LResult{0};
    });
    ASSERT_NE(window.handle(), 0u);
    EXPECT_EQ(platform::findWindow("TEST_ODD", title), window.handle());
    // The first line of the title alone must not match, which it would if the stored title ended
    // at its newline.
    EXPECT_EQ(platform::findWindow("TEST_ODD", "50% done"), 0u);
    EXPECT_EQ(platform::windowProcessId(window.handle()), static_cast<uint32_t>(getpid()));
  }
  // The window was destroyed at the end of the block above, and its files must have gone with it.
  EXPECT_EQ(platform::findWindow("TEST_ODD"), 0u);
  EXPECT_TRUE(windowFiles(windowFolder).empty());
}

// The main thread sends to another program, which sends back to one of our
// main-loop windows before it answers: our window must answer while we wait.
TEST_F(MessageWindowTest, MainLoopWindowAnswersWhileItsThreadWaitsInASend) {
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, "listener");
  ASSERT_NE(window, 0u);
  std::vector<std::string> calls;
  platform::MessageWindow self("TEST_SELF", "self", [&](const platform::IncomingMessage& message) {
    calls.push_back(std::to_string(message.message) + (platform::isMainLoopThread() ? " main" : " other"));
    return platform::LResult{message.lParam + 40};
  });
  ASSERT_NE(self.handle(), 0u);

  std::optional<platform::LResult> nested;
  std::optional<platform::LResult> direct;
  // Posted rather than called directly, so that both sends run on the main thread while the loop
  // is running. That is the very thread the handler of self needs, so the first send can finish
  // only if waiting for an answer also serves incoming messages.
  platform::postToMainLoop([&] {
    nested = platform::sendMessage(window, peer::kMsgCallBack, self.handle(), 1);
    // Here the sender is the window's own thread: 2 + 40 = 42. The message number 0x400 appears as
    // 1024 in calls.
    direct = platform::sendMessage(self.handle(), 0x400, 0, 2);
    platform::quitMainLoop(0);
  });
  EXPECT_EQ(platform::runMainLoop({}), 0);
  EXPECT_EQ(nested, 42);  // 1 + 40 from us, + 1 from the peer
  EXPECT_EQ(direct, 42);
  EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(peer::kMsgCalledBack) + " main", "1024 main"}));
}

// A handler that sends to its own window gets the answer at once, for both
// kinds of dispatch.
TEST_F(MessageWindowTest, HandlerCanSendToItsOwnWindow) {
  for (const auto dispatch : {platform::Dispatch::Listener, platform::Dispatch::MainLoop}) {
    // Declared before the window because the handler reads it by reference, and set before the
    // sender thread starts, so the handler never sees 0.
    platform::WindowHandle self = 0;
    platform::MessageWindow window("TEST_SELF", "self", [&](const platform::IncomingMessage& message) {
      if (message.message == 2) return platform::LResult{10};
      // Message 1 sends message 2 from inside the handler: 10 + 1 = 11. If the inner send failed,
      // the outcome would be -99.
      return platform::sendMessage(self, 2, 0, 0).value_or(-100) + 1;
    }, dispatch);
    self = window.handle();
    ASSERT_NE(self, 0u);
    std::optional<platform::LResult> result;
    std::thread sender([&] {
      result = platform::sendMessage(self, 1, 0, 0);
      platform::quitMainLoop(0);
    });
    // With MainLoop dispatch this runs the handler; with Listener it only waits for the sender's
    // quitMainLoop.
    platform::runMainLoop({});
    sender.join();
    EXPECT_EQ(result, 11);
  }
}

// A message that arrives before the loop runs waits for the main thread.
TEST_F(MessageWindowTest, MainLoopWindowHandlesEarlyMessagesOnTheMainThread) {
  std::vector<bool> onMainThread;
  platform::MessageWindow window("TEST_EARLY", "early", [&](const platform::IncomingMessage& message) {
    onMainThread.push_back(platform::isMainLoopThread());
    return platform::LResult{message.lParam};
  });
  ASSERT_NE(window.handle(), 0u);
  std::optional<platform::LResult> result;
  std::thread sender([&] {
    result = platform::sendMessage(window.handle(), 0x400, 0, 9);
    platform::quitMainLoop(0);
  });
  // The loop starts only once the message waits for the main thread.
  pollfd waiting{platform::detail::sentWorkFd(), POLLIN, 0};
  // EXPECT, not ASSERT: leaving the test here would destroy the sender thread before it was
  // joined, which ends the process. After a timeout the loop still runs and lets the sender
  // finish.
  EXPECT_EQ(poll(&waiting, 1, 5000), 1) << "the message did not arrive before the loop ran";
  platform::runMainLoop({});
  sender.join();
  EXPECT_EQ(result, 9);
  // Also proves that the handler ran exactly once.
  EXPECT_EQ(onMainThread, std::vector<bool>{true});
}

TEST_F(MessageWindowTest, ForegroundWindowIsActivatedAndRecorded) {
  EXPECT_EQ(platform::foregroundWindow(), 0u);
  std::optional<Peer> peer;
  const platform::WindowHandle window = startPeer(peer, "listener");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(platform::setForegroundWindow(window));
  EXPECT_EQ(platform::foregroundWindow(), window);
  // Activation reaches the peer as an ordinary message, number 6 with wParam 1, and the log shows
  // it was sent once.
  EXPECT_EQ(readFile(out), "plain 6 1 0 other\n");
  peer->killNow();
  // The recorded handle stops counting once its owner is dead, without another window having taken
  // the foreground.
  EXPECT_EQ(platform::foregroundWindow(), 0u);
}

}  // namespace
