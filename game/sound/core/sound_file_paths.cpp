/*
 * Turns a bare file name into the path to open. SoundBuildFilePath asks SoundFileLocationKind what
 * the data-file index says about the name, which hashes it to a bucket and compares the names
 * there. The answer picks SearchListed or SearchUnlisted; both write one path after another into
 * the same heap buffer and stop when one is accepted, so the buffer then holds the result. When a
 * search fails or there is no usable index, the bare name is handed back and reported.
 */
#include "game/sound/core/sound_file_paths.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<char[kSoundEngineLabelBytes]> g_sound_engine_label{"sound.engine_label"};

namespace {

using core::GuestRef;

constexpr uint32_t kCandidateBytes = kSoundDataDirectoryBytes;

// The name is copied into a zeroed local that keeps its last byte, so a name of 37 characters or
// more is logged cut but terminated, and a null name is logged as empty text.
void ReportName(const char* why, uint32_t name) {
  char text[kSoundHashNameBytes] = {};
  for (uint32_t i = 0; name != 0 && i + 1 < sizeof text; ++i) {
    text[i] = GuestRef<char>(name + i);
    if (text[i] == 0) break;
  }
  ORVIX_LOG_WARN(orvix::log::core(), "sound file {}: {}", text, why);
  SoundSlotFlagSettle(kSoundFileNameReport);
}

// The entry's name, which the image need not have terminated, against a text.
bool EntryNameIs(const SoundFileIndexEntry& entry, uint32_t name) {
  // Both texts are read together and left at the first difference or common terminator, so a short
  // name is not read past its end. An entry that fills its whole field without a zero never
  // matches.
  for (uint32_t i = 0; i < kSoundFileIndexNameBytes; ++i) {
    uint8_t a = uint8_t(entry.name[i]), b = GuestRef<uint8_t>(name + i);
    if (a >= 'A' && a <= 'Z') a = uint8_t(a + 0x20);
    if (b >= 'A' && b <= 'Z') b = uint8_t(b + 0x20);
    if (a != b) return false;
    if (a == 0) return true;
  }
  return false;
}

bool SubdirectorySet() { return SoundStringLength(g_sound_data_subdirectory.address()) != 0; }

uint32_t SearchSlot(uint32_t i) { return g_sound_search_directories.address() + i * kSoundDataDirectoryBytes; }

// The slots in use: up to the first whose first four bytes are zero.
uint32_t SearchSlotCount() {
  uint32_t n = 0;
  while (n < kSoundSearchDirectoryCount && GuestRef<be<uint32_t>>(SearchSlot(n)) != 0) ++n;
  return n;
}

// directory + name into the candidate; false for a null name or a path that does not fit.
bool Join(uint32_t directory, uint32_t name, uint32_t candidate) {
  if (name == 0) return false;
  // Copied first, so that a slot without a terminator is measured inside its 256 bytes.
  SoundStringCopyChecked(candidate, directory, kCandidateBytes);
  const uint32_t d = orvix::console::GuestStrlen(candidate), n = orvix::console::GuestStrlen(name);
  // Summed in 64 bits so that it cannot wrap; the 1 is the terminator. With 256 bytes, a directory
  // of 200 and a name of 55 fit exactly, a name of 56 does not.
  if (uint64_t(d) + n + 1 > kCandidateBytes) return false;
  SoundStringAppendChecked(candidate, name, kCandidateBytes);
  return true;
}

// Kinds 1 and 2: the slots that hold the file, else the data directory unchecked.
bool SearchListed(uint32_t name, uint32_t candidate, uint32_t with) {
  for (uint32_t i = 0, n = SearchSlotCount(); i < n; ++i) {
    // A path that does not fit ends the whole search, not just this slot, and the caller falls
    // back to the bare name.
    if (SoundComposePath(SearchSlot(i), name, candidate, kCandidateBytes, with) == 0) return false;
    if (SoundFileExists(candidate) != 0) return true;
  }
  return SoundComposePath(g_sound_data_directory.address(), name, candidate, kCandidateBytes, with) != 0;
}

// Kind 3: the slots, the slots' subdirectories, the data directory, its subdirectory.
bool SearchUnlisted(uint32_t name, uint32_t candidate) {
  const uint32_t slots = SearchSlotCount();
  for (uint32_t i = 0; i < slots; ++i) {
    if (!Join(SearchSlot(i), name, candidate)) return false;
    if (SoundFileExists(candidate) != 0) return true;
  }
  // With an empty subdirectory the paths would differ from those already tried only by an extra
  // separator, so these places are skipped.
  const bool subdirectory = SubdirectorySet();
  if (subdirectory) {
    for (uint32_t i = 0; i < slots; ++i) {
      if (SoundComposePath(SearchSlot(i), name, candidate, kCandidateBytes, 1) == 0) return false;
      if (SoundFileExists(candidate) != 0) return true;
    }
  }
  if (!Join(g_sound_data_directory.address(), name, candidate)) return false;
  if (SoundFileExists(candidate) != 0) return true;
  // Here the last place is probed too, because the index does not vouch for the file.
  return subdirectory &&
         SoundComposePath(g_sound_data_directory.address(), name, candidate, kCandidateBytes, 1) != 0 &&
         SoundFileExists(candidate) != 0;
}

}  // namespace

// Works on a lowered copy: the first character plus 1 starts the hash, and each further character
// replaces it by table[hash ^ character]. For "ab", 97 + 1 = 98, 98 ^ 98 = 0 and table[0] = 13, so
// the bucket is 13. A failed allocation gives -1 as well, without a report.
int32_t SoundFileNameHash(uint32_t name) {
  if (name == 0) return -1;
  const uint32_t copy = SoundHeapAlloc(kSoundHashNameBytes);
  if (copy == 0) return -1;
  // An empty name needs this fill: the loop below starts at the second byte, which must read as
  // zero. Its bucket is 1.
  SoundMemFill(copy, 0, kSoundHashNameBytes);
  SoundStringCopyChecked(copy, name, kSoundHashNameBytes);
  SoundStringLower(copy);
  // The second running hash lands in bits 8 to 15, which the bucket drops.
  int32_t bucket = -1;
  const uint32_t c0 = GuestRef<uint8_t>(copy);
  if (c0 < 0x80) {
    uint32_t h = (c0 + 1) & 0xFF;
    uint32_t at = copy + 1;
    for (uint32_t c = GuestRef<uint8_t>(at); c != 0 && c < 0x80; c = GuestRef<uint8_t>(++at)) {
      h = kSoundFileHashTable[h ^ c] & 0xFF;
    }
    // The loop also stops at a character of 128 or more; only a stop at the terminator makes the
    // hash count.
    if (GuestRef<uint8_t>(at) == 0) bucket = int32_t(h);
  }
  SoundHeapFree(copy);
  if (bucket < 0) ReportName("its name has a character above 127", name);
  return bucket;
}

// A name that cannot be hashed is treated like a missing index, so SoundBuildFilePath searches
// nowhere for it.
uint32_t SoundFileLocationKind(uint32_t name) {
  const SoundFileIndex& x = *g_sound_file_index;
  if (x.loaded == 0 || x.initialised == 0) return kSoundFileNoIndex;
  const int32_t b = SoundFileNameHash(name);
  if (b < 0) return kSoundFileNoIndex;
  const SoundFileIndexBucket& bucket = x.buckets[b];
  if (bucket.count <= 0 || bucket.entries == 0) return kSoundFileNotListed;
  for (int32_t i = 0; i < bucket.count; ++i) {
    const SoundFileIndexEntry& e = GuestRef<SoundFileIndexEntry>(bucket.entries + uint32_t(i) * kSoundRecordBytes);
    if (EntryNameIs(e, name)) return e.subdirectory != 0 ? kSoundFileInSubdirectory : kSoundFileListed;
  }
  return kSoundFileNotListed;
}

// When 0 is returned after the first copy, out can already hold the directory, with or without the
// subdirectory, so callers must not use it.
uint32_t SoundComposePath(uint32_t directory, uint32_t name, uint32_t out, uint32_t capacity,
                          uint32_t with_subdirectory) {
  if (directory == 0 || name == 0 || out == 0 || capacity == 0) return 0;
  SoundStringCopyChecked(out, directory, std::min(capacity, kCandidateBytes));
  if (with_subdirectory != 0) {
    const uint32_t sub = SoundStringLength(g_sound_data_subdirectory.address());
    // The two extra bytes are the separator and the terminator: a directory of 10 and a
    // subdirectory of 4 need 16.
    const uint64_t need = uint64_t(orvix::console::GuestStrlen(out)) + sub + 1 + 1;
    if (need > capacity) return 0;
    const uint32_t part = SoundHeapAlloc(sub + 2);
    if (part == 0) return 0;
    if (sub != 0) SoundMemCopy(part, g_sound_data_subdirectory->text, sub);
    GuestRef<uint8_t>(part + sub) = uint8_t(SoundPathSeparator());
    GuestRef<uint8_t>(part + sub + 1) = 0;
    SoundStringAppendChecked(out, part, capacity);
    SoundHeapFree(part);
  }
  const uint64_t need = uint64_t(orvix::console::GuestStrlen(out)) + orvix::console::GuestStrlen(name) + 1;
  if (need > capacity) return 0;
  SoundStringAppendChecked(out, name, capacity);
  return 1;
}

void SoundBuildFilePath(uint32_t name, uint32_t out, uint32_t capacity) {
  if (capacity == 0) return;
  // The copies below get one byte less than capacity, so the zero in the last byte stays as
  // terminator.
  SoundMemFill(out, 0, capacity);
  const uint32_t kind = SoundFileLocationKind(name);
  const uint32_t candidate = SoundHeapAlloc(kCandidateBytes);
  bool found = false;
  // Without a buffer nothing is searched, and the name takes the same way out as one that was not
  // found.
  if (candidate != 0) {
    SoundMemFill(candidate, 0, kCandidateBytes);
    switch (kind) {
      case kSoundFileInSubdirectory: found = SearchListed(name, candidate, 1); break;
      case kSoundFileListed: found = SearchListed(name, candidate, 0); break;
      case kSoundFileNotListed: found = SearchUnlisted(name, candidate); break;
      default: break;
    }
  }
  if (found) {
    SoundStringCopyChecked(out, candidate, capacity - 1);
  } else {
    ReportName("no place for it was found; the bare name is used", name);
    if (name != 0) SoundStringCopyChecked(out, name, capacity - 1);
  }
  SoundHeapFree(candidate);
}

}  // namespace tarn::sound
