#include "game/sound/sound_channel_sends.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"

namespace tarn::sound {

namespace {

// The 8-byte value the item parameter calls read: its first word is the value.
struct SendValue {
  be<uint32_t> value;
  be<uint32_t> second;
};
static_assert(sizeof(SendValue) == 8);

inline constexpr uint8_t kValueKindFloat = 1;
inline constexpr uint8_t kValueKindInteger = 2;

// One parameter of an item: its index, the kind of its value and the value's bits.
struct SendParam {
  uint8_t index;
  uint8_t kind;
  uint32_t bits;
};

// Sends to one target: (parameter index, value kind, address of the value).
using ParamSink = std::function<void(uint32_t index, uint32_t kind, uint32_t value)>;

// Effect A's parameters in the order the engine is given them.
struct EffectAParams {
  SendParam params[4];
};

EffectAParams EffectA(uint32_t mode, float p0, float p2, float p3) {
  return {{{1, kValueKindInteger, mode},
           {0, kValueKindFloat, std::bit_cast<uint32_t>(p0)},
           {2, kValueKindFloat, std::bit_cast<uint32_t>(p2)},
           {3, kValueKindFloat, std::bit_cast<uint32_t>(p3)}}};
}

void SendAll(const SendParam* params, uint32_t count, const ParamSink& sink) {
  bridge::GuestStackFrame frame;
  auto value = frame.Local<SendValue>();
  *value = SendValue{std::bit_cast<uint32_t>(kSoundZero), 0};
  for (uint32_t i = 0; i < count; ++i) {
    value->value = params[i].bits;
    sink(params[i].index, params[i].kind, value.address());
  }
}

// The manager in the global when the channel's sends may change: sound on, the chain made, and a
// channel the table has. The channel is compared unsigned: a negative one names no entry.
SoundManager* SendManager(uint32_t channel) {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr || m->enabled == 0 || m->effect_chain_created == 0 || m->effect_chain == 0) return nullptr;
  if (channel >= std::min<uint32_t>(m->channel_count, kSoundChannelEntryCount)) return nullptr;
  return m;
}

bool ObjectEmitterOnChannel(const SoundManager& m, uint32_t channel) {
  for (uint32_t i = 0; i < m.object_emitters.count; ++i) {
    const auto* e = core::GuestRecordOrNull<SoundObjectEmitterEntry>(SoundObjectEmitterAt(m, i));
    if (e != nullptr && e->channel == channel) return true;
  }
  return false;
}

// The chain on group B's master object, both items off; false when the engine refused it.
bool MasterChainApply(SoundManager& m) {
  if (int32_t(AmbientApiItemsReset(m.effect_chain, 0)) < 0) return false;
  AmbientApiItemSetFlag(m.effect_a_item, 0);
  AmbientApiItemSetFlag(m.effect_b_item, 0);
  m.master_chain_applied = 1;
  return true;
}

// The setters' master step: only while an object emitter plays on the channel, applying the chain
// first when it is not yet on the master object.
void MasterItemSet(SoundManager& m, uint32_t channel, uint8_t item, uint32_t on, const SendParam* params,
                   uint32_t count) {
  if (!ObjectEmitterOnChannel(m, channel)) return;
  if (m.master_chain_applied == 0 && !MasterChainApply(m)) {
    m.master_chain_applied = 0;
    return;
  }
  if (on == 0) {
    AmbientApiItemSetFlag(item, 0);
    return;
  }
  AmbientApiItemSetFlag(item, 1);
  SendAll(params, count, [item](uint32_t index, uint32_t kind, uint32_t value) {
    AmbientApiItemSetParams(item, index, kind, value);
  });
}

void ChannelItemSet(int32_t engine_channel, uint8_t item, uint32_t on, const SendParam* params, uint32_t count) {
  if (on == 0) {
    SoundObjItemSetFlag(engine_channel, item, 0);
    return;
  }
  SoundObjItemSetFlag(engine_channel, item, 1);
  SendAll(params, count, [engine_channel, item](uint32_t index, uint32_t kind, uint32_t value) {
    SoundObjItemSetParams(engine_channel, item, index, kind, value);
  });
}

}  // namespace

void SoundChannelEffectsAttach(uint32_t, uint32_t channel) {
  SoundLockScope lock;
  SoundManager* m = SendManager(channel);
  if (m == nullptr) return;
  if (m->channel_entries[channel].source_classes != 0) {
    SoundItemPairApply(m->mix_targets[0]);
    SoundItemPairApply(m->mix_targets[1]);
    return;
  }
  if (ObjectEmitterOnChannel(*m, channel)) MasterChainApply(*m);
  const int32_t engine_channel = int32_t(uint32_t(m->channel_entries[channel].engine_channel));
  // The reset keeps a byte of its caller's with the items; this caller has none of its own.
  if (int32_t(SoundObjItemsReset(engine_channel, m->effect_chain, 0)) < 0) return;
  SoundObjItemSetFlag(engine_channel, m->effect_a_item, 0);
  SoundObjItemSetFlag(engine_channel, m->effect_b_item, 0);
}
TARN_GUEST_FUNCTION(SoundChannelEffectsAttach, 821E1938);

void SoundChannelEffectASet(uint32_t, uint32_t channel, uint32_t on, uint32_t mode, float p0, float p2, float p3) {
  SoundLockScope lock;
  SoundManager* m = SendManager(channel);
  if (m == nullptr) return;
  on &= 0xFFu;
  const EffectAParams a = EffectA(mode, p0, p2, p3);
  const uint8_t item = m->effect_a_item;
  MasterItemSet(*m, channel, item, on, a.params, 4);
  if (m->channel_entries[channel].source_classes == 0) {
    ChannelItemSet(int32_t(uint32_t(m->channel_entries[channel].engine_channel)), item, on, a.params, 4);
    return;
  }
  // The source classes use the chain's first item, effect A, as configured for them.
  const uint32_t classes[2] = {m->mix_targets[0], m->mix_targets[1]};
  for (uint32_t c : classes) SoundItemPairSetFlag(c, on != 0 ? 1 : 0);
  if (on == 0) return;
  SendAll(a.params, 4, [&classes](uint32_t index, uint32_t kind, uint32_t value) {
    for (uint32_t c : classes) SoundItemPairSetParams(c, index, value, kind);
  });
}
TARN_GUEST_FUNCTION(SoundChannelEffectASet, 821E1AC8);

void SoundChannelEffectBSet(uint32_t, uint32_t channel, uint32_t on, float p0) {
  SoundLockScope lock;
  SoundManager* m = SendManager(channel);
  if (m == nullptr || m->channel_entries[channel].source_classes != 0) return;
  on &= 0xFFu;
  const SendParam b[1] = {{0, kValueKindFloat, std::bit_cast<uint32_t>(p0)}};
  const uint8_t item = m->effect_b_item;
  MasterItemSet(*m, channel, item, on, b, 1);
  ChannelItemSet(int32_t(uint32_t(m->channel_entries[channel].engine_channel)), item, on, b, 1);
}
TARN_GUEST_FUNCTION(SoundChannelEffectBSet, 821E1EA0);

}  // namespace tarn::sound
