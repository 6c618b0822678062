// The sample disc's table files of texts: one a language the title looks for at its start
// ("Text/<language>.lsbl", game:\Text\ on the disc), each the page's texts under their keys. The
// sample has no translations: every language's file holds the English texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tools {

// The keys: the caption's text, then the menu's labels from the top.
inline constexpr uint16_t kSampleCaptionTextKey = 1;
inline constexpr uint16_t kSampleFirstLabelTextKey = 2;

struct SampleTextFile {
  std::string path;  // in the disc's tree
  std::vector<uint8_t> bytes;
};
std::vector<SampleTextFile> SampleTextFiles();

}  // namespace tarn::tools
