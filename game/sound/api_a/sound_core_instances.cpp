/*
 * Searches and links entries of the global sound instance list, and answers questions about
 * instances, actions and the listener. Both the linker and the idle search go through FindListed,
 * which walks from the head and gives up after a fixed number of steps. No lock is taken here and
 * links change in several steps, so callers must keep others out meanwhile.
 */
#include "game/sound/api_a/sound_core_instances.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kListWalkLimit = 4 * kSoundInstanceLimit;
constexpr uint32_t kFadeableTypes = 0xD71;  // bit type - 1: 1, 5, 6, 7, 9, 11, 12
constexpr uint32_t kActionFadeAllowed = 52;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

// The first listed instance that pred accepts, or 0; a looping list is cut.
template <typename Pred>
uint32_t FindListed(Pred pred) {
  // A cut walk returns 0 as if nothing matched, so SoundInstanceLink then appends at the tail.
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = Instance(i).next) {
    if (++walked > kListWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the instance list loops; its walk is cut");
      return 0;
    }
    if (pred(Instance(i))) return i;
  }
  return 0;
}

struct Vec3 {
  be<float> x, y, z;
};

void DefaultAxis(Vec3& v, bool first) {
  if (v.x != kSoundZero || v.y != kSoundZero || v.z != kSoundZero) return;
  (first ? v.x : v.y) = kSoundFixedScale;
}

}  // namespace

uint32_t SoundInstanceLink(uint32_t instance) {
  SoundInstance& in = Instance(instance);
  // Searched before the unlink, so an instance already listed can find itself; that case goes to
  // the tail like one without siblings.
  const uint32_t sibling = FindListed([&](const SoundInstance& x) { return x.key == in.key && x.owner == in.owner; });
  SoundInstanceUnlink(instance);
  if (sibling != 0 && sibling != instance) {
    SoundInstance& x = Instance(sibling);
    SoundInstanceList& list = GuestRef<SoundInstanceList>(x.list);
    // The sibling's next link is taken over before it is overwritten: N placed behind A in A, B
    // gives A, N, B. The list is the one the sibling names, and its last moves when the sibling
    // stood at the end.
    in.next = x.next;
    in.previous = sibling;
    in.list = x.list;
    x.next = instance;
    if (in.next != 0) {
      Instance(in.next).previous = instance;
    } else {
      list.last = instance;
    }
    list.count = list.count + 1;
    return instance;
  }
  SoundInstanceList& list = *g_sound_instance_list;
  in.next = 0;
  in.previous = list.last;
  in.list = g_sound_instance_list.address();
  if (list.last == 0) {
    list.first = instance;
  } else {
    Instance(list.last).next = instance;
  }
  list.last = instance;
  list.count = list.count + 1;
  return instance;
}

uint32_t SoundInstanceFindIdle(int32_t key, int32_t owner, int32_t voice_kind) {
  return FindListed([&](const SoundInstance& x) {
    return x.key == key && x.owner == owner && x.type == kSoundInstanceLeaf && x.voice_kind == voice_kind &&
           SoundVoiceStateWord(x.word32) == 0;
  });
}

float SoundInstanceVoiceValue(uint32_t instance) {
  const SoundInstance& in = Instance(instance);
  switch (int32_t(in.voice_kind)) {
    case 1:
      return SoundVoiceOutputValue0(SoundVoiceBlockGet(), in.word32);
    case 2:
      return SoundVoiceOutputValue1(SoundVoiceBlockGet(), in.word32);
    case 3:
      return SoundVoiceOutputValue2(SoundVoiceBlockGet(), in.word32);
    default:
      return kSoundUnsetMarker;
  }
}

uint32_t SoundActionFadeable(uint32_t action) {
  const uint32_t type = GuestRef<be<uint32_t>>(action + 4);
  // The range test keeps the shift within 0 to 11. Type 6 shifts 0xD71 by 5 to 0x6B, whose low bit
  // is set, so the word at +52 decides; type 2 gives the even 0x6B8 and returns 1.
  if (type < 1 || type > 12 || ((kFadeableTypes >> (type - 1)) & 1) == 0) return 1;
  return GuestRef<be<uint32_t>>(action + kActionFadeAllowed);
}

void SoundCoreListenerQuery(uint32_t value, uint32_t state) {
  for (uint32_t q = 0; q < kSoundListenerQueryCount; ++q) {
    const uint32_t query = (*g_sound_listener_queries)[q];
    // A skipped query leaves its 12 bytes as the caller had them, so the state needs defined
    // contents beforehand.
    if (query == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound core: listener query {} is not set", q);
      continue;
    }
    bridge::GuestInvoke<void>(query, value, state + 12 * q);
  }
  DefaultAxis(GuestRef<Vec3>(state + 24), true);
  DefaultAxis(GuestRef<Vec3>(state + 36), false);
}

}  // namespace tarn::sound
