/*
 * Keeps a row of effect stages and tells the reader which node to pull from. Configure releases
 * the old row, builds stages from the description, links each to its predecessor and connects
 * stage 0 to the source, and a failing step stops the ones after it. The steps share the stage
 * array, the source word and first_link. Parameters go in separately, table entry i to stage i, so
 * the row has to be built first. The class table begins as a copy of the voice base's, which must
 * be filled beforehand.
 */
#include "game/sound/voices/sound_voice_effect_chain.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_effect_stage.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_effect_chain_table{"sound.effect_chain_table"};

TARN_GUEST_FUNCTION(SoundEffectChainDestroy);
TARN_GUEST_FUNCTION(SoundEffectChainGetOutput);

namespace {

constexpr uint32_t kReportChannel = 0;

SoundEffectChain& Chain(uint32_t chain) { return GuestRef<SoundEffectChain>(chain); }
uint32_t Stages(uint32_t chain) { return chain + uint32_t(offsetof(SoundEffectChain, stages)); }
uint32_t StageCount(uint32_t chain) { return Chain(chain).stages.count; }
// Entry i of the row (reported and 0 past the count).
uint32_t StageAt(uint32_t chain, uint32_t i) {
  // The array helper answers the entry's address, so the stage itself takes a second read; callers
  // must expect 0 for an empty entry too.
  const uint32_t entry = SoundArrayAt4(Stages(chain), i);
  return entry == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(entry));
}

}  // namespace

void SoundEffectChainTableStaticInit() {
  SoundOutClassTable& t = *g_sound_effect_chain_table;
  // The copy comes first, since it would overwrite the two slots replaced below.
  t = *g_sound_out_voice_base_table;
  t.slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundEffectChainDestroy);
  t.slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(SoundEffectChainGetOutput);
}
TARN_GUEST_FUNCTION(SoundEffectChainTableStaticInit);

void SoundEffectChainCtor(uint32_t chain, uint32_t source) {
  SoundOutVoiceBaseCtor(chain, 1);
  SoundEffectChain& c = Chain(chain);
  c.base.vtable = g_sound_effect_chain_table.address();
  c.source = source;
  // ConnectFirstStage tests for -1; a 0 here would count as a live connection and be removed.
  c.first_link = -1;
  c.stages_class = kSoundItemTableClass;
  // With a count of 0, OutputEnd answers the source until a row is built.
  c.stages = SoundDynArray{0, 0, 0};
  c.unused72 = 0;
}

void SoundEffectChainDtor(uint32_t chain) {
  Chain(chain).base.vtable = g_sound_effect_chain_table.address();
  SoundEffectChainReleaseStages(chain);
  SoundArrayRelease(Stages(chain));
  // The source is forgotten, not deleted: the chain owns its stages but not what feeds them.
  Chain(chain).source = 0;
  SoundOutVoiceBaseDtor(chain);
}

uint32_t SoundEffectChainDestroy(uint32_t chain, uint32_t flags) {
  SoundEffectChainDtor(chain);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(chain);
  return chain;
}

uint32_t SoundEffectChainGetOutput(uint32_t chain, uint32_t index) {
  return index == 0 ? SoundEffectChainOutputEnd(chain) : 0;
}

uint32_t SoundEffectChainConfigure(uint32_t chain, uint32_t desc, uint32_t source_slot) {
  // The old row goes before the source is checked, so a 0 in source_slot still empties it.
  SoundEffectChainReleaseStages(chain);
  const uint32_t source = GuestRef<be<uint32_t>>(source_slot);
  if (source == 0) return kSoundFail;
  Chain(chain).source = source;
  bridge::GuestStackFrame frame;
  const uint32_t format = frame.Allocate(sizeof(SoundOutFormat));
  // Every stage is created from this copy of the source's format, held in the guest frame because
  // BuildStages takes an address.
  GuestRef<SoundOutFormat>(format) = GuestRef<SoundOutNode>(source).format;
  uint32_t code = SoundEffectChainBuildStages(chain, desc, format);
  // Codes are tested as signed numbers: 0x80004005 reads as -2147467259 and stops the sequence,
  // while 0 goes on.
  if (int32_t(code) >= 0) code = SoundEffectChainLinkStages(chain);
  if (int32_t(code) >= 0) code = SoundEffectChainConnectFirstStage(chain);
  if (int32_t(code) < 0) {
    // Stages already built stay in the array until the next Configure or the destructor releases
    // them.
    Chain(chain).source = 0;
    return code;
  }
  return 0;
}

uint32_t SoundEffectChainReleaseStages(uint32_t chain) {
  const uint32_t n = StageCount(chain);
  bridge::GuestStackFrame frame;
  const uint32_t slot = frame.Allocate(4);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t stage = StageAt(chain, i);
    if (stage == 0) continue;
    // The release routine takes the address of a reference, so the stage goes through a scratch
    // word.
    GuestRef<be<uint32_t>>(slot) = stage;
    SoundReleaseObjectRef(slot);
  }
  SoundArrayRelease(Stages(chain));
  // The connection went with stage 0; a stale index would make ConnectFirstStage remove it from a
  // new stage.
  Chain(chain).first_link = -1;
  return 0;
}

uint32_t SoundEffectChainBuildStages(uint32_t chain, uint32_t desc, uint32_t format) {
  const SoundEffectChainRecord& d = GuestRef<SoundEffectChainRecord>(desc);
  const uint32_t n = d.count;
  // An empty row is valid: the reader then takes the source directly.
  if (n == 0) return 0;
  // Without room for the row nothing is built (rather than stages written past it).
  if (!SoundWordArrayResize(Stages(chain), n, 0)) return kSoundFail;
  const uint32_t registry = SoundEffectRegistryGet();
  bridge::GuestStackFrame frame;
  const uint32_t slot = frame.Allocate(4);
  for (uint32_t i = 0; i < n; ++i) {
    const auto* item_word = core::GuestRecordOrNull<be<uint32_t>>(uint32_t(d.items) + 4 * i);
    const uint32_t item = item_word == nullptr ? 0 : uint32_t(*item_word);
    const auto* it = core::GuestRecordOrNull<SoundEffectItem>(item);
    if (it == nullptr || SoundEffectRegistryHas(registry, it->type_id) == 0) return kSoundFail;
    GuestRef<be<uint32_t>>(slot) = 0;
    if (SoundEffectStageCreate(slot, format) != 0) return kSoundFail;
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    const uint32_t code = SoundEffectStageSetEffect(stage, item);
    if (int32_t(code) < 0) {
      // The stage is not in the row yet, so ReleaseStages would not find it and it has to be
      // deleted here.
      SoundOutCallDelete(stage, kSoundOutDeleteFree);
      return code;
    }
    GuestRef<be<uint32_t>>(SoundArrayAt4(Stages(chain), i)) = stage;
  }
  return 0;
}

uint32_t SoundEffectChainLinkStages(uint32_t chain) {
  const uint32_t c = StageCount(chain);
  if (c == 0) return 0;
  // With three stages, 2 is linked to 1, then 1 to 0; a single stage makes no pass. The count of 0
  // is answered above because c - 1 would wrap to 4294967295.
  for (uint32_t i = c - 1; i >= 1; --i) {
    const uint32_t stage = StageAt(chain, i);
    SoundOutCallRemoveSource(stage, 0);
    if (SoundOutCallAddSource(stage, StageAt(chain, i - 1)) == -1) return kSoundFail;
  }
  Chain(chain).first_link = -1;
  return 0;
}

uint32_t SoundEffectChainConnectFirstStage(uint32_t chain) {
  SoundEffectChain& c = Chain(chain);
  const uint32_t source = c.source;
  if (source == 0) return kSoundFail;
  if (StageCount(chain) == 0) return 0;
  const uint32_t first = StageAt(chain, 0);
  if (first == 0) return 0;
  if (c.first_link != -1) SoundOutCallRemoveSource(first, uint32_t(int32_t(c.first_link)));
  const int32_t link = SoundOutCallAddSource(first, source);
  // A refused connection stores -1, which marks the chain as not connected.
  Chain(chain).first_link = link;
  return link == -1 ? kSoundFail : 0;
}

uint32_t SoundEffectChainApplyStageParams(uint32_t chain, uint32_t table_object) {
  // The argument points at the class word, so the distance between the two members leads to the
  // array behind it.
  const uint32_t table = table_object + uint32_t(offsetof(SoundItemSet, table) - offsetof(SoundItemSet, class_table));
  const uint32_t entries = GuestRef<SoundDynArray>(table).count;
  // The voice keeps the table no longer than the row; an entry past it, or one whose stage a
  // failed build left out, has no stage to take its values.
  if (entries > StageCount(chain)) SoundAssertFailed236("effect chain: more parameter entries than stages");
  const uint32_t n = std::min(entries, StageCount(chain));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t stage = StageAt(chain, i);
    const uint32_t entry = SoundArrayAt32(table, i);
    if (stage == 0 || entry == 0) continue;
    const uint32_t header = entry + uint32_t(offsetof(SoundItem, map));
    // At most the map's count of steps, so that a damaged map cannot hold the voice's section.
    uint32_t left = GuestRef<SoundTreeHeader>(header).count;
    // The header doubles as the end marker of the in-order walk. For a map of three nodes, left is
    // 3, 2 and 1 at the visits and 0 after the last.
    for (uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost; node != header && node != 0 && left != 0;
         node = SoundTreeNext(node), --left) {
      const SoundByteMapNode& n8 = GuestRef<SoundByteMapNode>(node);
      const uint32_t value = node + uint32_t(offsetof(SoundByteMapNode, value));
      // A refusal ends the whole call: values already forwarded stay in force, and this stage's
      // enabled flag is not updated.
      if (int32_t(SoundEffectStageForwardParams(stage, n8.key, value)) < 0) {
        SoundSlotFlagSettle(kReportChannel);
        return kSoundFail;
      }
    }
    const uint8_t enabled = GuestRef<SoundItem>(entry).flag;
    SoundEffectStage& s = GuestRef<SoundEffectStage>(stage);
    if (s.enabled != enabled) s.enabled = enabled;
  }
  return 0;
}

uint32_t SoundEffectChainOutputEnd(uint32_t chain) {
  const uint32_t n = StageCount(chain);
  // For three stages this reads entry 2; a last entry holding 0 is answered as 0, not as the
  // source.
  return n == 0 ? uint32_t(Chain(chain).source) : StageAt(chain, n - 1);
}

uint32_t SoundEffectChainFirstStage(uint32_t chain) { return StageCount(chain) == 0 ? 0 : StageAt(chain, 0); }

}  // namespace tarn::sound
