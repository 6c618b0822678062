/*
 * Loads one bank section from a package file into one half of a registry slot, and unloads it
 * again. The load seeks once, then reads the header, definitions, first node records, second block
 * and group block in file order, checking sizes before each block is filled. Then it builds one
 * node array from both record arrays, resolves the definitions and makes the nodes. The half's
 * header, nodes, node_count and bank_id are the shared state, and bank_id is written last, so a
 * half counts as taken only after a complete load. An unload can leave the header in the half, and
 * a later load takes it back as kept_header.
 */
#include "game/sound/manager/sound_bank_sections.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kNodeBytes = sizeof(SoundBankNode);
constexpr uint32_t kRecordBytes = sizeof(SoundNodeRecord);

// The entry's global word picks the slot and package picks the half; any nonzero package means
// half 1, so callers need not pass exactly 1.
SoundBankHalf& HalfFor(const SoundBankDirEntry& e, uint32_t package) {
  SoundBankRegistry& r = SoundBankRegistryGet();
  return r.slot(e.global != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel).halves[package != 0 ? 1 : 0];
}

// The product is formed in 64 bits so a large count cannot wrap, and bytes is compared first so
// that size - bytes cannot go below zero. With size 100 and 3 entries of 8 bytes, bytes is 24 and
// the highest offset accepted is 76.
bool ListFits(uint32_t offset, uint32_t count, uint32_t entry_bytes, uint32_t size) {
  const uint64_t bytes = uint64_t(count) * entry_bytes;
  return bytes <= size && offset <= size - bytes;
}

bool CountsEqual(const SoundBankHeader& a, const SoundBankHeader& b) {
  return a.definition_count == b.definition_count && a.first_node_count == b.first_node_count &&
         a.second_node_count == b.second_node_count && a.group_count == b.group_count && a.blob_size == b.blob_size;
}

// Zeroing the word after the free lets a later cleanup pass run over the same header without
// freeing a block twice.
void FreeInto(be<uint32_t>& word) {
  if (word != 0) SoundHeapFree(word);
  word = 0;
}

// Releases what a failed load acquired: the made nodes and the node array, the header's blocks,
// and the header itself unless it was kept.
void LoadFailed(SoundBankHalf& half, bool kept, uint32_t file) {
  if (half.nodes != 0) {
    // A load can fail partway through making nodes, and some nodes are left unmade on purpose, so
    // only nodes with a payload are released.
    for (uint32_t i = 0; i < half.node_count; ++i) {
      const uint32_t node = half.nodes + i * kNodeBytes;
      if (SoundNodePayload(node) != 0) SoundNodeRelease(node);
    }
    SoundHeapFree(half.nodes);
  }
  half.nodes = 0;
  half.node_count = 0;
  if (half.header != 0) {
    SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
    FreeInto(h.first_nodes);
    FreeInto(h.definitions);
    FreeInto(h.second_block);
    FreeInto(h.group_block);
    // A kept header stays in half.header with its four block words at 0. KeptHeadersRelease frees
    // it when the slot does not load again.
    if (!kept) {
      SoundHeapFree(half.header);
      half.header = 0;
    }
  }
  if (file != kSoundNoFile) SoundFileClose(file);
}

// A short read counts as a failure. SoundFileRead takes the byte count before the destination, the
// reverse of the order used here.
bool ReadInto(uint32_t file, uint32_t block, uint32_t bytes) { return SoundFileRead(file, bytes, block) >= bytes; }

}  // namespace

// All sums are 64-bit, so oversized counts show up as consumed > section_size instead of wrapping.
// Once that test passes, each part is at most section_size and the narrowing casts below lose
// nothing.
bool SoundSectionLayoutOf(const SoundBankHeader& h, uint32_t section_size, SoundSectionLayout* layout) {
  const uint64_t definitions = uint64_t(h.definition_count) * sizeof(SoundDefRecord);
  const uint64_t first = uint64_t(h.first_node_count) * kRecordBytes;
  const uint64_t second = uint64_t(h.second_node_count) * kRecordBytes + h.blob_size;
  const uint64_t consumed = sizeof(SoundBankHeader) + definitions + first + second;
  if (consumed > section_size) return false;
  // The blob lies inside the second block.
  if (h.blob_size != 0 && (h.blob_offset > second || h.blob_size > second - h.blob_offset)) return false;
  layout->definition_bytes = uint32_t(definitions);
  layout->first_bytes = uint32_t(first);
  layout->second_bytes = uint32_t(second);
  // The header stores no size for the group block: it is whatever the other parts leave over. A
  // section of 1000 bytes with 900 consumed gives 100 group bytes; without groups the remainder is
  // ignored.
  layout->group_bytes = h.group_count != 0 ? uint32_t(section_size - consumed) : 0;
  return h.group_count == 0 || ListFits(0, h.group_count, sizeof(SoundGroupRecord), layout->group_bytes);
}

// Works in two passes, checking every list before changing any record, so a refusal leaves the
// block as it was read. It must run once per read: a second run would take addresses for offsets.
bool SoundGroupBlockRelocate(uint32_t block, uint32_t size, uint32_t group_count) {
  if (!ListFits(0, group_count, sizeof(SoundGroupRecord), size)) return false;
  for (uint32_t g = 0; g < group_count; ++g) {
    const SoundGroupRecord& r = GuestRef<SoundGroupRecord>(block + g * uint32_t(sizeof(SoundGroupRecord)));
    // List offsets count from the start of the block, not from their record. An empty list is not
    // checked, since its offset is dropped below.
    if ((r.node_count != 0 && !ListFits(r.node_list, r.node_count, sizeof(SoundGroupNodeEntry), size)) ||
        (r.chunk_count != 0 && !ListFits(r.chunk_list, r.chunk_count, sizeof(SoundGroupChunkEntry), size))) {
      return false;
    }
  }
  for (uint32_t g = 0; g < group_count; ++g) {
    SoundGroupRecord& r = GuestRef<SoundGroupRecord>(block + g * uint32_t(sizeof(SoundGroupRecord)));
    // With the block at 0x1000, a node_list of 0x40 becomes 0x1040.
    r.node_list = r.node_count != 0 ? block + r.node_list : 0;
    r.chunk_list = r.chunk_count != 0 ? block + r.chunk_list : 0;
  }
  return true;
}

uint32_t SoundBankHalfLoad(uint32_t entry, uint32_t package, uint32_t kept_header, uint32_t old_section_size) {
  if (entry == 0) {
    SoundPackageReport(kSoundReportRequest, "no directory entry to load", package);
    return 0;
  }
  const SoundBankDirEntry& e = GuestRef<SoundBankDirEntry>(entry);
  SoundBankRegistry& r = SoundBankRegistryGet();
  const uint32_t which = package != 0 ? 1 : 0;
  SoundBankHalf& half = HalfFor(e, package);
  // Refused before half.header is overwritten, because the bank already there would lose the only
  // reference to its header and blocks.
  if ((e.global != 0 && r.global_slot.halves[which].bank_id != kSoundNoBank) || half.bank_id != kSoundNoBank) {
    SoundPackageReport(kSoundReportRequest, "the bank's half is taken", package);
    return 0;
  }
  // kept tells who owns the header and decides whether a failure may free it; reuse tells whether
  // its blocks can be filled again. They part when the section's counts have changed: the header
  // is still kept but the blocks are allocated anew.
  const bool kept = kept_header != 0;
  bool reuse = kept;
  half.header = kept ? kept_header : SoundHeapAlloc(sizeof(SoundBankHeader));
  if (half.header == 0) {
    SoundPackageReport(kSoundReportMemory, "no room for a section header", package);
    return 0;
  }
  SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
  // Failures after the file is open leave through here, which closes the file and frees the
  // header's blocks. The header's pointer words must therefore be real addresses or 0 before it is
  // called.
  const auto fail = [&](uint32_t file, uint32_t category, const char* what) -> uint32_t {
    if (category != 0) SoundPackageReport(category, what, package);
    LoadFailed(half, kept, file);
    return 0;
  };
  uint32_t file_size = 0;
  const uint32_t file = SoundPackageOpen(package, &file_size);
  // A fresh header is still raw heap memory here, so it is freed directly instead of through fail,
  // which would read its pointer words. A kept header stays whole, blocks included.
  if (file == kSoundNoFile) {
    if (!kept) {
      SoundHeapFree(half.header);
      half.header = 0;
    }
    return 0;
  }
  const uint32_t offset = e.section_offset, section_size = e.section_size;
  // Testing section_size first keeps the subtraction from wrapping: in a file of 1000 bytes a
  // section of 300 may start at 700 at the latest. The last test is there because the seek takes a
  // signed 32-bit offset.
  if (section_size > file_size || offset > file_size - section_size || offset > 0x7FFFFFFFu) {
    // Clears the uninitialised pointer words, which the cleanup in fail would otherwise free as
    // blocks.
    if (!kept) h = SoundBankHeader{};
    return fail(file, kSoundReportPackageRead, "the section leaves the file");
  }
  // This is the load's only seek. Each later read continues where the one before ended, so the
  // reads cannot be reordered or skipped without another seek.
  const uint32_t position = SoundFileSeek(file, int32_t(offset), 0);
  if (!reuse) {
    h = SoundBankHeader{};
    if (position != offset) return fail(file, kSoundReportPackageRead, "the section cannot be reached");
    if (!ReadInto(file, half.header, sizeof(SoundBankHeader))) {
      // A partial read may have put file bytes into the pointer words, so they are cleared again
      // before the cleanup looks at them.
      h = SoundBankHeader{};
      return fail(file, kSoundReportPackageRead, "the section header is cut short");
    }
    // The pointer words are the file's placeholders until the blocks are read.
    h.definitions = 0;
    h.first_nodes = 0;
    h.second_block = 0;
    h.group_block = 0;
  } else {
    // The kept header holds live block addresses that a direct read would overwrite, so the file's
    // header goes to a temporary block and is copied from there.
    const uint32_t local = SoundHeapAlloc(sizeof(SoundBankHeader));
    if (local == 0) return fail(file, kSoundReportMemory, "no room to read a section header");
    const bool read = ReadInto(file, local, sizeof(SoundBankHeader));
    const SoundBankHeader copy = GuestRef<SoundBankHeader>(local);
    SoundHeapFree(local);
    if (!read) return fail(file, kSoundReportPackageRead, "the section header is cut short");
    h.header_word = copy.header_word;
    h.blob_offset = copy.blob_offset;
    h.blob_size = copy.blob_size;
    // The kept blocks are sized by the old counts: a section whose counts changed loads fresh.
    if (!CountsEqual(h, copy)) {
      // The old blocks are freed before the assignment below replaces the words that hold their
      // addresses.
      FreeInto(h.definitions);
      FreeInto(h.second_block);
      FreeInto(h.group_block);
      h = copy;
      h.definitions = 0;
      h.first_nodes = 0;
      h.second_block = 0;
      h.group_block = 0;
      reuse = false;
    }
  }
  SoundSectionLayout layout{};
  if (!SoundSectionLayoutOf(h, section_size, &layout)) {
    return fail(file, kSoundReportPackageRead, "the section's blocks leave it");
  }

  if (h.definition_count != 0) {
    // A reused definitions block already has the right size, because reuse survives only when
    // definition_count is unchanged.
    const uint32_t block = reuse ? uint32_t(h.definitions) : SoundHeapAlloc(layout.definition_bytes);
    h.definitions = block;
    if (block == 0) return fail(file, kSoundReportMemory, "no room for the definitions");
    if (!ReadInto(file, block, layout.definition_bytes)) return fail(file, kSoundReportPackageRead, "definitions cut short");
  } else {
    FreeInto(h.definitions);
  }

  if (h.first_node_count != 0) {
    h.first_nodes = SoundHeapAlloc(layout.first_bytes);
    if (h.first_nodes == 0) return fail(file, kSoundReportMemory, "no room for the first node records");
    if (!ReadInto(file, h.first_nodes, layout.first_bytes)) {
      return fail(file, kSoundReportPackageRead, "first node records cut short");
    }
  } else {
    h.first_nodes = 0;
  }

  if (layout.second_bytes != 0) {
    uint32_t block = 0;
    if (!reuse) {
      block = SoundHeapAlloc(layout.second_bytes);
    } else if (h.second_node_count != 0 && old_section_size == section_size) {
      block = h.second_block;
    } else {
      block = SoundHeapRealloc(h.second_block, layout.second_bytes);
    }
    h.second_block = block;
    if (block == 0) return fail(file, kSoundReportMemory, "no room for the second node records");
    if (!ReadInto(file, block, layout.second_bytes)) {
      return fail(file, kSoundReportPackageRead, "second node records cut short");
    }
  } else {
    FreeInto(h.second_block);
  }

  if (h.group_count != 0) {
    // The group block's size is the section's remainder, which can change while the counts stay
    // equal, so a reused block is resized.
    const uint32_t block =
        reuse ? SoundHeapRealloc(h.group_block, layout.group_bytes) : SoundHeapAlloc(layout.group_bytes);
    h.group_block = block;
    if (block == 0) return fail(file, kSoundReportMemory, "no room for the group block");
    if (!ReadInto(file, block, layout.group_bytes)) return fail(file, kSoundReportPackageRead, "group block cut short");
    // The read has just put file offsets back into the records, even in a reused block, so
    // relocating them is correct here.
    if (!SoundGroupBlockRelocate(block, layout.group_bytes, h.group_count)) {
      return fail(file, kSoundReportPackageRead, "a group list leaves the group block");
    }
  } else {
    FreeInto(h.group_block);
  }

  // The sum cannot wrap, because the accepted layout holds both record arrays inside a 32-bit
  // section size.
  const uint32_t first = h.first_node_count, second = h.second_node_count, total = first + second;
  if (total != 0) {
    half.nodes = SoundHeapAlloc(total * kNodeBytes);
    if (half.nodes == 0) return fail(file, kSoundReportMemory, "no room for the nodes");
    SoundMemFill(half.nodes, 0, total * kNodeBytes);
    // Set only after the array is zero-filled, since LoadFailed walks node_count entries and asks
    // each for its payload.
    half.node_count = total;
    for (uint32_t i = 0; i < total; ++i) {
      // Nodes follow the first array, then the second. With first 2 and second 3, node 1 comes
      // from record 1 of first_nodes and node 4 from record 2 of second_block.
      const uint32_t record = i < first ? h.first_nodes + i * kRecordBytes : h.second_block + (i - first) * kRecordBytes;
      SoundBankNode& n = GuestRef<SoundBankNode>(half.nodes + i * kNodeBytes);
      // Word 1 is the id, and it is set here for all nodes, including those the make loop below
      // passes over.
      n.word(1) = GuestRef<SoundNodeRecord>(record).word(1);
      n.word(4) = 0;
    }
  }
  // blob_offset counts from the start of the second block: a block at 0x2000 with offset 0x300
  // puts the blob at 0x2300. Without a blob the address is 0.
  const uint32_t blob = h.blob_size != 0 ? h.second_block + h.blob_offset : 0;
  for (uint32_t d = 0; d < h.definition_count; ++d) {
    SoundNodeResolve(h.definitions + d * uint32_t(sizeof(SoundDefRecord)), blob);
  }
  const SoundBlob blob_range{blob, h.blob_size};
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t record = i < first ? h.first_nodes + i * kRecordBytes : h.second_block + (i - first) * kRecordBytes;
    const uint32_t type = GuestRef<SoundNodeRecord>(record).word(2);
    // Records of type 1 or 6 that are not resident are no failure: their nodes stay in the array
    // with an id but are not made.
    if ((type == 1 || type == 6) && SoundNodeRecordIsResident(record) == 0) continue;
    if (SoundNodeMake(record, half.nodes + i * kNodeBytes, SoundBlob{0, 0}, blob_range) == 0) {
      const uint32_t id = GuestRef<SoundNodeRecord>(record).word(1);
      ORVIX_LOG_WARN(orvix::log::core(), "sound package: node {} {} cannot be made", id & 0xFFFF, id >> 16);
      return fail(file, kSoundReportRequest, "a node cannot be made");
    }
  }
  SoundFileClose(file);
  // This marks the half as taken. Done last, it leaves the half free after any failure above.
  half.bank_id = int32_t(uint32_t(e.bank_id));
  return 1;
}

uint32_t SoundBankHalfUnload(uint32_t entry, uint32_t package, uint32_t keep) {
  if (entry == 0) {
    SoundPackageReport(kSoundReportRequest, "no directory entry to unload", package);
    return 0;
  }
  const SoundBankDirEntry& e = GuestRef<SoundBankDirEntry>(entry);
  const uint32_t which = package != 0 ? 1 : 0;
  SoundBankHalf& half = HalfFor(e, package);
  if (half.bank_id != SoundBankRegistryGet().global_slot.halves[which].bank_id && half.bank_id == kSoundNoBank) {
    SoundPackageReport(kSoundReportRequest, "the bank's half is empty", package);
    return 0;
  }
  // Instances of all nodes are stopped in a separate pass, before the first node is released
  // below.
  for (uint32_t i = 0; i < half.node_count; ++i) {
    const uint32_t node = half.nodes + i * kNodeBytes;
    if (SoundNodePayload(node) != 0) SoundNodeStopInstances(node);
  }
  if (half.header != 0) {
    SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
    // The header's counts are added in 64 bits and capped by node_count, so the loop stays inside
    // the node array even where the two disagree.
    const uint64_t made = uint64_t(h.first_node_count) + h.second_node_count;
    const uint32_t count = made < half.node_count ? uint32_t(made) : uint32_t(half.node_count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t node = half.nodes + i * kNodeBytes;
      if (SoundNodePayload(node) != 0) SoundNodeRelease(node);
    }
    // With keep set the definitions outlive this unload, so their runtime words are cleared
    // instead of carrying values from nodes that are gone.
    for (uint32_t d = 0; h.definitions != 0 && d < h.definition_count; ++d) {
      GuestRef<SoundDefRecord>(h.definitions + d * uint32_t(sizeof(SoundDefRecord))).runtime = 0;
    }
    if (keep == 0) {
      // The blocks go before the header because the words holding their addresses lie inside it.
      FreeInto(h.definitions);
      FreeInto(h.group_block);
      FreeInto(h.second_block);
      FreeInto(h.first_nodes);
      SoundHeapFree(half.header);
      half.header = 0;
    }
  }
  // The node array goes even when keep is set; a later load allocates and makes its nodes anew.
  if (half.nodes != 0) SoundHeapFree(half.nodes);
  half.nodes = 0;
  half.node_count = 0;
  half.bank_id = kSoundNoBank;
  return 1;
}

}  // namespace tarn::sound
