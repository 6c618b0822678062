/*
 * Loads the input as a data-file index image, looks names up through the path functions and checks
 * that the engine heap returns to its baseline. Whole reads the image's layout on its own, apart
 * from the engine, and a load that succeeded is judged against it. The index is set up before the
 * baseline is read, and the record lists and the subdirectory text are given back before the final
 * count.
 */
#include "tests/game/sound/fuzz/sound_file_index_input.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace tarn::test {
namespace {

uint32_t GuestBytes(const uint8_t* data, size_t size) {
  // One byte more than asked keeps an empty image at a real address. That byte is not written, so
  // callers that need a terminator count it in size.
  const uint32_t at = orvix::console::GuestMalloc(uint32_t(size + 1));
  if (at != 0 && size != 0) std::memcpy(orvix::memory::Memory::active()->At<uint8_t>(at), data, size);
  return at;
}

uint32_t GuestText(const std::string& text) {
  return GuestBytes(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

// The image holds a count and its entries for every bucket.
bool Whole(const uint8_t* data, size_t size) {
  // The smallest whole image is 256 zero counts, 1024 bytes; bytes after the last bucket are
  // accepted.
  size_t at = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    if (size - at < 4) return false;
    const uint64_t count = uint64_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                           data[at + 3];
    at += 4;
    // The product is 64-bit, as in 32 bits a count of 0x80000000 times an even record size would
    // wrap to 0 and pass. The test also keeps at from going beyond size, so size - at cannot wrap.
    if (count * sound::kSoundRecordBytes > size - at) return false;
    at += size_t(count) * sound::kSoundRecordBytes;
  }
  return true;
}

void LookUp(uint32_t name, uint32_t path) {
  sound::SoundFileLocationKind(name);
  sound::SoundBuildFilePath(name, path, sound::kSoundPathBytes);
}

}  // namespace

std::string SoundFileIndexInputRun(const uint8_t* data, size_t size) {
  if (size > kSoundFileIndexInputLimit) return {};
  orvix::test::GameFolder folder;
  GuestProgram program("sound_file_index_fuzz", GuestProgram::kDefaultStackSize, GuestProgram::Kernel::kStarted);
  folder.Write("sound/de/bank.bnk", std::vector<uint8_t>{1});
  *sound::g_sound_heap_bytes = 0;
  sound::SoundLocksCreate();
  sound::SoundUnlockB();
  sound::SoundUnlockA();
  sound::SoundDirectorySet(GuestText("game:\\sound\\"));
  sound::SoundFileIndexInit();
  const uint32_t baseline = *sound::g_sound_heap_bytes;
  // Comes after the baseline, so engine heap taken for the language has to be given back before
  // the final count.
  sound::SoundEngineLanguageSet(GuestText("de"));
  const uint32_t path = orvix::console::GuestMalloc(sound::kSoundPathBytes);
  const uint32_t source = orvix::console::GuestMalloc(8);
  const uint32_t image = GuestBytes(data, size);
  std::string failure;
  if (path == 0 || source == 0 || image == 0) return "no guest memory";
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  *memory.At<orvix::be<uint32_t>>(source) = 1;
  *memory.At<orvix::be<uint32_t>>(source + 4) = image;
  sound::SoundFileIndexLoad(source, uint32_t(size));
  const bool loaded = sound::g_sound_file_index->loaded != 0;
  // This goes one way only: a whole image that the load refuses is not reported.
  if (loaded && !Whole(data, size)) failure = "an image short of its buckets was loaded";
  for (const char* name : {"bank.bnk", "BANK.BNK", "", "a", "\xC3\xA9t\xC3\xA9"}) LookUp(GuestText(name), path);
  // The names the image lists: its first entries, unterminated ones among them.
  for (size_t at = 4; at + sound::kSoundRecordBytes <= size && at < 4 + 8 * sound::kSoundRecordBytes;
       at += sound::kSoundRecordBytes) {
    // Records are taken from byte 4, behind the first bucket's count, whatever that count says.
    // The zero added below ends a name that fills its field.
    std::vector<uint8_t> name(data + at, data + at + sound::kSoundFileIndexNameBytes);
    name.push_back(0);
    LookUp(GuestBytes(name.data(), name.size()), path);
  }
  sound::SoundRecordListsShutdown();
  sound::SoundHeapFree(sound::g_sound_data_subdirectory->text);
  *sound::g_sound_data_subdirectory = sound::SoundString{0, 0};
  const uint32_t left = *sound::g_sound_heap_bytes;
  sound::SoundLocksDestroy();
  if (failure.empty() && left != baseline) {
    // The signed difference lets a run that freed too much show as negative: 100 bytes left
    // against a baseline of 120 print -20.
    failure = "the engine heap holds " + std::to_string(int64_t(left) - int64_t(baseline)) + " bytes more after the run";
  }
  return failure;
}

}  // namespace tarn::test
