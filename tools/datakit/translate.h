// Kit writer for translation files: KVT text with one section per key and
// its English value ("english/translate/*.kvt").
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using KitTranslations = std::vector<std::pair<std::string, std::string>>;  // key, English, in file order

// crlf: end lines with "\r\n" as the game's own files do.
std::string Kit_TranslationText(const KitTranslations &entries, bool crlf = true);
std::vector<uint8_t> Kit_WriteTranslations(const KitTranslations &entries, bool crlf = true);
