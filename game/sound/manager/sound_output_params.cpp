/*
 * Turns play parameters into a voice's output level, pitch and position word, and keeps the doubly
 * linked listener list that positioned sound is measured against. SoundOutputParamsCompute settles
 * the mode from the node, then SoundOutputParamsSelect copies direct parameters unchanged, or uses
 * the flat result without listeners and the 3D result with them. The 3D result considers the
 * list's first listener alone, while SoundLoudestListenerLevel walks the whole list.
 * SoundListenerListInit forgets the listeners without freeing them, so it belongs before the first
 * create.
 */
#include "game/sound/manager/sound_output_params.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_distance_level.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_listener_azimuth.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundManagerListenerList> g_sound_manager_listeners{"sound.manager_listeners"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_no_listener_warned{"sound.no_listener_warned"};

namespace {

using core::GuestRef;

constexpr float kUnit = 1.0f;
constexpr float kDirectionScale = 65536.0f;
constexpr uint8_t kCentre = 64;

struct Vec3 {
  be<float> x, y, z;
};
static_assert(sizeof(Vec3) == 12);

SoundManagerListener& Listener(uint32_t listener) { return GuestRef<SoundManagerListener>(listener); }
SoundManagerListenerList& List() { return *g_sound_manager_listeners; }
uint32_t ListAddress() { return g_sound_manager_listeners.address(); }

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

// The pan is the position word's top byte and the depth the byte below it; the low half is kept.
// Pan 0x40 turns 0x11223344 into 0x40223344, and depth 0x7F then makes it 0x407F3344.
void SetPan(SoundVoiceOutput& out, uint32_t pan) {
  out.position = (uint32_t(out.position) & 0x00FFFFFFu) | (uint32_t(pan & 0xFF) << 24);
}
void SetDepth(SoundVoiceOutput& out, uint32_t depth) {
  out.position = (uint32_t(out.position) & 0xFF00FFFFu) | (uint32_t(depth & 0xFF) << 16);
}

// Writes the position value of a mode; other modes leave it alone.
void StorePosition(SoundVoiceOutput& out, uint32_t mode, uint32_t pan, uint32_t depth, uint32_t direction) {
  switch (mode) {
    case kSoundOutputPan: SetPan(out, pan); break;
    case kSoundOutputPanDepth:
      SetPan(out, pan);
      SetDepth(out, depth);
      break;
    case kSoundOutputDirection: out.position = direction; break;
    default: break;
  }
}

// The params' entry for the listener, when it has one and it is enabled.
bool HearsListener(const SoundPlayParams& p, uint32_t listener) {
  const uint32_t entries = SoundPlayParamsListenerEntries(p);
  for (uint32_t k = 0; k < entries; ++k) {
    const SoundPlayListenerEntry& entry = SoundPlayParamsListener(p, k);
    // The first entry naming the listener decides; a later one for the same listener is not
    // reached.
    if (entry.listener == listener) return entry.enabled != 0;
  }
  return false;
}

int32_t DistanceLevel(const SoundPlayParams& p, float distance) {
  if ((p.flags & kSoundPlayOwnModel) != 0) return SoundDistanceLevel(distance, &p.distance);
  return SoundParamsComputeDefault(distance);
}

}  // namespace

uint32_t SoundListenerListInit() {
  List() = SoundManagerListenerList{};
  return 1;
}

uint32_t SoundManagerListenerCreate(uint32_t description) {
  const uint32_t listener = SoundHeapAlloc(sizeof(SoundManagerListener));
  if (listener == 0) return 0;
  SoundManagerListener& l = Listener(listener);
  l = SoundManagerListener{};
  SoundManagerListenerList& list = List();
  // The new listener goes to the tail. In an empty list last is 0, so it becomes first as well.
  l.previous = list.last;
  l.owner = ListAddress();
  if (list.last != 0) {
    Listener(list.last).next = listener;
  } else {
    list.first = listener;
  }
  list.last = listener;
  list.count = list.count + 1;
  list.listeners = list.listeners + 1;
  // Silent until a description is set.
  l.disabled = 1;
  // Runs after the set-up above, which would otherwise overwrite what it writes into the listener.
  if (description != 0) SoundMgrListenerUpdate(listener, description);
  return listener;
}

void SoundManagerListenerDestroy(uint32_t listener) {
  if (listener == 0) return;
  SoundManagerListener& l = Listener(listener);
  // The neighbours and the owner's ends are taken from l.next and l.previous, so those are cleared
  // only afterwards. When the only listener goes, both are 0, and first and last become 0 with
  // them.
  if (l.next != 0) Listener(l.next).previous = l.previous;
  if (l.previous != 0) Listener(l.previous).next = l.next;
  if (l.owner != 0) {
    SoundManagerListenerList& owner = GuestRef<SoundManagerListenerList>(l.owner);
    owner.count = owner.count - 1;
    if (owner.first == listener) owner.first = l.next;
    if (owner.last == listener) owner.last = l.previous;
  }
  l.next = 0;
  l.previous = 0;
  l.owner = 0;
  SoundHeapFree(listener);
  // This total drops even for a listener without an owner, whereas count drops only through the
  // owner.
  List().listeners = List().listeners - 1;
}

void SoundOutputParamsCompute(uint32_t params, uint32_t out, uint32_t mode, uint32_t node) {
  // The comparison is unsigned, so a negative answer would also pass. A true result implies a
  // non-null node, which the node reads below rely on.
  const bool queried = node != 0 && uint32_t(SoundNodeQueryA(node)) > 1;
  if (queried && GuestRef<SoundBankNode>(node).word(2) == 1) mode = kSoundOutputPan;
  // Direct parameters carry a pan but no direction: SoundOutputParamsSelect would store direction
  // 0 and drop the pan.
  if (mode == kSoundOutputDirection && (GuestRef<SoundPlayParams>(params).flags & kSoundPlayDirect) != 0) {
    mode = kSoundOutputPan;
  }
  SoundOutputParamsSelect(params, out, mode);
  // The node's second type-specific word (its sixth word).
  if (queried && GuestRef<SoundBankNode>(node).word(6) == 0) SetPan(GuestRef<SoundVoiceOutput>(out), kCentre);
}

void SoundOutputParamsSelect(uint32_t params, uint32_t out, uint32_t mode) {
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  SoundVoiceOutput& o = GuestRef<SoundVoiceOutput>(out);
  // SoundOutputParams3D chooses its calculations by this stored mode, so it has to be set before
  // that call.
  o.mode = mode;
  if ((p.flags & kSoundPlayDirect) == 0) {
    if (List().listeners == 0) {
      SoundOutputParamsFlat(params, out, mode);
    } else {
      SoundOutputParams3D(params, out, mode);
    }
    return;
  }
  o.level = p.level;
  o.pitch = p.pitch;
  StorePosition(o, mode, p.pan, 0, 0);
}

void SoundOutputParamsFlat(uint32_t, uint32_t out, uint32_t mode) {
  SoundVoiceOutput& o = GuestRef<SoundVoiceOutput>(out);
  // The parameters' own level and pitch are not used here; 0x10000 is a pitch of 1.0 in 16.16.
  o.level = 0;
  o.pitch = 0x10000;
  if (*g_sound_no_listener_warned == 0) {
    *g_sound_no_listener_warned = 1;
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound output: a positioned voice plays without a listener");
  }
  StorePosition(o, mode, kCentre, 0, 0);
}

void SoundOutputParams3D(uint32_t params, uint32_t out, uint32_t mode) {
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  SoundVoiceOutput& o = GuestRef<SoundVoiceOutput>(out);
  int32_t distance_level = 0;
  uint32_t pan = kCentre, depth = 0, direction = 0;
  float doppler = kUnit;
  const uint32_t first = List().first;
  // When the first listener is missing, disabled or not heard, the defaults above stand: no
  // distance level, centre pan and doppler 1. Later listeners are not tried.
  if (first != 0 && Listener(first).disabled == 0 && HearsListener(p, first)) {
    const SoundManagerListener& l = Listener(first);
    // SoundVec3ApproxLength takes a guest address, so the difference vector has to live in a guest
    // stack frame.
    bridge::GuestStackFrame frame;
    const auto v = frame.Local<Vec3>();
    *v = Vec3{float(p.position[0]) - float(l.position[0]), float(p.position[1]) - float(l.position[1]),
              float(p.position[2]) - float(l.position[2])};
    distance_level = DistanceLevel(p, SoundVec3ApproxLength(v.address()));
    const uint32_t source = Field(params, offsetof(SoundPlayParams, position));
    const uint32_t at = Field(first, offsetof(SoundManagerListener, position));
    const uint32_t front = Field(first, offsetof(SoundManagerListener, front));
    const uint32_t top = Field(first, offsetof(SoundManagerListener, top));
    if (o.mode == kSoundOutputPan || o.mode == kSoundOutputPanDepth) pan = SoundAxisPan(source, at, front, top);
    if (o.mode == kSoundOutputPanDepth) depth = SoundAxisPanMirrored(source, at, front, top);
    if (o.mode == kSoundOutputDirection) {
      // An azimuth of 0.5 becomes 32768, and -0.25 becomes -16384, stored as 0xFFFFC000.
      direction = uint32_t(math::TruncateToInt32Saturated(double(SoundMgrListenerAzimuth(source) * kDirectionScale)));
    }
    if ((p.flags & kSoundPlayNoDoppler) == 0) {
      doppler = SoundDopplerRatio(at, Field(first, offsetof(SoundManagerListener, velocity)), source,
                                  Field(params, offsetof(SoundPlayParams, velocity)));
    }
  }
  o.pitch = FixedMul16(p.pitch, math::TruncateToInt32Saturated(double(doppler * kSoundFixedScale)));
  // Summed in 64 bits so that it cannot wrap: a level of 0x7FFFFFFF plus 1 is held at INT32_MAX,
  // and a sum under the floor is raised to it.
  const int64_t level = int64_t(int32_t(p.level)) + distance_level;
  o.level = int32_t(level < kSoundLevelFloor ? kSoundLevelFloor : std::min<int64_t>(level, INT32_MAX));
  StorePosition(o, mode, pan, depth, direction);
}

int32_t SoundLoudestListenerLevel(uint32_t params) {
  const SoundPlayParams& p = GuestRef<SoundPlayParams>(params);
  if ((p.flags & kSoundPlayDirect) != 0) return 0;
  if (List().listeners == 0 || List().first == 0) return kSoundLevelFloor;
  // Starting at the floor makes it the answer when no enabled listener hears the sound, and keeps
  // a lower level from being returned.
  int32_t best = kSoundLevelFloor;
  uint32_t listener = List().first;
  // The list's count bounds the walk, so that a damaged link cannot loop.
  for (uint32_t n = 0; listener != 0 && n < List().count; ++n) {
    const SoundManagerListener& l = Listener(listener);
    if (l.disabled == 0 && HearsListener(p, listener)) {
      float sum = 0.0f;
      for (uint32_t k = 0; k < 3; ++k) {
        const float d = float(p.position[k]) - float(l.position[k]);
        sum += d * d;
      }
      // This uses the exact length, where SoundOutputParams3D uses an approximate one, so the two
      // may differ slightly for one listener. The parameters' own level is not included.
      const int32_t level = DistanceLevel(p, std::sqrt(sum));
      if (level > best) best = level;
    }
    listener = l.next;
  }
  return best;
}

}  // namespace tarn::sound
