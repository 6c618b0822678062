/*
 * Sorts draws into shader variants by a key and fills a graph's variant entries ahead of use.
 * GraphVariantKeyBuild goes from a draw to a key, packing its state with VariantFeatureBitsOf.
 * GraphVariantPrepare goes the other way: it turns the key of each program listed for the object
 * back into a draw state, looks up the entry for it, and shares the finished pair or builds one.
 * Both use g_current_variant_word, whose low byte is part of the key, so it must be set before the
 * key is built.
 */
#include "game/render/materials/graph_variants.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/object_directory.h"
#include "game/render/cache/container_directory.h"
#include "game/render/materials/program_build.h"
#include "game/render/materials/program_cache.h"
#include "game/render/render_engine.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_variant_word{"render.current_variant_word"};

namespace {

using core::GuestRef;
using orvix::be;
using B = VariantFeatureBits;

constexpr uint32_t kNoObjectWord = 0xFFFFFFFF;
constexpr uint32_t kFlagByteBit5 = 1u << 5;

bool Bit(uint32_t word, uint32_t bit) { return (word >> bit & 1u) != 0; }

// A draw item's flag bit and the state bit it stands for: a bit of the state word (kState), the
// flag word (kFlag) or the second state word (kSecond).
enum class StateWord : uint8_t { kState, kFlag, kSecond };
struct ItemBit {
  uint32_t item_bit;
  StateWord word;
  uint32_t bit;
};
// Item flags 0x30 have bits 4 and 5 set, which give state word bit 30 and flag word bit 0. Item
// bit 8 has no row because it sets a byte, not a word's bit.
constexpr ItemBit kItemBits[] = {
    {3, StateWord::kSecond, 3}, {4, StateWord::kState, 30}, {5, StateWord::kFlag, 0},   {6, StateWord::kState, 31},
    {7, StateWord::kFlag, 1},   {9, StateWord::kFlag, 3},   {10, StateWord::kFlag, 5},  {11, StateWord::kSecond, 1},
    {12, StateWord::kFlag, 14}, {13, StateWord::kFlag, 15}, {14, StateWord::kFlag, 19},
};
constexpr uint32_t kItemByteBit = 8;        // the draw state's byte = 1
constexpr uint32_t kItemFlagByteBit = 11;   // also bit 5 of the flag byte
// Set whatever the item's flags are; VariantFeatureBitsOf does not test it, so the feature bits do
// not depend on it.
constexpr uint32_t kItemAlwaysFlagBit = 8;  // of the flag word

// The registry entry's object word of the owner at graph: 0 and false when it has none.
bool ObjectWord(uint32_t owner, int32_t index, uint32_t& word) {
  const uint32_t directory = *core::g_object_directory;
  // With index -1 the directory is searched first, then the engine's own resource table. For an
  // owner found in that table the word is its position there, not a registry id.
  if (index == -1) {
    index = directory != 0 ? core::DirectoryFindObject(directory, owner) : -1;
    if (index == -1) {
      const uint32_t engine = *g_engine;
      if (engine == 0) return false;
      const EngineObject& e = GuestRef<EngineObject>(engine);
      for (uint32_t s = 0; s < kEngineObjectResourceEntries; ++s) {
        if (e.resources[s].first == owner) {
          word = s;
          return true;
        }
      }
      return false;
    }
  }
  const core::IdRegistryEntry* entry = directory != 0 ? core::DirectoryEntry(directory, uint32_t(index)) : nullptr;
  if (entry == nullptr || entry->id == kNoObjectWord) return false;
  word = entry->id;
  return true;
}

bool PairComplete(uint32_t pair) {
  if (pair == 0) return false;
  const BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  return p.shader_b != 0u && p.shader_a != 0u;
}

}  // namespace

// Some states share a feature bit: flag words 0x08, 0x10 and 0x18 each give kFlag3Or4, and a bit
// within 0xE0 gives kFlag5To7. Draws that differ just in such bits get the same result.
uint32_t VariantFeatureBitsOf(const DrawStateRecord& s, uint32_t second_state) {
  const uint32_t state = s.state_word, flags = s.flag_word;
  uint32_t bits = 0;
  if (Bit(second_state, 3)) bits |= B::kSecondState3;
  if (Bit(state, 30)) bits |= B::kState30;
  if (Bit(flags, 0)) bits |= B::kFlag0;
  if (Bit(state, 31)) bits |= B::kState31;
  if (Bit(flags, 1)) bits |= B::kFlag1;
  if (s.zero_byte != 0) bits |= B::kByte;
  if (Bit(flags, 3) || Bit(flags, 4)) bits |= B::kFlag3Or4;
  if ((flags & 0xE0u) != 0) bits |= B::kFlag5To7;
  if ((s.flag_byte & kFlagByteBit5) != 0) bits |= B::kFlagByte5;
  if (Bit(flags, 14)) bits |= B::kFlag14;
  if (Bit(flags, 15)) bits |= B::kFlag15;
  if (Bit(flags, 19)) bits |= B::kFlag19;
  return bits;
}

// Both outputs are overwritten. Item flags 0x900 give zero_byte 1 (bit 8), second state bit 1 and
// flag_byte 0x20 (bit 11), and flag word 0x100. A merged feature comes back as one bit, flag 3 or
// flag 5, which is enough to yield that feature again.
void DrawStateOfItemFlags(uint32_t item_flags, DrawStateRecord& s, uint32_t& second_state) {
  s = DrawStateRecord{};
  second_state = 0;
  uint32_t state = 0, flags = 1u << kItemAlwaysFlagBit;
  for (const ItemBit& b : kItemBits) {
    if (!Bit(item_flags, b.item_bit)) continue;
    uint32_t& word = b.word == StateWord::kState ? state : b.word == StateWord::kFlag ? flags : second_state;
    word |= 1u << b.bit;
  }
  if (Bit(item_flags, kItemByteBit)) s.zero_byte = 1;
  if (Bit(item_flags, kItemFlagByteBit)) s.flag_byte = uint8_t(kFlagByteBit5);
  s.state_word = state;
  s.flag_word = flags;
}

// A new key grows the block by one entry, which can move it, so an entry address from an earlier
// call must not be kept across a call that adds. On failure the result is 0 and the table's fields
// are unchanged.
uint32_t VariantTableFindOrAdd(uint32_t table_address, uint32_t key, uint32_t owner) {
  VariantTable& table = GuestRef<VariantTable>(table_address);
  const uint32_t count = table.count;
  const uint32_t entries = table.entries;
  if (entries != 0) {
    // The room comes from the heap block's own size, so a count that is too large is caught before
    // the search reads past the block.
    const uint32_t held = (GuestRef<core::HeapBlock>(core::BlockOfPayload(entries)).size() - core::kHeapPayloadOffset) /
                          uint32_t(sizeof(VariantEntry));
    if (count > held) {
      ORVIX_LOG_ERROR(core::CoreLog(), "Variant table {:#010x}: {} entries counted in room for {}", table_address,
                      count, held);
      return 0;
    }
    // The entries lie in one heap block (checked above): one host pointer reaches them all.
    const VariantEntry* const held_entries = &GuestRef<VariantEntry>(entries);
    for (uint32_t i = 0; i < count; ++i) {
      if (held_entries[i].key == key) return entries + i * uint32_t(sizeof(VariantEntry));
    }
  } else if (count != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Variant table {:#010x}: {} entries counted without entries", table_address, count);
    return 0;
  }
  const uint32_t bytes = (count + 1) * uint32_t(sizeof(VariantEntry));
  const uint32_t grown = entries == 0 ? core::NewLocked(bytes) : core::HeapReallocLocked(entries, bytes);
  if (grown == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Variant table {:#010x}: no room for entry {}", table_address, count + 1);
    return 0;
  }
  VariantTable& t = GuestRef<VariantTable>(table_address);
  t.entries = grown;
  const uint32_t entry = grown + count * uint32_t(sizeof(VariantEntry));
  GuestRef<VariantEntry>(entry) = VariantEntry{0u, key, owner};
  t.count = count + 1;
  return entry;
}

// The channel is the graph's position among its owner's graphs, found by comparing addresses; -1
// means it is none of them.
int32_t GraphChannel(uint32_t graph) {
  const uint32_t owner = GuestRef<MaterialGraph>(graph).owner;
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
    if (MaterialGraphAddress(owner, i) == graph) return int32_t(i);
  }
  return -1;
}

// Both states are passed by address here, while VariantFeatureBitsOf takes the second one by
// value. On a result of 0, key_out has not been touched.
uint32_t GraphVariantKeyBuild(uint32_t graph, uint32_t key_out, uint32_t draw_state, uint32_t second_state,
                              int32_t index) {
  const uint32_t owner = GuestRef<MaterialGraph>(graph).owner;
  if (owner == 0) return 0;
  uint32_t object_word = 0;
  if (!ObjectWord(owner, index, object_word)) return 0;
  const int32_t channel = GraphChannel(graph);
  if (channel < 0) return 0;
  const uint32_t second = GuestRef<be<uint32_t>>(second_state);
  ContainerKey& key = GuestRef<ContainerKey>(key_out);
  key = ContainerKey{};
  key.kind = object_word;
  key.word0 = VariantFeatureBitsOf(GuestRef<DrawStateRecord>(draw_state), second);
  // Channel 1 with a current variant word of 0x105 gives 1 << kVariantChannelShift | 5 <<
  // kVariantByteShift. GraphVariantPrepare takes the two parts apart again.
  key.word1 = uint32_t(channel) << kVariantChannelShift | (uint32_t(*g_current_variant_word) & 0xFFu)
                                                               << kVariantByteShift;
  return 1;
}

void GraphVariantPrepare(uint32_t graph, int32_t index) {
  const uint32_t engine = *g_engine;
  if (GuestRef<MaterialGraph>(graph).owner == 0u || index == -1 || engine == 0) return;
  const uint32_t directory = *core::g_object_directory;
  const core::IdRegistryEntry* registered =
      directory != 0 ? core::DirectoryEntry(directory, uint32_t(index)) : nullptr;
  if (registered == nullptr) return;
  const uint32_t object_word = registered->id;
  const int32_t channel = GraphChannel(graph);
  if (channel < 0) return;

  // The loop overwrites the variant word for each item of this channel, and the old value is put
  // back after it. A return from inside the loop would skip that.
  const uint32_t saved = *g_current_variant_word;
  bridge::GuestStackFrame frame;
  auto cursor = frame.Local<be<uint32_t>>();
  auto state = frame.Local<DrawStateRecord>();
  auto kind = frame.Local<be<uint32_t>>();
  while (const uint32_t item = cache::ProgramNextOfKind(engine, object_word, cursor.address())) {
    const ProgramEntry& it = GuestRef<ProgramEntry>(item);
    const uint32_t word1 = it.key.word1;
    if ((word1 >> kVariantChannelShift) != uint32_t(channel)) continue;
    uint32_t second = 0;
    DrawStateOfItemFlags(it.key.word0, *state, second);
    *g_current_variant_word = (word1 >> kVariantByteShift) & 0xFFu;
    *kind = 0u;
    const uint32_t entry = ProgramSetFind(graph, state.address(), second, kind.address());
    if (entry == 0 || PairComplete(GuestRef<VariantEntry>(entry).pair)) continue;
    const uint32_t item_pair = GuestRef<ProgramEntry>(item).object;
    // A complete pair is shared when the item's carried value equals the graph's stamp; otherwise
    // the variant is built below.
    if (PairComplete(item_pair) && GuestRef<ProgramEntry>(item).carried == GuestRef<MaterialGraph>(graph).stamp) {
      VariantEntry& e = GuestRef<VariantEntry>(entry);
      // The old pair lacks a shader and item_pair has both, so they are different records and this
      // release cannot drop the new one. The count added below is the entry's own reference.
      if (e.pair != 0u) BufferPairRelease(e.pair);
      e.pair = item_pair;
      BufferPairRecord& p = GuestRef<BufferPairRecord>(item_pair);
      p.ref_count = uint16_t(p.ref_count + 1);
      ProgramSetUpdateParams(graph);
      continue;
    }
    // A nonzero build_lock holds back building, but not the sharing above.
    if (GuestRef<MaterialGraph>(graph).build_lock != 0) continue;
    orvix::console::RtlEnterCriticalSection(g_program_build_lock.address());
    ProgramSetBuild(graph, state.address(), second, 1, index, entry, *kind);
    orvix::console::RtlLeaveCriticalSection(g_program_build_lock.address());
  }
  *g_current_variant_word = saved;
}

}  // namespace tarn::render
