/*
 * Loads a sound data file under mutex A and configures the engine from it, and keeps the directory
 * such files are looked up in. A load extends the name, resolves it to a path, reads the header
 * and data block into heap memory, checks them, turns offsets into guest addresses and calls the
 * configuration. The order matters: the range checks work on offsets from the block's start, so
 * they must precede relocation. Temporary memory and the file handle belong to one holder object
 * that outlives each early return.
 */
#include "game/sound/core/sound_data_file.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kPathReport = 12;
constexpr uint32_t kDirectoryReport = 47;
// Large enough for both uses: a 36-character name with its terminator, and a 32-character name
// with the 5 extension bytes, each take 37.
constexpr uint32_t kLocalNameBytes = 48;

SoundDataHeader& H(uint32_t header) { return GuestRef<SoundDataHeader>(header); }

// The range [offset, offset + count × size) lies inside the block.
bool Inside(uint32_t offset, uint32_t count, uint32_t size, uint32_t block_size) {
  // The product is taken in 64 bits because a file can hold a huge count: 0x40000000 entries of 4
  // bytes would wrap to 0 in 32 bits and pass.
  const uint64_t bytes = uint64_t(count) * size;
  // The first test keeps the subtraction from wrapping. At offset 100 in a block of 120 there are
  // 20 bytes left, so two 8-byte entries fit and three do not.
  return offset <= block_size && bytes <= block_size - offset;
}

bool Refuse(const char* field) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound data file: {} leaves the data block", field);
  return false;
}

// Every table, group, element, pair and record list of the header (offsets not yet relocated)
// lies inside the data block; else false, logged with the field.
bool RangesFit(uint32_t header, uint32_t block, uint32_t block_size) {
  const SoundDataHeader& h = H(header);
  static const char* const kTables[] = {"table 1", "table 2", "table 3", "table 4"};
  for (uint32_t n = 0; n < kSoundManagerTableCount; ++n) {
    const SoundTablePair& t = h.tables[n];
    // An empty table's offset is not checked, since Relocated turns it into 0 whatever it holds.
    if (t.count != 0 && !Inside(t.offset, t.count, kSoundTableElementBytes[n], block_size)) return Refuse(kTables[n]);
  }
  if (h.groups.count != 0) {
    if (int32_t(h.groups.count) < 0 || !Inside(h.groups.offset, h.groups.count, sizeof(SoundGroup), block_size)) {
      return Refuse("the group table");
    }
    for (uint32_t i = 0; i < h.groups.count; ++i) {
      // Reading the group is possible because the whole table was checked just above. Without a
      // data block the size is 0, so a non-empty table has already been refused.
      const SoundGroup& g = GuestRef<SoundGroup>(block + h.groups.offset + i * uint32_t(sizeof(SoundGroup)));
      if (g.count != 0 && (int32_t(g.count) < 0 ||
                           !Inside(g.elements, uint32_t(int32_t(g.count)), sizeof(SoundGroupElement), block_size))) {
        return Refuse("a group's elements");
      }
    }
  }
  // Other pair counts are left unchecked here and unrelocated in SoundDataHeaderRelocate; the two
  // tests must stay in step.
  if (h.pair_count == 2) {
    for (const SoundTablePair& p : h.pairs) {
      if (p.count != 0 && !Inside(p.offset, p.count, kSoundDataPairBytes, block_size)) return Refuse("the pair list");
    }
  }
  if (h.record_lists_present != 0) {
    if (block == 0) return Refuse("the record lists (there is no data block)");
    uint32_t at = h.record_lists;
    for (uint32_t i = 0; i < kSoundRecordListCount; ++i) {
      // The count word is checked before it is read, then the records it announces before they are
      // stepped over.
      if (!Inside(at, 1, 4, block_size)) return Refuse("the record lists");
      const uint32_t count = GuestRef<be<uint32_t>>(block + at);
      at += 4;
      if (!Inside(at, count, kSoundRecordBytes, block_size)) return Refuse("the record lists");
      // A list of 2 records moves at by 4 + 88 = 92 bytes in all, an empty one by 4. The check
      // above keeps this sum within the block, so it cannot wrap.
      at += count * kSoundRecordBytes;
    }
  }
  return true;
}

// With the block at 0x1000, offset 0x40 becomes 0x1040 for a count of 3, and 0 for a count of 0.
uint32_t Relocated(uint32_t block, uint32_t offset, uint32_t count) {
  return count != 0 && block != 0 ? block + offset : 0;
}

// What the load holds, freed on every way out.
struct Held {
  uint32_t file = kSoundNoFile, header = 0, block = 0, local = 0, path = 0;
  ~Held() {
    // Load puts kSoundNoFile back once it has closed the file itself, which keeps the handle from
    // being closed twice.
    if (file != kSoundNoFile) SoundFileClose(file);
    SoundHeapFree(header);
    SoundHeapFree(block);
    SoundHeapFree(local);
    SoundHeapFree(path);
  }
};

uint32_t Load(uint32_t name, Held& held) {
  const auto fail = [](const char* why) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound data file: {}", why);
    SoundSlotFlagSettle(kSoundReportRequest);
    return 0u;
  };
  const uint32_t length = orvix::console::GuestStrlen(name);
  if (length > kSoundBaseNameMax) return fail("its name is longer than 36 characters");
  // Up to 36 characters and the terminator fill the 37-byte global exactly. It is stored before
  // the extension is added, so it holds the bare name; SoundDataFileNameExtend later accepts at
  // most 32 characters.
  orvix::console::GuestStrncpy(g_sound_data_base_name.address(), name, length + 1);
  held.local = SoundHeapAlloc(kLocalNameBytes);
  held.path = SoundHeapAlloc(kSoundPathBytes);
  if (held.local == 0 || held.path == 0) return fail("no room for its name");
  orvix::console::GuestStrncpy(held.local, name, length + 1);
  // The extension step settles the report itself, so this returns directly and not through fail,
  // which would settle it again.
  if (SoundDataFileNameExtend(held.local) == 0) return 0;
  SoundDataPathResolve(held.local, held.path, kSoundPathBytes);
  held.file = SoundFileOpen(held.path);
  if (held.file == kSoundNoFile) return fail("it cannot be opened");
  // Seeking to the end yields the size; the second seek rewinds, because the header is read from
  // the start of the file.
  const uint32_t file_size = SoundFileSeek(held.file, 0, 2);
  if (file_size == 0xFFFFFFFF || SoundFileSeek(held.file, 0, 0) != 0) return fail("it cannot be sized");
  held.header = SoundHeapAlloc(sizeof(SoundDataHeader));
  if (held.header == 0) return fail("no room for its header");
  if (SoundFileRead(held.file, sizeof(SoundDataHeader), held.header) != sizeof(SoundDataHeader)) {
    return fail("its header is short");
  }
  const SoundDataHeader& h = H(held.header);
  const uint32_t offset = h.block_offset, size = h.block_size;
  if (SoundFileSeek(held.file, int32_t(offset), 0) != offset) return fail("its data block cannot be reached");
  // The block is allocated only once the file is known to hold it.
  if (!Inside(offset, size, 1, file_size)) return fail("its data block runs past the end of the file");
  // A size of 0 is accepted and leaves held.block at 0, which the range checks and the relocation
  // both allow for.
  if (size != 0) {
    held.block = SoundHeapAlloc(size);
    if (held.block == 0) return fail("no room for its data block");
    if (SoundFileRead(held.file, size, held.block) != size) return fail("its data block is short");
  }
  SoundFileClose(held.file);
  held.file = kSoundNoFile;
  bool terminated = false;
  // The name is printed as a C string below, so its terminator must lie within its 128 bytes.
  for (uint32_t i = 0; i < kSoundModeNameBytes && !terminated; ++i) terminated = h.mode_name[i] == 0;
  if (!terminated) return fail("its mode name does not end before offset 136");
  if (SoundDataHeaderCheck(held.header) == 0) return 0;
  if (!RangesFit(held.header, held.block, size)) return fail("a range of its header is refused");
  // The index image runs to the block's end at most (the ranges check placed its start inside).
  const uint32_t index_bytes = h.record_lists_present != 0 ? size - h.record_lists : 0;
  // Relocation replaces h.record_lists with a guest address, so index_bytes had to be worked out
  // first: lists at 600 in a block of 1000 give 400 bytes.
  if (int32_t(SoundDataHeaderRelocate(held.header, held.block)) < 0) return 0;
  if (int32_t(SoundEngineConfigure(held.header, index_bytes)) < 0) return 0;
  ORVIX_LOG_INFO(orvix::log::core(), "sound data file {}: configured in the {} mode, {} groups",
                 static_cast<const char*>(*g_sound_data_base_name), static_cast<const char*>(h.mode_name),
                 uint32_t(h.groups.count));
  // Held frees the header and the block after a success too, so no address into them may be kept
  // beyond this call.
  return 1;
}

}  // namespace

uint32_t SoundDataFileLoad(uint32_t name) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const bool configured_before = *g_sound_initialised != 0;
  // Declared after the lock, so it is destroyed first and its memory goes back to the heap while
  // mutex A is still held.
  Held held;
  const uint32_t loaded = Load(name, held);
  // A load that fails against a configured engine leaves its running mode marked initialised.
  if (loaded == 0 && !configured_before) *g_sound_initialised = 0;
  return loaded;
}

uint32_t SoundDataDirectoryGet(uint32_t destination, uint32_t capacity) {
  if (destination == 0) {
    SoundSlotFlagSettle(kSoundReportRequest);
    return 0;
  }
  SoundLockAScope lock;
  if (!lock) return 0;
  SoundStringCopyChecked(destination, g_sound_data_directory.address(), capacity);
  return 1;
}

void SoundDirectorySet(uint32_t text) {
  if (text == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound data directory: no path; the directory is kept");
    SoundSlotFlagSettle(kDirectoryReport);
    return;
  }
  const uint32_t length = orvix::console::GuestStrlen(text);
  // A length of UINT32_MAX would make length + 1 wrap to 0, so it is treated as a failed
  // allocation.
  const uint32_t copy = length == UINT32_MAX ? 0 : SoundHeapAlloc(length + 1);
  if (copy == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound data directory: no room for its copy; the directory is kept");
    SoundSlotFlagSettle(kDirectoryReport);
    return;
  }
  SoundMemCopy(copy, text, length + 1);
  const char separator = char(SoundPathSeparator());
  for (uint32_t i = 0; i < length; ++i) {
    char& c = GuestRef<char>(copy + i);
    if (c == '/' || c == '\\') c = separator;
  }
  // Tested after the slashes are converted, so a path ending in either slash passes. The length
  // test lets an empty path through and keeps the index from going below the copy.
  if (length > 0 && GuestRef<char>(copy + length - 1) != separator) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound data directory: the path does not end in a separator; it is kept");
    SoundSlotFlagSettle(kDirectoryReport);
    SoundHeapFree(copy);
    return;
  }
  {
    // The mutex covers just the final store; if it cannot be had, the directory stays as it was
    // and the copy is still freed.
    SoundLockAScope lock;
    if (lock) SoundStringCopyChecked(g_sound_data_directory.address(), copy, kSoundDataDirectoryBytes);
  }
  SoundHeapFree(copy);
}

uint32_t SoundDataFileNameExtend(uint32_t name) {
  const uint32_t length = orvix::console::GuestStrlen(name);
  if (length > kSoundExtendableNameMax) {
    SoundSlotFlagSettle(kSoundReportRequest);
    return 0;
  }
  // The loop writes 5 bytes, terminator included, so the buffer needs length + 5. For a
  // 4-character name they land at 4 to 8, and the platform digit goes over the one at 7.
  for (uint32_t i = 0; i < sizeof(kSoundDataExtension); ++i) GuestRef<char>(name + length + i) = kSoundDataExtension[i];
  SoundPlatformDigit(name + length + 3);
  return 1;
}

void SoundDataPathResolve(uint32_t name, uint32_t destination, uint32_t capacity) {
  if (capacity == 0) return;
  SoundMemFill(destination, 0, capacity);
  const uint32_t full = SoundHeapAlloc(kSoundPathBytes);
  uint32_t source = name;
  if (full != 0) {
    SoundMemFill(full, 0, kSoundPathBytes);
    SoundStringCopyChecked(full, g_sound_data_directory.address(), kSoundPathBytes - 1);
    const uint32_t used = orvix::console::GuestStrlen(full);
    // Leaves the last byte alone: with 200 characters of directory, at most 55 of the name are
    // copied. The zero fill then supplies the terminator, which SoundMemCopy does not add when the
    // name is cut.
    const uint32_t room = kSoundPathBytes - 1 - used;
    const uint32_t length = orvix::console::GuestStrlen(name);
    SoundMemCopy(full + used, name, length < room ? length : room);
    if (SoundFileExists(full) != 0) {
      source = full;
    } else {
      SoundSlotFlagSettle(kPathReport);
    }
  }
  // When the joined path does not exist or had no memory, the name is used as given. full may be
  // the source, so it is freed after this copy.
  SoundStringCopyChecked(destination, source, capacity);
  SoundHeapFree(full);
}

uint32_t SoundDataHeaderRelocate(uint32_t header, uint32_t block) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  SoundDataHeader& h = H(header);
  // Offsets are overwritten in place, so a header may go through here once; a second pass would
  // add the block address again.
  for (SoundTablePair& t : h.tables) t.offset = Relocated(block, t.offset, t.count);
  h.groups.offset = Relocated(block, h.groups.offset, h.groups.count);
  if (h.groups.offset != 0 && int32_t(h.groups.count) > 0) {
    for (uint32_t i = 0; i < h.groups.count; ++i) {
      SoundGroup& g = GuestRef<SoundGroup>(h.groups.offset + i * uint32_t(sizeof(SoundGroup)));
      // This loop needs the group table's own address, which is why that is relocated first.
      g.elements = g.count != 0 ? block + g.elements : 0;
    }
  }
  // By now the tables and groups are already addresses while the pairs are still offsets, so a
  // header that fails here cannot be used or retried.
  if (h.record_lists_present == 0) {
    h.record_lists = 0;
    SoundSlotFlagSettle(kSoundReportRequest);
    return kSoundFail;
  }
  h.record_lists = block + h.record_lists;
  if (h.pair_count == 2) {
    for (SoundTablePair& p : h.pairs) p.offset = Relocated(block, p.offset, p.count);
  }
  return 0;
}

uint32_t SoundPlatformDigit(uint32_t at) {
  GuestRef<char>(at) = '4';
  return 1;
}

}  // namespace tarn::sound
