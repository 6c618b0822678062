#include "game/sound/sound_effect_chain.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_chains.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"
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
  SoundEffectFactoryRegister(manager);
  if (m->effects_registered == 0) return 0;
  bridge::GuestStackFrame frame;
  auto items = frame.Local<ChainItems>();
  items->items[0] = ChainItem{m->effect_types[0], 0};
  items->items[1] = ChainItem{m->effect_types[1], 0};
  items->addresses[0] = core::GuestFieldAddress<ChainItems>(items.address(), items->items[0]);
  items->addresses[1] = core::GuestFieldAddress<ChainItems>(items.address(), items->items[1]);
  m->effect_a_item = kSoundEffectAItem;
  m->effect_b_item = kSoundEffectBItem;
  const uint32_t chain_word = core::GuestFieldAddress<SoundManager>(manager, m->effect_chain);
  const uint32_t array = core::GuestFieldAddress<ChainItems>(items.address(), items->addresses[0]);
  if (int32_t(SoundEngineEffectChainCreate(2, array, chain_word)) < 0) {
    m->effect_chain = 0;
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect chain: the engine made no chain; a later start-up step tries again");
    return 0;
  }
  // The source classes take the chain only with the engine's listener, which this start-up does
  // not make yet (the listener flag stays 0).
  if (m->listener_flag != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect chain: no source classes to register the chain with");
  }
  m->effect_chain_created = 1;
  return 1;
}
TARN_GUEST_FUNCTION(SoundEffectChainCreate);

}  // namespace tarn::sound
