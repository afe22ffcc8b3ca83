// Build tool: writes the C++ source of removeMorvext's built-in list from the
// staged program folder.
//
//   make_installed_list PROGRAM_FOLDER OUTPUT_SOURCE OWN_NAME [NAME...]
//
// The list holds the folder's own names first, then for every subdirectory
// an empty entry, "./path:" and its names, each directory after its parent
// (depth first, names in byte order). OWN_NAME, the cleaner's own program,
// is listed even before it has been built, and so are the further NAMEs:
// files Morvext makes in a user's program folder beside an installation.
// Files the programs make at run time are not shipped and are left out. Symbolic links are listed as names
// and never followed. The output is rewritten only when it changes, so an
// unchanged folder rebuilds nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Longest directory path whose prefix "path/" still fits the cleaner's buffer.
constexpr std::size_t kMaxDirectoryPath = 2046;

// Made by the programs while they run, never shipped: Morvext's log, and the
// interface shell's console log and browser storage.
bool isRuntimeFile(const std::string& relativePath) {
  return relativePath == "morvext.log" || relativePath == "console.log" || relativePath == "cache";
}
// Shipped as a folder; what it comes to hold belongs to the user.
bool keepsRuntimeContents(const std::string& relativePath) { return relativePath == "Recordings"; }

struct Listing {
  std::ostringstream text;
  unsigned names = 0;
  unsigned directories = 0;
};

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void addEntry(Listing& listing, const std::string& entry) { listing.text << "  " << quoted(entry) << ",\n"; }

// Names of DIR in byte order; those that are real directories also go to SUBDIRS.
bool readNames(const fs::path& dir, const std::string& relative, std::set<std::string>& names,
               std::set<std::string>& subdirs) {
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) {
    std::cerr << "make_installed_list: cannot read " << dir << ": " << error.message() << "\n";
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (isRuntimeFile(path)) continue;
    names.insert(name);
    if (entry.symlink_status().type() == fs::file_type::directory) subdirs.insert(name);
  }
  return true;
}

bool listSubdirectory(Listing& listing, const fs::path& root, const std::string& relative) {
  if (relative.size() > kMaxDirectoryPath) {
    std::cerr << "make_installed_list: directory path too long for the cleaner: " << relative << "\n";
    return false;
  }
  std::set<std::string> names;
  std::set<std::string> subdirs;
  if (!keepsRuntimeContents(relative) && !readNames(root / relative, relative, names, subdirs)) return false;

  addEntry(listing, "");
  addEntry(listing, "./" + relative + ":");
  ++listing.directories;
  for (const std::string& name : names) addEntry(listing, name);
  listing.names += static_cast<unsigned>(names.size());
  for (const std::string& sub : subdirs)
    if (!listSubdirectory(listing, root, relative + "/" + sub)) return false;
  return true;
}

bool listFolder(Listing& listing, const fs::path& root, const std::set<std::string>& ownNames) {
  std::set<std::string> names = ownNames;
  std::set<std::string> subdirs;
  std::error_code error;
  if (fs::exists(root, error) && !readNames(root, "", names, subdirs)) return false;
  for (const std::string& name : names) addEntry(listing, name);
  listing.names += static_cast<unsigned>(names.size());
  for (const std::string& sub : subdirs)
    if (!listSubdirectory(listing, root, sub)) return false;
  return true;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeIfChanged(const fs::path& path, const std::string& text) {
  std::error_code error;
  if (fs::exists(path, error) && readFile(path) == text) return true;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::cerr << "make_installed_list: cannot write " << temporary << "\n";
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    std::cerr << "make_installed_list: cannot replace " << path << ": " << error.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_installed_list PROGRAM_FOLDER OUTPUT_SOURCE OWN_NAME [NAME...]\n";
    return 2;
  }
  Listing listing;
  if (!listFolder(listing, argv[1], std::set<std::string>(argv + 3, argv + argc))) return 1;

  std::ostringstream source;
  source << "// Generated at build time from the program folder; do not edit.\n"
         << "// " << listing.names << " names in " << listing.directories << " subdirectories.\n"
         << "#include \"uninstall/installed_entries.h\"\n\n"
         << "const char* const installedEntries[] = {\n"
         << listing.text.str() << "  nullptr,\n};\n";
  return writeIfChanged(argv[2], source.str()) ? 0 : 1;
}
