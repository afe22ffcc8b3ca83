#pragma once
#include <string>

// The six section documents (0 home, 1 movies, 2 music, 3 games, 4 apps,
// 5 tv); empty when the document does not exist.
std::string sectionDocument(int index);
void invalidateSectionDocuments();
