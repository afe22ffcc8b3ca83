#include "web/socket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string readAvailable(int fd) {
  char buffer[256];
  const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

TEST(Socket, CopiesShareTheHandleWhichIsClosedOnce) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int reused = -1;
  {
    auto* original = new Socket(ends[0]);
    Socket copy(*original);
    delete original;  // the copy still holds the handle
    EXPECT_TRUE(copy.SendLine("hi"));
    EXPECT_EQ(readAvailable(ends[1]), "hi\n");
    copy.Close();
    // The closed number is handed out again; the last copy's destruction
    // must not close it a second time.
    reused = dup(ends[1]);
    EXPECT_EQ(reused, ends[0]);
  }
  EXPECT_NE(fcntl(reused, F_GETFD), -1);
  close(reused);
  close(ends[1]);
}

TEST(Socket, ReceiveLineKeepsTheLineEndAndDropsAPartialLine) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Socket socket(ends[0]);
  const std::string sent = "GET / HTTP/1.1\r\nHost: x\nparti";
  ASSERT_EQ(send(ends[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  shutdown(ends[1], SHUT_WR);
  EXPECT_EQ(socket.ReceiveLine(), "GET / HTTP/1.1\r\n");
  EXPECT_EQ(socket.ReceiveLine(), "Host: x\n");
  bool tooLong = true;
  EXPECT_EQ(socket.ReceiveLine(&tooLong), "");
  EXPECT_FALSE(tooLong);
  close(ends[1]);
}

TEST(Socket, ReceivesInBlocksAndHandsOutOneLineAtATime) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Socket socket(ends[0]);
  const std::string longLine = std::string(Socket::kMaxLineLength, 'h') + "\n";
  const std::string sent = "GET / HTTP/1.1\r\nHost: x\n" + longLine + "\r\nbody";
  ASSERT_EQ(send(ends[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(socket.ReceiveLine(), "GET / HTTP/1.1\r\n");
  // The first receive took a whole block, not one byte.
  int waiting = -1;
  ASSERT_EQ(ioctl(ends[0], FIONREAD, &waiting), 0);
  EXPECT_LE(waiting, static_cast<int>(sent.size() - Socket::kReceiveBlockBytes));
  EXPECT_EQ(socket.ReceiveLine(), "Host: x\n");
  // A line of the longest length reaches over several blocks.
  EXPECT_EQ(socket.ReceiveLine(), longLine);
  EXPECT_EQ(socket.ReceiveLine(), "\r\n");
  close(ends[1]);
  EXPECT_EQ(socket.ReceiveLine(), "");
}

}  // namespace
