/*
 * Opens a package file, reads its bank directory into heap memory and searches it by bank name.
 * SoundBankDirFind starts with SoundPackageDirLoad, which answers from the registry when the
 * loaded flag is set and otherwise goes through SoundPackageOpen, checks the header and reads the
 * entry array. The registry's directory record is the shared state: its flag is set last, after
 * every check has passed, and a failed load clears the flag and the pair again.
 * SoundPackageDirUnload frees the array, so the next search reads the file afresh.
 */
#include "game/sound/manager/sound_package_directory.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The entries and count words lie side by side, so one address serves for both. The primary pair
// is at 260 + 4 = 264 bytes into the registry, the secondary pair at 248 + 4 = 252.
uint32_t PairAddress(uint32_t package) {
  const size_t record = package == kSoundPackagePrimary ? offsetof(SoundBankRegistry, primary_directory)
                                                        : offsetof(SoundBankRegistry, secondary_directory);
  return SoundBankRegistryAddress() + uint32_t(record + offsetof(SoundPackageDirectory, entries));
}

// SoundVersionGet writes through guest addresses, hence the three-word heap block; the third part
// is not used. Parts 4 and 6 would give 0x00040006, the layout of the header's version word.
uint32_t EngineVersionWord() {
  const uint32_t parts = SoundHeapAlloc(12);
  if (parts == 0) return 0xFFFFFFFF;
  SoundVersionGet(parts, parts + 4, parts + 8);
  const uint32_t word = (uint32_t(GuestRef<be<uint32_t>>(parts)) << 16) + uint32_t(GuestRef<be<uint32_t>>(parts + 4));
  SoundHeapFree(parts);
  return word;
}

// An entry's name holds at most 36 characters and need not end inside its field.
bool EntryNameMatches(uint32_t entry, uint32_t name) {
  const uint32_t field = entry + uint32_t(offsetof(SoundBankDirEntry, name));
  if (!SoundNamesEqual(name, field, kSoundBankDirNameBytes)) return false;
  // A zero inside the field means that the compare above already covered the whole entry name.
  for (uint32_t i = 0; i < kSoundBankDirNameBytes; ++i) {
    if (GuestRef<uint8_t>(field + i) == 0) return true;
  }
  // The field is full, so the wanted name must end right after 36 characters; without this test a
  // 40-character name with the same first 36 would match.
  return GuestRef<uint8_t>(name + kSoundBankDirNameBytes) == 0;
}

}  // namespace

void SoundPackageReport(uint32_t category, const char* what, uint32_t package) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound package {}: {}", package == kSoundPackagePrimary ? "primary" : "secondary",
                 what);
  SoundSlotFlagSettle(category);
}

uint32_t SoundPackageOpen(uint32_t package, uint32_t* size) {
  // One block of 16 + 256 bytes holds the name and then the path, so the single free before the
  // return covers both.
  const uint32_t scratch = SoundHeapAlloc(kSoundPackageNameBytes + kSoundPackagePathBytes);
  if (scratch == 0) {
    SoundPackageReport(kSoundReportMemory, "no room to name the file", package);
    return kSoundNoFile;
  }
  const uint32_t name = scratch, path = scratch + kSoundPackageNameBytes;
  uint32_t file = kSoundNoFile;
  if (SoundPackageNameBuild(name, package) == 0) {
    SoundPackageReport(kSoundReportPackageOpen, "the file cannot be named", package);
  } else {
    SoundBuildFilePath(name, path, kSoundPackagePathBytes);
    file = SoundFileOpen(path);
    if (file == kSoundNoFile) SoundPackageReport(kSoundReportPackageOpen, "the file cannot be opened", package);
  }
  if (file != kSoundNoFile && size != nullptr) {
    *size = SoundFileSeek(file, 0, 2);
    // Seeking to the end yields the size, and the seek back must report position 0, because
    // SoundPackageDirLoad reads the header from there.
    if (*size == 0xFFFFFFFF || SoundFileSeek(file, 0, 0) != 0) {
      SoundPackageReport(kSoundReportPackageRead, "the file's size cannot be had", package);
      SoundFileClose(file);
      file = kSoundNoFile;
    }
  }
  SoundHeapFree(scratch);
  return file;
}

uint32_t SoundPackageDirLoad(uint32_t package) {
  SoundBankRegistry& r = SoundBankRegistryGet();
  SoundPackageDirectory& d = r.directory(package);
  if (r.directory_loaded(package) != 0) return PairAddress(package);
  // The header read may have left a file offset in the entries word, so the pair is zeroed before
  // anyone can take it for an address. Category 0 stays silent because SoundPackageOpen has
  // already reported.
  const auto fail = [&](uint32_t file, uint32_t category, const char* what) -> uint32_t {
    if (category != 0) SoundPackageReport(category, what, package);
    d.entries = 0;
    d.count = 0;
    if (file != kSoundNoFile) SoundFileClose(file);
    r.directory_loaded(package) = 0;
    return 0;
  };
  uint32_t file_size = 0;
  const uint32_t file = SoundPackageOpen(package, &file_size);
  if (file == kSoundNoFile) return fail(file, 0, "");
  const uint32_t record = PairAddress(package) - uint32_t(offsetof(SoundPackageDirectory, entries));
  // The header is read straight over the registry's directory record, which has the same layout.
  // Until the end of the load, d.entries therefore holds a file offset and not an address.
  if (SoundFileRead(file, sizeof(SoundPackageHeader), record) < sizeof(SoundPackageHeader)) {
    return fail(file, kSoundReportPackageRead, "the header is cut short");
  }
  if (d.version != EngineVersionWord()) return fail(file, kSoundReportPackageRead, "the version differs");
  const SoundPackageHeader& h = GuestRef<SoundPackageHeader>(record);
  const uint32_t offset = h.directory_offset, count = h.entry_count;
  // Count and offset come from the file: the entries must lie inside it.
  const uint64_t bytes = uint64_t(count) * sizeof(SoundBankDirEntry);
  // The size is tested first so that the subtraction cannot wrap. In a 1000-byte file, 10 entries
  // take 520 bytes and may start at offset 480 at the latest. The product is 64-bit because a
  // large count times 52 can exceed 32 bits.
  if (bytes > file_size || offset > file_size - bytes) {
    return fail(file, kSoundReportPackageRead, "the directory leaves the file");
  }
  uint32_t entries = 0;
  // A directory without entries is valid: it loads with entries = 0 and the flag set.
  if (count != 0) {
    entries = SoundHeapAlloc(uint32_t(bytes));
    if (entries == 0) return fail(file, kSoundReportMemory, "no room for the directory");
    // The seek takes a signed offset, so a value above 0x7FFFFFFF would turn negative.
    if (offset > 0x7FFFFFFFu || SoundFileSeek(file, int32_t(offset), 0) != offset) {
      // The new block is not in the registry yet and fail does not know of it, so it is freed
      // here.
      SoundHeapFree(entries);
      return fail(file, kSoundReportPackageRead, "the directory cannot be reached");
    }
    if (SoundFileRead(file, uint32_t(bytes), entries) < bytes) {
      SoundHeapFree(entries);
      return fail(file, kSoundReportPackageRead, "the directory is cut short");
    }
  }
  SoundFileClose(file);
  d.entries = entries;
  r.directory_loaded(package) = 1;
  return PairAddress(package);
}

// Entry addresses returned by SoundBankDirFind point into the freed array and must not be used
// afterwards.
uint32_t SoundPackageDirUnload(uint32_t package) {
  SoundBankRegistry& r = SoundBankRegistryGet();
  SoundPackageDirectory& d = r.directory(package);
  if (r.directory_loaded(package) != 0) {
    if (d.entries != 0) SoundHeapFree(d.entries);
    d.entries = 0;
    d.count = 0;
    r.directory_loaded(package) = 0;
    return 1;
  }
  return d.entries == 0 ? 1 : 0;
}

uint32_t SoundBankDirFind(uint32_t name, uint32_t package) {
  const uint32_t pair = SoundPackageDirLoad(package);
  if (pair == 0) {
    SoundPackageReport(kSoundReportRequest, "no directory to search", package);
    return 0;
  }
  const SoundPackageDirectory& d = SoundBankRegistryGet().directory(package);
  if (name == 0) return 0;
  // Entries are tried in file order, so the first of two equal names wins.
  for (uint32_t i = 0; i < d.count; ++i) {
    const uint32_t entry = d.entries + i * uint32_t(sizeof(SoundBankDirEntry));
    if (EntryNameMatches(entry, name)) return entry;
  }
  return 0;
}

}  // namespace tarn::sound
