#include "game/sound/manager/sound_bank_reader.h"

#include <cstring>
#include <string_view>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

enum Phase : uint32_t { kHeader = 0, kDefinitions = 1, kItems = 2 };

SoundBankReader& R(uint32_t reader) { return GuestRef<SoundBankReader>(reader); }

void Close(SoundBankReader& r) {
  if (r.file != kSoundNoFile) SoundFileClose(r.file);
  r.file = kSoundNoFile;
}

// Frees what the read made of the bank so far (the definition table stays, as unloads keep it).
void DropPartial(SoundBankReader& r) {
  if (r.bank == 0) return;
  SoundBank& b = GuestRef<SoundBank>(r.bank);
  SoundHeapFree(b.header);
  b.header = 0;
  SoundHeapFree(b.items);
  b.items = 0;
}

void Fail(SoundBankReader& r, const char* why) {
  const char* name = r.bank != 0 ? GuestRef<SoundBank>(r.bank).name : "";
  ORVIX_LOG_WARN(orvix::log::core(), "sound bank {}: {}", std::string_view(name, strnlen(name, 4)), why);
  Close(r);
  DropPartial(r);
  r.state = kSoundReaderFailed;
}

// A block of at least size bytes at slot, reusing the one there when it is large enough.
bool Ensure(be<uint32_t>& slot, uint32_t size) {
  if (slot != 0 && SoundHeapBlockSize(slot) >= size) return true;
  SoundHeapFree(slot);
  slot = size == 0 ? 0 : SoundHeapAlloc(size);
  return size == 0 || slot != 0;
}

// Reads the next chunk of a table of total bytes into block; true when the table is complete.
bool ReadChunk(SoundBankReader& r, uint32_t block, uint32_t total, bool& failed) {
  const uint32_t left = total - r.done_bytes;
  const uint32_t chunk = left < kSoundBankReadChunk ? left : kSoundBankReadChunk;
  if (chunk != 0 && SoundFileRead(r.file, chunk, block + r.done_bytes) != chunk) {
    failed = true;
    return false;
  }
  r.done_bytes = r.done_bytes + chunk;
  return r.done_bytes == total;
}

}  // namespace

void SoundBankLoaderCreate(uint32_t reader) {
  SoundMemFill(reader, 0, sizeof(SoundBankReader));
  R(reader).file = kSoundNoFile;
}

void SoundBankReaderDestroy(uint32_t reader) {
  SoundBankReader& r = R(reader);
  if (r.state == kSoundReaderBusy) Fail(r, "its read ended with the reader");
  Close(r);
  r.bank = 0;
}

void SoundStreamRequestStart(uint32_t reader, uint32_t bank) {
  SoundBankReader& r = R(reader);
  Close(r);
  r.bank = bank;
  r.phase = kHeader;
  r.done_bytes = 0;
  r.state = kSoundReaderBusy;
  // The path: the data directory, the bank name and the extension, bounded by the directory's size.
  const uint32_t path = SoundHeapAlloc(kSoundDataDirectoryBytes);
  if (path == 0) return Fail(r, "no room for its path");
  SoundStringCopyChecked(path, g_sound_data_directory.address(), kSoundDataDirectoryBytes);
  uint32_t at = path + orvix::console::GuestStrlen(path);
  const auto append = [&](const char* text, uint32_t max) {
    for (uint32_t i = 0; i < max && text[i] != 0 && at < path + kSoundDataDirectoryBytes - 1; ++i) {
      GuestRef<char>(at++) = text[i];
    }
  };
  char name[5] = {};
  for (uint32_t i = 0; i < 4; ++i) name[i] = GuestRef<SoundBank>(bank).name[i];
  append(name, 4);
  append(kSoundBankExtension, sizeof(kSoundBankExtension));
  GuestRef<char>(at) = 0;
  r.file = SoundFileOpen(path);
  SoundHeapFree(path);
  if (r.file == kSoundNoFile) return Fail(r, "its file cannot be opened");
  const uint32_t end = SoundFileSeek(r.file, 0, 2);
  if (end == 0xFFFFFFFF || SoundFileSeek(r.file, 0, 0) != 0) return Fail(r, "its file cannot be sized");
  r.file_size = end;
}

void SoundBankLoaderStep(uint32_t reader) {
  SoundBankReader& r = R(reader);
  if (r.state != kSoundReaderBusy || r.bank == 0) return;
  SoundBank& b = GuestRef<SoundBank>(r.bank);
  bool failed = false;
  switch (r.phase) {
    case kHeader: {
      if (!Ensure(b.header, sizeof(SoundBankFileHeader))) return Fail(r, "no room for its header");
      if (r.file_size < sizeof(SoundBankFileHeader) ||
          SoundFileRead(r.file, sizeof(SoundBankFileHeader), b.header) != sizeof(SoundBankFileHeader)) {
        return Fail(r, "its header is short");
      }
      const SoundBankFileHeader h = GuestRef<SoundBankFileHeader>(b.header);
      const uint32_t version = SoundHeapAlloc(12);
      if (version == 0) return Fail(r, "no room to check its version");
      SoundVersionGet(version, version + 4, version + 8);
      const uint32_t engine = (uint32_t(GuestRef<be<int32_t>>(version)) << 16) + uint32_t(GuestRef<be<int32_t>>(version + 4));
      SoundHeapFree(version);
      if (h.magic != kSoundBankMagic) return Fail(r, "it is not a bank file");
      if (h.version != engine) return Fail(r, "its version is not the engine's");
      // Both tables must lie inside the file before anything is allocated for them.
      const uint64_t need = uint64_t(h.definition_count) * kSoundDefinitionBytes +
                            uint64_t(h.item_count) * kSoundBankItemBytes + sizeof(SoundBankFileHeader);
      if (need > r.file_size) return Fail(r, "its tables run past the end of its file");
      if (!Ensure(b.definitions, h.definition_count * kSoundDefinitionBytes) ||
          !Ensure(b.items, h.item_count * kSoundBankItemBytes)) {
        return Fail(r, "no room for its tables");
      }
      r.phase = kDefinitions;
      r.done_bytes = 0;
      return;
    }
    case kDefinitions: {
      const SoundBankFileHeader& h = GuestRef<SoundBankFileHeader>(b.header);
      if (ReadChunk(r, b.definitions, h.definition_count * kSoundDefinitionBytes, failed)) {
        r.phase = kItems;
        r.done_bytes = 0;
      }
      if (failed) Fail(r, "a definition read came up short");
      return;
    }
    case kItems: {
      const SoundBankFileHeader& h = GuestRef<SoundBankFileHeader>(b.header);
      if (ReadChunk(r, b.items, h.item_count * kSoundBankItemBytes, failed)) {
        Close(r);
        r.state = kSoundReaderDone;
      }
      if (failed) Fail(r, "an item read came up short");
      return;
    }
    default:
      return Fail(r, "its reader lost its place");
  }
}

uint32_t SoundStreamRequestPoll(uint32_t reader) {
  SoundBankReader& r = R(reader);
  const uint32_t state = r.state;
  if (state == kSoundReaderFailed || state == kSoundReaderDone) {
    r.state = kSoundReaderIdle;
    r.bank = 0;
  }
  return state;
}

uint32_t SoundStreamRequestSource(uint32_t reader) { return R(reader).bank; }

void SoundStreamRequestMarkIdle(uint32_t reader) {
  SoundBankReader& r = R(reader);
  if (r.state == kSoundReaderBusy) Fail(r, "its read was aborted");
}

void SoundBankUnloaderCreate(uint32_t unloader) {
  SoundMemFill(unloader, 0, sizeof(SoundBankUnloader));
  GuestRef<SoundBankUnloader>(unloader).done = 1;
}

void SoundBankUnloaderStart(uint32_t unloader, uint32_t bank) {
  SoundBankUnloader& u = GuestRef<SoundBankUnloader>(unloader);
  u.bank = bank;
  u.done = 0;
  u.state = 0;
}

void SoundBankUnloaderStep(uint32_t unloader) {
  SoundBankUnloader& u = GuestRef<SoundBankUnloader>(unloader);
  if (u.done != 0 || u.state == kSoundUnloaderFinished) return;
  if (u.bank != 0) {
    SoundBank& b = GuestRef<SoundBank>(u.bank);
    b.loaded = 0;
    SoundHeapFree(b.header);
    b.header = 0;
    SoundHeapFree(b.items);
    b.items = 0;
  }
  u.state = kSoundUnloaderFinished;
}

uint32_t SoundBankUnloaderPoll(uint32_t unloader) {
  SoundBankUnloader& u = GuestRef<SoundBankUnloader>(unloader);
  if (u.done != 0) return 0;
  if (u.state != kSoundUnloaderFinished) return 1;
  u.done = 1;
  return 2;
}

}  // namespace tarn::sound
