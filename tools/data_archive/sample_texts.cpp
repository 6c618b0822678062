/*
 * Builds one table from the caption and menu labels and gives its bytes to every language's file.
 */
#include "tools/data_archive/sample_texts.h"

#include "game/core/locale.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/lsbl_table/lsbl_table_writer.h"

namespace tarn::tools {

namespace {

std::u16string Wide(const char* ascii) {
  std::u16string s;
  // Going through uint8_t keeps a byte above 127 from sign-extending: 0xE9 becomes 0x00E9.
  for (const char* c = ascii; *c != '\0'; ++c) s.push_back(char16_t(uint8_t(*c)));
  return s;
}

}  // namespace

std::vector<SampleTextFile> SampleTextFiles() {
  LsblTableWriter table;
  table.Add(kSampleCaptionTextKey, Wide(kSampleHudText));
  uint16_t key = kSampleFirstLabelTextKey;
  // Keys follow row order, PLAY 2 to NAME 6, so reordering the rows renumbers their texts.
  for (const SampleMenuRow& row : SampleMenuRows()) table.Add(key++, Wide(row.label));
  const std::vector<uint8_t> bytes = table.Build();
  std::vector<SampleTextFile> files;
  // Languages count from 1, the last included.
  for (uint32_t language = 1; language <= core::kLanguageCount; ++language) {
    files.push_back({std::string("Text/") + core::kLanguageNames[language] + core::kLocaleFileEnding, bytes});
  }
  return files;
}

}  // namespace tarn::tools
