/*
 * Tests browsing, searching and opening files in a shared folder, using a small tree built anew
 * for each test. Object ids start with "0" for the root and continue with the path below it, while
 * file addresses start with "/%/" instead. The browse tests compare DIDL-Lite text, counts and
 * paging; the others check which error code and wording a refused request gets. The last test adds
 * links and a pipe to the tree to show which addresses openContentFile accepts.
 */
#include "dlna/content_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dlna/content_file.h"

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class ContentDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.str() + "/TestServerDirectory";
    fs::create_directories(root_ + "/Holidays");
    std::ofstream(root_ + "/Holidays/beach.jpg") << "x";
    // Written oldest first: the listing must come back in this order.
    const char* files[] = {"b film.mp4", "a song.mp3", ".hidden", "notes.xyz"};
    auto time = fs::file_time_type::clock::now() - std::chrono::hours(10);
    // Set after beach.jpg is created, because adding a file to a folder changes the folder's own
    // modification time. Holidays is thereby the oldest entry.
    fs::last_write_time(root_ + "/Holidays", time);
    for (const char* name : files) {
      // Steps of a minute give a definite order that differs from the alphabetical one: "b
      // film.mp4" is older than "a song.mp3", so sorting by name would fail the listing test.
      time += std::chrono::minutes(1);
      // The stream is closed at the end of this statement. Were it still open, writing out its
      // text later would overwrite the time set on the next line.
      std::ofstream(root_ + "/" + name) << "12345";
      fs::last_write_time(root_ + "/" + name, time);
    }
  }

  // Builds a browse request with two server addresses; without the ALLIP filter, links use the
  // first. A count of 0 asks for everything from the starting index on.
  BrowseRequest request(std::optional<std::string> id, unsigned start = 0, unsigned count = 0) {
    BrowseRequest r;
    r.objectId = std::move(id);
    r.filter = "*";
    r.startingIndex = start;
    r.requestedCount = count;
    r.addresses = {"10.77.0.1", "10.77.0.9"};
    r.port = 5000;
    return r;
  }

  test_support::TempDir dir_;
  std::string root_;
};

std::string didl(const std::string& elements) { return kBrowseDidlStart + elements + "</DIDL-Lite>"; }

TEST_F(ContentDirectoryTest, MetadataOfRootFileAndFolder) {
  auto root = browseMetadata(root_, request("0"));
  ASSERT_TRUE(root.ok);
  // childCount is 5 because it includes .hidden, although the listing of children returns 4
  // objects. The root's parent is written as -1.
  EXPECT_EQ(root.result,
            didl("<container id=\"0\" parentID=\"-1\" restricted=\"1\" childCount=\"5\">"
                 "<dc:title>Root</dc:title><upnp:class>object.container.storageFolder"
                 "</upnp:class></container>"));
  EXPECT_EQ(root.numberReturned, 1u);
  EXPECT_EQ(root.totalMatches, 1u);

  auto film = browseMetadata(root_, request("0/b film.mp4"));
  ASSERT_TRUE(film.ok);
  // The title loses its extension, and size is the length of "12345". In the address the "%"
  // folder is written as %25 and the space as %20, which decodes to the "/%/b film.mp4" form that
  // openContentFile takes.
  EXPECT_EQ(film.result,
            didl("<item id=\"0/b film.mp4\" parentID=\"0\" restricted=\"1\">"
                 "<dc:title>b film</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                 "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                 "DLNA.ORG_FLAGS=01500000000000000000000000000000\" size=\"5\">"
                 "http://10.77.0.1:5000/%25/b%20film.mp4</res></item>"));

  auto beach = browseMetadata(root_, request("0/Holidays/beach.jpg"));
  ASSERT_TRUE(beach.ok);
  EXPECT_NE(beach.result.find("parentID=\"0/Holidays\""), std::string::npos);
}

TEST_F(ContentDirectoryTest, AllIpFilterListsEveryAddress) {
  auto r = request("0/a song.mp3");
  r.filter = "*,ALLIP";
  auto answer = browseMetadata(root_, r);
  ASSERT_TRUE(answer.ok);
  EXPECT_NE(answer.result.find("http://10.77.0.1:5000/%25/a%20song.mp3"), std::string::npos);
  EXPECT_NE(answer.result.find("http://10.77.0.9:5000/%25/a%20song.mp3"), std::string::npos);
  // The same file without ALLIP must leave the second address out.
  EXPECT_EQ(browseMetadata(root_, request("0/a song.mp3")).result.find("10.77.0.9"),
            std::string::npos);
}

TEST_F(ContentDirectoryTest, ChildrenSortedByModificationTimeWithPaging) {
  auto all = browseDirectChildren(root_, request("0"));
  ASSERT_TRUE(all.ok);
  // ".hidden" has no title and so no object.
  EXPECT_EQ(all.totalMatches, 4u);
  EXPECT_EQ(all.numberReturned, 4u);
  // Positions in the result text stand for the order of the objects. Only notes is asserted to
  // exist: a missing earlier object would have position npos, which fails the comparison with the
  // next one.
  const auto holidays = all.result.find("id=\"0/Holidays\"");
  const auto film = all.result.find("id=\"0/b film.mp4\"");
  const auto song = all.result.find("id=\"0/a song.mp3\"");
  const auto notes = all.result.find("id=\"0/notes.xyz\"");
  ASSERT_NE(notes, std::string::npos);
  EXPECT_LT(holidays, film);
  EXPECT_LT(film, song);
  EXPECT_LT(song, notes);
  // The unknown extension .xyz falls back to a general binary type.
  EXPECT_NE(all.result.find("http-get:*:application/octet-stream:*"), std::string::npos);

  // Starting at 1 with 2 requested skips Holidays and returns the film and the song. totalMatches
  // stays 4, so a client can tell that more remain.
  auto page = browseDirectChildren(root_, request("0", 1, 2));
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.totalMatches, 4u);
  EXPECT_EQ(page.numberReturned, 2u);
  EXPECT_EQ(page.result.find("0/Holidays\""), std::string::npos);
  EXPECT_NE(page.result.find("0/b film.mp4"), std::string::npos);
  EXPECT_NE(page.result.find("0/a song.mp3"), std::string::npos);
  EXPECT_EQ(page.result.find("0/notes.xyz"), std::string::npos);

  // A start past the last child is an empty document and not an error.
  auto beyond = browseDirectChildren(root_, request("0", 10, 0));
  EXPECT_EQ(beyond.numberReturned, 0u);
  EXPECT_EQ(beyond.result, didl(""));
}

TEST_F(ContentDirectoryTest, ErrorsAndRefusedIds) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
    int metadataError;  // -1: ok
    int childrenError;
  };
  // A missing object differs by call: metadata fails with code 0, children with 701. "0Directory"
  // matters because putting the root path in place of "0" would name a sibling folder whose name
  // begins like the root's. A ".." component is refused even where it would lead back inside.
  const Case cases[] = {
      {"absent id", std::nullopt, 701, 701},
      {"missing object", "0/nothing.mp4", 0, 701},
      {"parent component", "0/../TestServerDirectory", 701, 701},
      {"parent inside", "0/Holidays/../Holidays", 701, 701},
      {"sibling of the root", "0Directory", 701, 701},
      {"file is no container", "0/b film.mp4", -1, 701},
      {"empty id is the root", "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadata = browseMetadata(root_, request(c.id));
    auto children = browseDirectChildren(root_, request(c.id));
    EXPECT_EQ(metadata.ok, c.metadataError == -1);
    if (c.metadataError >= 0) {
      EXPECT_EQ(metadata.errorCode, c.metadataError);
    }
    EXPECT_EQ(children.ok, c.childrenError == -1);
    if (c.childrenError >= 0) {
      EXPECT_EQ(children.errorCode, c.childrenError);
    }
  }
  // The two calls word the same error differently, in capitals and full stop, so the texts are
  // compared exactly.
  EXPECT_EQ(browseMetadata(root_, request(std::nullopt)).errorText, "No Such Object.");
  EXPECT_EQ(browseDirectChildren(root_, request("0/x")).errorText, "No such Object");
}

TEST_F(ContentDirectoryTest, MissingRootGivesNoObjects) {
  const std::string missing = dir_.str() + "/Absent";
  EXPECT_EQ(browseDirectChildren(missing, request("0")).errorCode, 701);
  auto metadata = browseMetadata(missing, request("0"));
  EXPECT_FALSE(metadata.ok);
  // ok is false with code 0, so a caller has to look at ok and not at the code alone.
  EXPECT_EQ(metadata.errorCode, 0);
}

TEST_F(ContentDirectoryTest, SearchNeverReturnsObjects) {
  // Criteria that are not supported give 708 even though the container exists. With valid
  // criteria, a refused id and a file both give 710 with different texts, and an existing folder
  // ends with ok false and code 0.
  auto unknown = searchContainer(root_, "0", "Unknownfieldname");
  EXPECT_EQ(unknown.errorCode, 708);
  EXPECT_EQ(unknown.errorText, "Unsupported or invalid search criteria");
  auto refused = searchContainer(root_, "0/../x", "dc:title contains \"a\"");
  EXPECT_EQ(refused.errorCode, 710);
  EXPECT_EQ(refused.errorText, "No Such Container.");
  auto file = searchContainer(root_, "0/b film.mp4", "*");
  EXPECT_EQ(file.errorCode, 710);
  EXPECT_EQ(file.errorText, "No such container");
  auto folder = searchContainer(root_, "0", "*");
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.errorCode, 0);
}

// A file address opens only a regular file below the root: no "..", no
// symbolic link that leads out, nothing but files.
TEST_F(ContentDirectoryTest, FileAddressesOpenOnlyFilesBelowTheRoot) {
  std::ofstream(dir_.str() + "/secret.txt") << "outside";
  fs::create_symlink(dir_.str() + "/secret.txt", root_ + "/link-out.mp4");
  fs::create_directory_symlink(dir_.str(), root_ + "/folder-out");
  fs::create_symlink(root_ + "/a song.mp3", root_ + "/link-in.mp3");
  // Opening a pipe for reading normally blocks until a writer appears, so an implementation that
  // opens it that way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo((root_ + "/pipe.mp3").c_str(), 0600), 0);

  const auto film = openContentFile(root_, "/%/b film.mp4");
  ASSERT_TRUE(film);
  EXPECT_EQ(film->size(), 5);
  EXPECT_EQ(film->path(), root_ + "/b film.mp4");
  char first = 0;
  // Reading through the descriptor shows that it belongs to the file found, whose text starts with
  // "1".
  EXPECT_EQ(pread(film->fd(), &first, 1, 0), 1);
  EXPECT_EQ(first, '1');
  EXPECT_TRUE(openContentFile(root_, "/%/Holidays/beach.jpg"));
  EXPECT_TRUE(openContentFile(root_, "/%/link-in.mp3"));  // a link that stays inside

  // The refusals cover "..", links to an outside file and folder, the folders themselves, the
  // pipe, a missing file, and addresses that do not begin with exactly "/%/".
  for (const char* refused : {"/%/../secret.txt", "/%/Holidays/../../secret.txt", "/%/link-out.mp4",
                              "/%/folder-out/secret.txt", "/%/Holidays", "/%/", "/%/pipe.mp3",
                              "/%/missing.mp4", "/%x/a song.mp3", "/0/a song.mp3", ""}) {
    EXPECT_FALSE(openContentFile(root_, refused)) << refused;
  }
}

}  // namespace
