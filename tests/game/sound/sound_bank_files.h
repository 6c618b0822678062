// Where the bank tests, fuzz inputs and bench keep their bank files: in the data directory. The
// path search looks there only once an index is loaded, so an index that lists no name is loaded
// with it and every name counts as unlisted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/byte_order.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::test {

inline void SoundBankFilesIn(const std::string& directory) {
  for (uint32_t i = 0; i <= directory.size() && i < sound::kSoundDataDirectoryBytes; ++i) {
    (*sound::g_sound_data_directory)[i] = directory.c_str()[i];
  }
  sound::SoundFileIndexInit();
  const std::vector<uint8_t> image = tools::WriteSoundFileIndex({});
  const uint32_t source = orvix::console::GuestMalloc(uint32_t(8 + image.size()));
  if (source == 0) return;
  core::GuestRef<orvix::be<uint32_t>>(source) = 1;
  core::GuestRef<orvix::be<uint32_t>>(source + 4) = source + 8;
  for (uint32_t i = 0; i < image.size(); ++i) core::GuestRef<uint8_t>(source + 8 + i) = image[i];
  sound::SoundFileIndexLoad(source, uint32_t(image.size()));
  orvix::console::GuestFree(source);
}

}  // namespace tarn::test
