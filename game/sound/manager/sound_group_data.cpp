/*
 * Reads a group's sample chunks from the package file into buffers, makes the bank nodes that use
 * them, and undoes both on unload. Each half is loaded through one GroupLoad: items, file, chunks,
 * then nodes; after success its item array passes to the half, which owns it until the unload. The
 * half's header, loaded flag, current group and item lists decide which requests are refused. An
 * unload runs stop, one processing pass, then free, so that sounds are dealt with before their
 * buffers go.
 */
#include "game/sound/manager/sound_group_data.h"

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_lookups.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_transfers.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kTypeWave = 1;
constexpr uint32_t kTypeSample = 6;

SoundBankRegistry& R() { return SoundBankRegistryGet(); }
SoundBankSlot& SlotOf(uint32_t globalSlot) {
  return R().slot(globalSlot != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel);
}
SoundBankHalf& HalfOf(uint32_t globalSlot, uint32_t half) { return SlotOf(globalSlot).halves[half != 0 ? 1 : 0]; }

// Load and unload both filter a group's node list by this test, so listed nodes of other types are
// passed over by both.
bool TakesGroupData(uint32_t type) { return type == kTypeWave || type == kTypeSample; }

// Answers 0 so that a caller can return the refusal directly as its own failure result.
uint32_t Refuse(const char* why, int32_t group) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound group {}: {}", group, why);
  SoundSlotFlagSettle(kSoundReportRequest);
  return 0;
}

// The item list that group fills: the resident list for group -1, else the current list.
struct ItemList {
  // Both members are references into the half: assigning through an ItemList changes the half's
  // own fields, even when the ItemList itself is const.
  be<uint32_t>& items;
  be<uint32_t>& count;
};
ItemList TargetList(SoundBankHalf& h, int32_t group) {
  if (group == kSoundResidentGroup) return {h.resident_items, h.resident_item_count};
  return {h.current_items, h.current_item_count};
}

// The first group record of the half's section with that id, or 0 (also without a header).
uint32_t GroupRecordFind(const SoundBankHalf& h, int32_t group) {
  if (h.header == 0) return 0;
  const SoundBankHeader& header = GuestRef<SoundBankHeader>(h.header);
  // A header without a group block ends the search at once, whatever its group_count says.
  for (uint32_t i = 0; header.group_block != 0 && i < header.group_count; ++i) {
    const uint32_t record = header.group_block + i * uint32_t(sizeof(SoundGroupRecord));
    if (GuestRef<SoundGroupRecord>(record).group_id == group) return record;
  }
  return 0;
}

SoundGroupNodeEntry NodeEntry(const SoundGroupRecord& g, uint32_t i) {
  return GuestRef<SoundGroupNodeEntry>(g.node_list + i * uint32_t(sizeof(SoundGroupNodeEntry)));
}

// The id is logged in two parts, the index under kSoundIdIndexMask and the bits from 16 up: for
// 0x00030005 the second part is 3.
void ReportNode(const char* what, uint32_t id) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound group data: node {}:{} {}", id & kSoundIdIndexMask, id >> 16, what);
  SoundSlotFlagSettle(kSoundReportRequest);
}

uint32_t NodeType(uint32_t node) { return GuestRef<SoundBankNode>(node).word(2); }

// One group load into one half: its chunk buffers, the nodes it made and its open file, all
// given back when it fails.
class GroupLoad {
 public:
  // Only references to the half and the record are kept, so both must outlive the load. The half's
  // fields are written by SoundGroupHalfLoad, not here.
  GroupLoad(const SoundBankHalf& h, uint32_t record, uint32_t half)
      : h_(h), g_(GuestRef<SoundGroupRecord>(record)), half_(half) {}
  // Closes the file after success and failure alike, but frees no buffer or node: after a failed
  // Run the caller has to call Release, and after a good one the items belong to the half.
  ~GroupLoad() {
    if (file_ != kSoundNoFile) SoundFileClose(file_);
  }

  // Steps 4 to 10; the items and their count when done.
  bool Run() {
    // A group without chunks still opens the file and walks its node list. With count_ at 0 no
    // kind can be found, so it loads only if none of its listed nodes takes group data.
    const uint32_t c = g_.chunk_count;
    if (c != 0) {
      items_ = SoundHeapAlloc(c * uint32_t(sizeof(SoundGroupItem)));
      if (items_ == 0) return Fail(kSoundReportMemory, "no room for its items");
      // Release walks all count_ items, so unfilled ones must read as empty: if the allocation for
      // chunk index 2 of 5 fails, items 2 to 4 have buffer 0 and are skipped.
      SoundMemFill(items_, 0, c * uint32_t(sizeof(SoundGroupItem)));
      count_ = c;
    }
    // The open reports its own failure.
    file_ = SoundPackageOpen(half_, nullptr);
    if (file_ == kSoundNoFile) return false;
    for (uint32_t j = 0; j < c; ++j) {
      if (!ReadChunk(j)) return false;
    }
    // Nodes come after the last chunk, since each finds its chunk by memory kind and may need any
    // of them.
    if (!MakeNodes()) return false;
    for (uint32_t j = 0; j < count_; ++j) {
      SoundGroupItem& item = Item(j);
      // Buffers of the kinds this query picks out are given back once the nodes are made. The zero
      // left in the item keeps the unload from freeing the buffer a second time.
      if (SoundTransferKindQuery(item.memory_kind) != 0 && item.buffer != 0) {
        SoundTransferBufferFree(item.buffer, item.memory_kind);
        item.buffer = 0;
      }
    }
    return true;
  }
  uint32_t items() const { return items_; }
  uint32_t count() const { return count_; }

  // Undoes a failed Run from whichever step it reached. Nodes go before the buffers they were made
  // over, and the array goes last because it holds the buffer addresses.
  void Release() {
    for (uint32_t node : made_) SoundNodeRelease(node);
    made_.clear();
    for (uint32_t j = 0; items_ != 0 && j < count_; ++j) {
      SoundGroupItem& item = Item(j);
      if (item.buffer != 0) SoundTransferBufferFree(item.buffer, item.memory_kind);
    }
    SoundHeapFree(items_);
    items_ = 0;
    count_ = 0;
  }

 private:
  SoundGroupItem& Item(uint32_t j) { return GuestRef<SoundGroupItem>(items_ + j * uint32_t(sizeof(SoundGroupItem))); }
  SoundGroupChunkEntry Chunk(uint32_t j) const {
    return GuestRef<SoundGroupChunkEntry>(g_.chunk_list + j * uint32_t(sizeof(SoundGroupChunkEntry)));
  }

  // Unlike Refuse, settles the report category that the failing step names, so that memory and
  // read failures are told apart.
  bool Fail(uint32_t category, const char* why) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound group {}: {}", int32_t(g_.group_id), why);
    SoundSlotFlagSettle(category);
    return false;
  }

  bool ReadChunk(uint32_t j) {
    const SoundGroupChunkEntry chunk = Chunk(j);
    // The buffer is sized by the entry: more bytes to read than that would overrun it.
    if (chunk.read_bytes > chunk.buffer_size) return Fail(kSoundReportPackageRead, "a chunk reads past its buffer");
    const uint32_t buffer = SoundTransferBufferAlloc(chunk.buffer_size, chunk.memory_kind);
    if (buffer == 0) return Fail(kSoundReportMemory, "no room for a chunk");
    // Stored before the file is touched, so that Release finds the buffer when the seek or the
    // read below fails.
    Item(j) = SoundGroupItem{chunk.memory_kind, buffer};
    if (SoundFileSeek(file_, int32_t(uint32_t(chunk.file_offset)), 0) != chunk.file_offset) {
      return Fail(kSoundReportPackageRead, "a chunk lies past the file");
    }
    // read_bytes may be less than buffer_size: with 900 and 1024, the last 124 bytes are not asked
    // for and the load does not clear them.
    if (SoundTransferRead(file_, chunk.read_bytes, buffer, chunk.memory_kind) != chunk.read_bytes) {
      return Fail(kSoundReportPackageRead, "a chunk reads short");
    }
    return true;
  }

  // The first item of the kind, or count_ when none has it.
  uint32_t ItemOfKind(int32_t kind) {
    // When two chunks share a kind, nodes of that kind all get their data from the first. The
    // index found serves both the item and the chunk entry, as the two arrays run in step.
    for (uint32_t j = 0; j < count_; ++j) {
      if (int32_t(uint32_t(Item(j).memory_kind)) == kind) return j;
    }
    return count_;
  }

  bool MakeNodes() {
    // SoundGroupHalfLoad refuses a half without a header before it makes a GroupLoad, so this
    // address is not zero.
    const SoundBankHeader& header = GuestRef<SoundBankHeader>(h_.header);
    // One blob serves all nodes of the group; a header with blob_size 0 gives address 0 and size 0
    // instead of an address inside the second block.
    const SoundBlob blob{header.blob_size != 0 ? header.second_block + header.blob_offset : 0u, header.blob_size};
    for (uint32_t i = 0; i < g_.node_count; ++i) {
      const SoundGroupNodeEntry entry = NodeEntry(g_, i);
      if (entry.node_id == kSoundNoNodeId) continue;
      const uint32_t node = SoundNodeAt(entry.node_id);
      const uint32_t record = SoundNodeRecordAtId(entry.node_id);
      // A list entry that names no node of the half cannot take data.
      if (node == 0 || record == 0) {
        ReportNode("is not in the bank", entry.node_id);
        return false;
      }
      // The type is read from the record that SoundNodeMake is given, not from the node about to
      // be made; the unload reads it from the node.
      if (!TakesGroupData(GuestRef<SoundNodeRecord>(record).word(2))) continue;
      const uint32_t j = ItemOfKind(SoundNodeMemoryKind(record));
      if (j == count_) {
        ReportNode("has no chunk of its memory kind", entry.node_id);
        return false;
      }
      // The offset must lie strictly below the size, so that at least one byte is left: in a
      // 4096-byte chunk 4095 passes and 4096 is refused.
      if (entry.data_offset >= Chunk(j).buffer_size) {
        ReportNode("has its data outside its chunk", entry.node_id);
        return false;
      }
      // The node gets everything from its offset to the end of the chunk, not an exact length:
      // offset 1000 in a 4096-byte chunk gives 3096 bytes, which can take in data of other nodes.
      const SoundBlob data{Item(j).buffer + entry.data_offset, Chunk(j).buffer_size - entry.data_offset};
      if (SoundNodeMake(record, node, data, blob) == 0) {
        ReportNode("cannot be made", entry.node_id);
        return false;
      }
      // Recorded only once made, so Release leaves alone the node whose making failed.
      made_.push_back(node);
    }
    return true;
  }

  const SoundBankHalf& h_;
  const SoundGroupRecord& g_;
  uint32_t half_;
  uint32_t file_ = kSoundNoFile;
  uint32_t items_ = 0;
  uint32_t count_ = 0;
  std::vector<uint32_t> made_;  // nodes made by this load, released again when it fails
};

// Guards the two calls that work on both halves; the half functions do not ask this themselves.
bool Initialised(const char* what) {
  if (R().initialised != 0) return true;
  ORVIX_LOG_WARN(orvix::log::core(), "sound groups: {} before the bank system is initialised", what);
  SoundSlotFlagSettle(kSoundReportRequest);
  return false;
}

}  // namespace

uint32_t SoundGroupHalfLoad(int32_t group, uint32_t globalSlot, uint32_t half) {
  SoundBankHalf& h = HalfOf(globalSlot, half);
  if (group == kSoundResidentGroup && h.resident_loaded != 0) return Refuse("the resident group is loaded already", group);
  // This holds for the resident group too, so it has to be loaded before a current group.
  if (h.current_group != kSoundNoBank) return Refuse("another group is current", group);
  if (h.header == 0) return Refuse("the half holds no bank", group);
  const uint32_t record = GroupRecordFind(h, group);
  if (record == 0) return Refuse("the bank has no such group", group);
  GroupLoad load(h, record, half);
  if (!load.Run()) {
    load.Release();
    // The refusals above have shown that no loaded group uses this list, so clearing it loses no
    // buffers.
    const ItemList list = TargetList(h, group);
    list.items = 0;
    list.count = 0;
    return 0;
  }
  const ItemList list = TargetList(h, group);
  list.items = load.items();
  list.count = load.count();
  if (group == kSoundResidentGroup) {
    h.resident_loaded = 1;
  } else {
    h.current_group = group;
  }
  return 1;
}

uint32_t SoundGroupHalfUnload(int32_t group, uint32_t globalSlot, uint32_t half) {
  SoundBankHalf& h = HalfOf(globalSlot, half);
  if (group == kSoundResidentGroup) {
    if (h.resident_loaded != 0 && h.current_group != kSoundNoBank) {
      return Refuse("the resident group stays while a current group is loaded", group);
    }
  } else if (group == kSoundNoBank) {
    return Refuse("no group to unload", group);
  } else if (h.current_group == kSoundNoBank) {
    return Refuse("the half has no current group", group);
  } else if (h.current_group != group) {
    return Refuse("another group is current", group);
  }
  if (h.header == 0) return Refuse("the half holds no bank", group);
  const uint32_t record = GroupRecordFind(h, group);
  if (record == 0) return Refuse("the bank has no such group", group);
  const ItemList list = TargetList(h, group);
  for (uint32_t j = 0; list.items != 0 && j < list.count; ++j) {
    SoundGroupItem& item = GuestRef<SoundGroupItem>(list.items + j * uint32_t(sizeof(SoundGroupItem)));
    // Items whose buffer was given back at the end of the load hold 0 here and are passed over.
    if (item.buffer != 0) SoundTransferBufferFree(item.buffer, item.memory_kind);
    item.buffer = 0;
  }
  SoundHeapFree(list.items);
  list.items = 0;
  list.count = 0;
  // From here on a 0 result does not mean that nothing changed: a listed node without data is
  // reported and turns the result to 0, but the other nodes are still released and the group state
  // is still cleared.
  uint32_t result = 1;
  const SoundGroupRecord& g = GuestRef<SoundGroupRecord>(record);
  for (uint32_t i = 0; i < g.node_count; ++i) {
    const uint32_t id = NodeEntry(g, i).node_id;
    if (id == kSoundNoNodeId) continue;
    const uint32_t node = SoundNodeAt(id);
    // A node that cannot be found is skipped without a report, whereas MakeNodes fails the load on
    // one.
    if (node == 0 || !TakesGroupData(NodeType(node))) continue;
    if (SoundNodePayload(node) != 0) {
      SoundNodeRelease(node);
    } else {
      ReportNode("has no data to release", id);
      result = 0;
    }
  }
  if (group == kSoundResidentGroup) {
    h.resident_loaded = 0;
  } else {
    h.current_group = kSoundNoBank;
  }
  return result;
}

uint32_t SoundGroupLoad(int32_t group, uint32_t globalSlot) {
  if (!Initialised("a group load")) return 0;
  if (SoundGroupHalfLoad(group, globalSlot, 0) == 0) return 0;
  if (SoundMgrBankVariantOption() == 0) return 1;
  if (SoundGroupHalfLoad(group, globalSlot, 1) != 0) return 1;
  // Half 0 is rolled back so that a failed load does not leave the halves with different groups.
  // The result is not looked at, as the load has failed either way.
  SoundGroupHalfUnload(group, globalSlot, 0);
  return 0;
}

void SoundGroupStop(int32_t group, uint32_t globalSlot, uint32_t half) {
  const SoundBankHalf& h = HalfOf(globalSlot, half);
  const uint32_t record = GroupRecordFind(h, group);
  if (record == 0) {
    Refuse(h.header == 0 ? "no bank to stop a group of" : "no such group to stop", group);
    return;
  }
  const SoundGroupRecord& g = GuestRef<SoundGroupRecord>(record);
  for (uint32_t i = 0; i < g.node_count; ++i) {
    const uint32_t id = NodeEntry(g, i).node_id;
    if (id == kSoundNoNodeId) continue;
    const uint32_t node = SoundNodeAt(id);
    // Goes by payload and not by type, so a listed node of any type that has data is stopped.
    if (SoundNodePayload(node) != 0) SoundNodeStopInstances(node);
  }
}

uint32_t SoundGroupUnload(int32_t group, uint32_t globalSlot) {
  if (!Initialised("a group unload")) return 0;
  // Read once, so that the stop and the unload agree on whether half 1 takes part.
  const uint32_t secondary = SoundMgrBankVariantOption();
  SoundGroupStop(group, globalSlot, 0);
  if (secondary != 0) SoundGroupStop(group, globalSlot, 1);
  // Placed after the stops of both halves and before the first buffer is freed, so one pass serves
  // both.
  SoundInstancesProcess();
  // Half 1 goes first, the reverse of the load. If it answers 0, half 0 keeps its group loaded,
  // though the group's sounds have been stopped.
  if (secondary != 0 && SoundGroupHalfUnload(group, globalSlot, 1) == 0) return 0;
  return SoundGroupHalfUnload(group, globalSlot, 0);
}

uint32_t SoundGroupSwitch(int32_t group) {
  const SoundLockAScope lock;
  if (!lock) return 0;
  uint32_t selector;
  if (R().level_slot.loaded != 0) {
    selector = 0;
  } else if (R().global_slot.loaded != 0) {
    selector = 1;
  } else {
    return Refuse("no bank is loaded to switch groups in", group);
  }
  // Half 0 speaks for the slot; half 1 is not compared.
  const int32_t current = SlotOf(selector).halves[0].current_group;
  if (group == current && current != kSoundNoBank) return 1;
  // The old group goes before the new one is read, so their buffers need not fit in memory
  // together. If the load then fails, the slot is left without a current group.
  if (current != kSoundNoBank && SoundGroupUnload(current, selector) == 0) return 0;
  return SoundGroupLoad(group, selector);
}

void SoundBankHalfStopAll(uint32_t globalSlot, uint32_t half) {
  const SoundBankHalf& h = HalfOf(globalSlot, half);
  if (h.current_group != kSoundNoBank) SoundGroupStop(h.current_group, globalSlot, half);
  if (h.resident_loaded != 0) SoundGroupStop(kSoundResidentGroup, globalSlot, half);
  if (h.header == 0) return;
  // The count is read again each step: a stop can change the half.
  for (uint32_t i = 0; h.nodes != 0 && i < h.node_count; ++i) {
    const uint32_t node = h.nodes + i * uint32_t(sizeof(SoundBankNode));
    if (SoundNodePayload(node) != 0) SoundNodeStopInstances(node);
  }
}

// Groups and buffers stay loaded; the single pass at the end follows the stops of both halves.
void SoundBankStopAll(uint32_t globalSlot) {
  SoundBankHalfStopAll(globalSlot, 0);
  if (SoundMgrBankVariantOption() != 0) SoundBankHalfStopAll(globalSlot, 1);
  SoundInstancesProcess();
}

}  // namespace tarn::sound
