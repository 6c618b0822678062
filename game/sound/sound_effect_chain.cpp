/*
 * Builds the manager's shared engine-side objects: the two-effect chain and the pair of source
 * classes. Chain creation checks its guards, registers the effect types, lays the items out in a
 * guest stack frame and lets the engine write the chain's handle straight into the manager. The
 * created mark goes up last, so a failed call can be repeated. Source classes are made afresh on
 * each call for an existing manager. Both paths hold the sound lock.
 */
#include "game/sound/sound_effect_chain.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_chains.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"
#include "game/sound/sound_source_queries.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

// A chain item as the engine copies it: the effect type's handle and a zero word.
struct ChainItem {
  be<uint32_t> type;
  be<uint32_t> zero;
};
static_assert(sizeof(ChainItem) == 8);

struct ChainItems {
  ChainItem items[2];
  be<uint32_t> addresses[2];
};

}  // namespace

uint32_t SoundEffectChainCreate(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0 || m->effect_chain_created != 0) return 0;
  // Success is read back from effects_registered, not from a result. This step has to come first
  // because the type handles for the items are taken from the manager.
  SoundEffectFactoryRegister(manager);
  if (m->effects_registered == 0) return 0;
  bridge::GuestStackFrame frame;
  auto items = frame.Local<ChainItems>();
  items->items[0] = ChainItem{m->effect_types[0], 0};
  items->items[1] = ChainItem{m->effect_types[1], 0};
  // The engine takes an array of item addresses, not the items: for a frame record at X the items
  // lie at X and X+8, their addresses at X+16 and X+20, and X+16 is what the call gets.
  items->addresses[0] = core::GuestFieldAddress<ChainItems>(items.address(), items->items[0]);
  items->addresses[1] = core::GuestFieldAddress<ChainItems>(items.address(), items->items[1]);
  m->effect_a_item = kSoundEffectAItem;
  m->effect_b_item = kSoundEffectBItem;
  const uint32_t chain_word = core::GuestFieldAddress<SoundManager>(manager, m->effect_chain);
  const uint32_t array = core::GuestFieldAddress<ChainItems>(items.address(), items->addresses[0]);
  // The result is read as signed, so any value with the top bit set is a failure. The handle word
  // is then zeroed, so nothing left in it can pass for a chain.
  if (int32_t(SoundEngineEffectChainCreate(2, array, chain_word)) < 0) {
    m->effect_chain = 0;
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect chain: the engine made no chain; a later start-up step tries again");
    return 0;
  }
  if (m->listener_flag != 0) SoundItemPairConfigure(m->effect_chain, m->effect_a_item);
  m->effect_chain_created = 1;
  return 1;
}
TARN_GUEST_FUNCTION(SoundEffectChainCreate);

namespace {

uint32_t SourceClassCreate(uint32_t table, uint32_t argument) {
  const uint32_t source_class = SoundPositionalObjectCreate(table, argument);
  SoundEmitterParamInstall(source_class, TARN_GUEST_ADDRESS(SoundSourceParamBlockQuery));
  SoundSourceClassSetMarkerCallback(source_class, TARN_GUEST_ADDRESS(GuestEmptyFunction));
  return source_class;
}

}  // namespace

void SoundSourceClassesCreate(uint32_t manager, uint32_t argument) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return;
  // Both arguments are stored first and read back for the calls below; the signed field returns
  // the same 32 bits after the double cast.
  m->source_class_arg_a = int32_t(argument);
  m->source_class_arg_b = argument;
  bridge::GuestStackFrame frame;
  auto table = frame.Local<SoundSourceCallbacks>();
  *table = SoundSourceCallbacks{TARN_GUEST_ADDRESS(SoundSourceRelativePosition),
                                TARN_GUEST_ADDRESS(SoundEmitterVelocityQuery),
                                TARN_GUEST_ADDRESS(GuestEmptyFunction),
                                TARN_GUEST_ADDRESS(SoundEmitterByteParamQuery),
                                TARN_GUEST_ADDRESS(SoundEmitterWordParamQuery),
                                TARN_GUEST_ADDRESS(GuestReturnZero)};
  m->mix_targets[0] = SourceClassCreate(table.address(), uint32_t(int32_t(m->source_class_arg_a)));
  // The engine copied the table: the second class's own slot 0 leaves the first class's alone.
  table->relative_position = TARN_GUEST_ADDRESS(SoundSourceRelativePositionLocked);
  m->mix_targets[1] = SourceClassCreate(table.address(), m->source_class_arg_b);
}

}  // namespace tarn::sound
