#include "game/sound/manager/sound_companion_file.h"

#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_companion_map.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kSeekStart = 0;
constexpr uint32_t kSeekEnd = 2;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
constexpr uint32_t kPathShown = 256;

std::string HostText(uint32_t text) {
  std::string s;
  for (uint32_t i = 0; text != 0 && i < kPathShown; ++i) {
    const char c = GuestRef<char>(text + i);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void ReportUnopened(const char* why, uint32_t path) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound companion file {}: {}", HostText(path), why);
  SoundSlotFlagSettle(kSoundCompanionOpenReport);
}

// The directory's first D bytes in a heap block, or 0. D must hold the header and lie inside
// the file, whose length is end.
uint32_t DirectoryRead(uint32_t file, uint32_t end, uint32_t& size) {
  if (SoundFileSeek(file, 0, kSeekStart) != 0) return 0;
  uint32_t block = SoundHeapAlloc(sizeof(SoundCompanionFileHeader));
  if (block == 0) return 0;
  if (SoundFileRead(file, sizeof(SoundCompanionFileHeader), block) != sizeof(SoundCompanionFileHeader)) {
    SoundHeapFree(block);
    return 0;
  }
  size = GuestRef<SoundCompanionFileHeader>(block).directory_size;
  if (size < sizeof(SoundCompanionFileHeader) || size > end) {
    SoundHeapFree(block);
    return 0;
  }
  block = SoundHeapRealloc(block, size);
  if (block == 0) return 0;
  if (SoundFileSeek(file, 0, kSeekStart) != 0 || SoundFileRead(file, size, block) != size) {
    SoundHeapFree(block);
    return 0;
  }
  return block;
}

// The tail of the entry named name, or 0. Every entry is walked inside the directory's size
// bytes; a name that does not fit the compare buffer matches nothing.
uint32_t EntryFind(uint32_t directory, uint32_t size, uint32_t name, uint32_t buffer) {
  const uint32_t n = GuestRef<SoundCompanionFileHeader>(directory).entry_count;
  constexpr uint32_t kFixed = sizeof(SoundCompanionEntryHead) + sizeof(SoundCompanionEntryTail);
  uint32_t at = sizeof(SoundCompanionFileHeader);
  for (uint32_t i = 0; i < n; ++i) {
    if (size - at < kFixed) return 0;
    const uint32_t length = GuestRef<SoundCompanionEntryHead>(directory + at).name_length;
    if (length > size - at - kFixed) return 0;
    const uint32_t text = directory + at + sizeof(SoundCompanionEntryHead);
    const uint32_t tail = text + length;
    if (length < kSoundCompanionNameBytes) {
      SoundMemCopy(buffer, text, length);
      GuestRef<char>(buffer + length) = 0;
      if (SoundStrCmpNoCase(buffer, name) == 0) return tail;
    }
    at += kFixed + length;
  }
  return 0;
}

using PairStep = uint32_t (*)(uint32_t map, uint32_t record);

uint32_t InsertPair(uint32_t map, uint32_t record) {
  return SoundCompanionMapInsert(map, record, SoundCompanionMapRootSlot(map));
}

uint32_t RemovePair(uint32_t map, uint32_t record) {
  SoundCompanionMapRemove(map, record, SoundCompanionMapRootSlot(map));
  return 1;
}

// Opens the file, reads the section and hands each record, in file order, to step as a
// node-shaped {value, key} record. 0 when the section could not be read or a step failed.
uint32_t SectionApply(uint32_t map, uint32_t name, uint32_t path, PairStep step, const char* detach_why) {
  bridge::GuestStackFrame frame;
  const auto file = frame.Local<be<uint32_t>>();
  const auto count = frame.Local<be<uint32_t>>();
  const auto table = frame.Local<be<uint32_t>>();
  const auto pair = frame.Local<SoundCompanionNode>();
  if (SoundCompanionFileOpen(map, path, file.address()) == 0) {
    if (detach_why != nullptr) ReportUnopened(detach_why, path);
    return 0;
  }
  if (SoundCompanionSectionRead(map, *file, name, count.address(), table.address()) == 0) {
    SoundFileClose(*file);
    return 0;
  }
  uint32_t result = 1;
  const uint32_t records = *table;
  for (uint32_t i = 0, r = *count; i < r; ++i) {
    const SoundCompanionRecord& record = GuestRef<SoundCompanionRecord>(records + i * sizeof(SoundCompanionRecord));
    pair->value = uint32_t(record.value);
    pair->key = uint32_t(record.key);
    if (step(map, pair.address()) == 0) result = 0;
  }
  if (records != 0) SoundHeapFree(records);
  SoundFileClose(*file);
  return result;
}

}  // namespace

uint32_t SoundCompanionFileOpen(uint32_t /*map*/, uint32_t path, uint32_t handle) {
  be<uint32_t>& h = GuestRef<be<uint32_t>>(handle);
  h = kSoundNoFile;
  h = SoundFileOpen(path);
  if (h == kSoundNoFile) {
    ReportUnopened("it cannot be opened", path);
    return 0;
  }
  return 1;
}

uint32_t SoundCompanionSectionRead(uint32_t /*map*/, uint32_t file, uint32_t name, uint32_t count, uint32_t table) {
  // The file's length bounds the directory and the section before anything is allocated for them.
  if (SoundFileSeek(file, 0, kSeekStart) != 0) return 0;
  const uint32_t end = SoundFileSeek(file, 0, kSeekEnd);
  if (end == kNoPosition) return 0;
  uint32_t size = 0;
  const uint32_t directory = DirectoryRead(file, end, size);
  if (directory == 0) return 0;
  uint32_t offset = 0;
  bool found = false;
  {
    bridge::GuestStackFrame frame;
    const uint32_t buffer = frame.Allocate(kSoundCompanionNameBytes);
    if (const uint32_t tail = EntryFind(directory, size, name, buffer); tail != 0) {
      const SoundCompanionEntryTail& t = GuestRef<SoundCompanionEntryTail>(tail);
      offset = t.section_offset;
      GuestRef<be<uint32_t>>(count) = uint32_t(t.record_count);
      found = true;
    }
  }
  SoundHeapFree(directory);
  if (!found) return 0;
  const uint32_t r = GuestRef<be<uint32_t>>(count);
  // Records past the file's end would only come back short; refusing them first keeps R × 8 from
  // wrapping and the table from being allocated for nothing.
  if (offset > end || r > (end - offset) / sizeof(SoundCompanionRecord)) return 0;
  if (SoundFileSeek(file, int32_t(offset), kSeekStart) != offset) return 0;
  be<uint32_t>& out = GuestRef<be<uint32_t>>(table);
  if (r == 0) {
    out = 0;
    return 1;
  }
  const uint32_t bytes = r * uint32_t(sizeof(SoundCompanionRecord));
  const uint32_t records = SoundHeapAlloc(bytes);
  out = records;
  if (records == 0) return 0;
  if (SoundFileRead(file, bytes, records) != bytes) {
    SoundHeapFree(records);
    out = 0;
    return 0;
  }
  return 1;
}

uint32_t SoundCompanionMapAttach(uint32_t map, uint32_t name, uint32_t path) {
  return SectionApply(map, name, path, InsertPair, nullptr);
}

uint32_t SoundCompanionMapDetach(uint32_t map, uint32_t name, uint32_t path) {
  return SectionApply(map, name, path, RemovePair, "its bank's keys cannot be detached");
}

}  // namespace tarn::sound
