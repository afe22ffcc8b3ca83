#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "content/tile_catalogue.h"

// The six section documents (0 home, 1 movies, 2 music, 3 games, 4 apps,
// 5 tv), built from the templates "UI/home.json" ... of the data folder with
// the section's tiles put in place of the marker "**TILES**". Empty until
// first built.
std::string sectionDocument(int index);
// While the user tile file cannot be read, every document is this error
// document instead: no tiles, and the reason ("error") for the interface.
std::string sectionErrorDocument(std::string_view reason);
// Makes the next sectionDocument rebuild all six.
void invalidateSectionDocuments();

inline constexpr std::size_t kMaxSectionDocument = 131071;
inline constexpr std::size_t kMaxSectionTemplate = 65535;

// Template file of each document, relative to the data folder.
extern const char* const kSectionTemplateNames[kSectionCount];

// The title as it stands in a document: it ends before its first control
// byte and is escaped as a JSON string; other bytes (UTF-8, or whatever the
// vendor's titles hold) stay as they come.
std::string escapeTitle(std::string_view title);

// The JSON object of the tile at INDEX of its section. Local media paths are
// registered and show as their media id; every other value is escaped as a
// JSON string.
std::string tileObjectText(const TileRecord& tile, int index);

// TEMPLATE with the tiles' objects, comma-separated, in place of the first
// "**TILES**"; a template without the marker stays as it is. Objects that
// would take the document past 131,071 bytes are left out.
std::string buildSectionDocument(std::string_view templateText,
                                 const std::vector<TileRecord>& tiles);
