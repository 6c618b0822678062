/*
 * Copies the input's records and blob into engine memory, builds the records other than type 1
 * into the nodes of a small bank and inspects what came out. A build that returns 0 is accepted as
 * refused; after any other, the checker follows the node's type to its tables and children. An
 * error skips the remaining builds, while the clean-up at the end runs either way.
 */
#include "tests/game/sound/fuzz/sound_node_build_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using namespace sound;

constexpr uint32_t kRecordBytes = sizeof(SoundBankNodeRecord);

struct Bank {
  SoundBlob blob;
  uint32_t nodes;
  uint32_t count;
  // The order of the tests keeps the subtractions from wrapping. With base 0x1000 and size 0x100,
  // address 0x10F0 leaves 0x10 bytes, so a range of 0x20 is refused.
  bool Inside(uint32_t address, uint64_t bytes) const {
    return address >= blob.base && address - blob.base <= blob.size && bytes <= blob.size - (address - blob.base);
  }
  // 0 stands for no child. Another address must fall on the start of a node in the array; that
  // node need not be built yet.
  bool IsNode(uint32_t child) const {
    return child == 0 || (child >= nodes && child - nodes < count * sizeof(SoundBankNode) &&
                          (child - nodes) % sizeof(SoundBankNode) == 0);
  }
};

std::string CheckLayer(const Bank& b, const SoundLayerNode& n) {
  // Tested before the table is walked, so a corrupt count cannot drive the loop.
  if (n.count > kSoundLayerEntryLimit) return "a layer of more than 16 entries was built";
  if (n.count != 0 && !b.Inside(n.table, uint64_t(n.count) * sizeof(SoundLayerEntry))) return "a layer table leaves the blob";
  for (uint32_t i = 0; i < n.count; ++i) {
    const SoundLayerEntry& e = GuestRef<SoundLayerEntry>(n.table + i * uint32_t(sizeof(SoundLayerEntry)));
    if (!b.IsNode(e.child)) return "a layer child is not a node";
    // A negative count becomes huge here, -1 being 0xFFFFFFFF, and the 64-bit product below then
    // fails the range test instead of wrapping.
    const uint32_t mods = uint32_t(int32_t(e.modifiers_count));
    if (mods != 0 && !b.Inside(e.modifiers, uint64_t(mods) * sizeof(SoundLayerModifier))) return "modifiers leave the blob";
    for (uint32_t m = 0; m < mods; ++m) {
      const SoundLayerModifier& mod = GuestRef<SoundLayerModifier>(e.modifiers + m * uint32_t(sizeof(SoundLayerModifier)));
      if (mod.points_count != 0 && !b.Inside(mod.points, uint64_t(mod.points_count) * sizeof(SoundModifierPoint)))
        return "points leave the blob";
    }
  }
  return "";
}

// The entry types used here are read through their first word, the child address. The table's
// range is tested before an entry is read.
template <typename Entry>
std::string CheckTable(const Bank& b, uint32_t table, uint32_t count) {
  if (count == 0) return "";
  if (!b.Inside(table, uint64_t(count) * sizeof(Entry))) return "an entry table leaves the blob";
  for (uint32_t i = 0; i < count; ++i) {
    if (!b.IsNode(GuestRef<be<uint32_t>>(table + i * uint32_t(sizeof(Entry))))) return "a child is not a node";
  }
  return "";
}

std::string Check(const Bank& b, uint32_t node) {
  switch (SoundBankNode n = GuestRef<SoundBankNode>(node); n.word(2)) {
    case kSoundNodeTypeLayer: return CheckLayer(b, GuestRef<SoundLayerNode>(node));
    case kSoundNodeTypeSwitch: {
      const SoundSwitchNode& s = GuestRef<SoundSwitchNode>(node);
      return CheckTable<SoundSwitchEntry>(b, s.table, s.count);
    }
    case kSoundNodeTypeRandom: {
      const SoundRandomNode& r = GuestRef<SoundRandomNode>(node);
      return CheckTable<SoundRandomEntry>(b, r.table, r.count2);
    }
    case kSoundNodeTypePlaylist: {
      const SoundPlaylistNode& p = GuestRef<SoundPlaylistNode>(node);
      // The extra field is the address of a word that holds the child, so that word's range is
      // tested before it is read.
      if (p.extra != 0 && (!b.Inside(p.extra, 4) || !b.IsNode(GuestRef<be<uint32_t>>(p.extra))))
        return "the extra reference is not in the blob or not a node";
      return CheckTable<SoundPlaylistEntry>(b, p.table, p.count);
    }
    case kSoundNodeTypeSequence: {
      const SoundSequenceNode& s = GuestRef<SoundSequenceNode>(node);
      // Loop ends are indices: 3 entries allow 0 to 2, and an empty sequence allows no loop.
      if (s.loop != 0 && (s.loop_start >= s.count || s.loop_end >= s.count)) return "a loop end past the entries";
      return CheckTable<be<uint32_t>>(b, s.table, s.count);
    }
    default: return "";
  }
}

}  // namespace

std::string SoundNodeBuildInputRun(const uint8_t* data, size_t size) {
  if (size < 1 || size > kSoundNodeBuildInputMaxBytes) return "";
  // Bytes 0 and 16 both give 1 record, and 15 gives 16.
  const uint32_t count = 1 + data[0] % 16;
  if (size < 1 + size_t(count) * kRecordBytes) return "";
  GuestProgram program("sound_node_build_fuzz");
  *g_sound_heap_bytes = 0;
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  const uint32_t blob_bytes = uint32_t(size - 1 - count * kRecordBytes);
  // The 4 extra bytes keep the allocation from being empty when the input has no blob. The stated
  // size leaves them out, so a reference into them counts as outside.
  Bank b{{SoundHeapAlloc(blob_bytes + 4), blob_bytes}, SoundHeapAlloc(count * uint32_t(sizeof(SoundBankNode))), count};
  const uint32_t records = SoundHeapAlloc(count * kRecordBytes);
  std::string failure;
  if (b.blob.base == 0 || b.nodes == 0 || records == 0) failure = "no engine memory for the bank";
  for (uint32_t i = 0; failure.empty() && i < count * kRecordBytes; ++i) GuestRef<uint8_t>(records + i) = data[1 + i];
  for (uint32_t i = 0; failure.empty() && i < blob_bytes; ++i)
    GuestRef<uint8_t>(b.blob.base + i) = data[1 + count * kRecordBytes + i];
  for (uint32_t i = 0; failure.empty() && i < count * sizeof(SoundBankNode); ++i) GuestRef<uint8_t>(b.nodes + i) = 0;
  // Taken after the bank's own blocks, so that a later difference comes from the builds.
  const uint32_t before = *g_sound_heap_bytes;
  SoundNodeArraySet(0, 0, b.nodes, count);
  for (uint32_t n = 0; failure.empty() && n < count; ++n) {
    const uint32_t node = b.nodes + n * uint32_t(sizeof(SoundBankNode));
    // Type 1 loads through a device, which the builds do not reach.
    if (GuestRef<SoundBankNodeRecord>(records + n * kRecordBytes).word(2) == 1) continue;
    if (SoundNodeCopyPayload(records + n * kRecordBytes, node, 0, b.blob) != 0) failure = Check(b, node);
  }
  if (failure.empty() && *g_sound_heap_bytes != before) failure = "a build left an engine block behind";
  // The array is unset before its memory is freed, so the engine's table does not keep a released
  // address.
  SoundNodeArraySet(0, 0, 0, 0);
  for (const uint32_t block : {b.blob.base, b.nodes, records}) SoundHeapFree(block);
  SoundLocksDestroy();
  return failure;
}

}  // namespace tarn::test
