/*
 * Answers two requests about a source: where it should be heard, and which route entries affect
 * it. Both mix path A and path B by the source's output level, smooth the result with state kept
 * in the source's tail words, and then let the client's own callback take part. They run under the
 * API group's lock and do nothing without it or without an engine. The smoothed state advances on
 * each request that gets past the early exits, whether or not the client has a callback.
 */
#include "game/sound/ambient/sound_source_callbacks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// The source's words after its path words: the smoothing state.
enum SmoothWord : uint32_t {
  // Indices into the tail words. The three floats of the place fill words 2 to 4 and those of the
  // target 5 to 7; word 10 is the last of the eleven.
  kPlaceStarted = 1,
  kPlace = 2,     // 3 floats
  kTarget = 5,    // 3 floats
  kRouteStarted = 8,
  kRoutePrevious = 9,
  kRouteSmoothed = 10,
};

// Shared by every source, changed only under the API group's section.
float g_position_blend = kSoundSmoothJump;
float g_route_blend = kSoundSmoothJump;

float TailFloat(const SoundSource& s, uint32_t i) { return std::bit_cast<float>(uint32_t(s.tail[i])); }
void SetTailFloat(SoundSource& s, uint32_t i, float v) { s.tail[i] = std::bit_cast<uint32_t>(v); }
float PairFloat(const be<uint32_t>* pair, uint32_t i) { return std::bit_cast<float>(uint32_t(pair[i])); }

// Returns the share the new value gets in the next mix. While steps stay small the share grows by
// the tolerance per call up to the unit, so the smoothed value closes in on a steady target; a
// large step sets it back to the jump value.
float Blend(float& factor, bool small_step) {
  factor = small_step ? std::min(factor + kSoundSmoothTolerance, kPathUnit) : kSoundSmoothJump;
  return factor;
}

// Route list payloads are links: value +8, owner +12, id +16.
void FillSection(const SoundSource& s, const SoundList& list, SoundRouteSection& section) {
  // Counts accepted links alone: empty payloads and links whose id equals the source's context
  // take no slot. Links beyond the section's room are left out.
  uint32_t n = 0;
  for (uint32_t node = list.head; node != 0 && n < kSoundRouteInfoEntries;
       node = GuestRef<SoundListNode>(node).next) {
    const uint32_t payload = GuestRef<SoundListNode>(node).payload;
    if (payload == 0) continue;
    const SoundLink& link = GuestRef<SoundLink>(payload);
    if (uint32_t(link.id) == s.context) continue;
    section.entries[n++] = {link.last, link.value};
  }
  section.count = n;
}

void PadSection(SoundRouteSection& section) {
  // Clears the slots after the count, so that no old values remain in them; the count itself does
  // not change.
  for (uint32_t i = section.count; i < kSoundRouteInfoEntries; ++i) section.entries[i] = {0, kPathZero};
}

}  // namespace

void SoundSourcePositionGet(uint32_t source, uint32_t out) {
  const SoundApiBLockScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return;
  SoundSource& s = GuestRef<SoundSource>(source);
  const SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  // With processing off, the plain position goes out with a zero height, and neither the smoothing
  // state nor the client's callback is touched.
  if (e.enabled == 0) {
    GuestRef<be<float>>(out) = s.placed.position.x;
    GuestRef<be<float>>(out + 4) = s.placed.position.y;
    GuestRef<be<float>>(out + 8) = kPathZero;
    s.path_float_a = kPathZero;
    return;
  }
  const float o = s.output_level;
  float target[3];
  // An output level near zero means path A alone, so its apparent point is taken as it stands.
  if (std::fabs(o) <= kSoundSmoothTolerance) {
    target[0] = PairFloat(s.pair_a, 0);
    target[1] = PairFloat(s.pair_a, 1);
    target[2] = s.path_word_a != 0 ? float(s.route_height_a) : float(s.height);
  } else {
    const float w = kPathUnit - o;
    const float px = w * PairFloat(s.pair_a, 0) + o * PairFloat(s.pair_b, 0);
    const float py = w * PairFloat(s.pair_a, 1) + o * PairFloat(s.pair_b, 1);
    const float length = w * float(s.path_length_a) + o * float(s.path_length_b);
    const float lx = e.listener_a.placed.position.x, ly = e.listener_a.placed.position.y;
    const float d = std::sqrt((px - lx) * (px - lx) + (py - ly) * (py - ly));
    // Mixing two points pulls the result towards the listener, so it is pushed out again to the
    // mixed path length. With the listener at (0, 0), points (6, 0) and (0, 8), lengths 6 and 8
    // and level 0.5, the mix is (3, 4) at distance 5; the length 7 gives a scale of about 1.4 and
    // the target (4.2, 5.6). The added tolerance keeps the division defined when the mixed point
    // falls on the listener.
    const float scale = length / (d + kSoundSmoothTolerance);
    target[0] = lx + (px - lx) * scale;
    target[1] = ly + (py - ly) * scale;
    // The route heights count only when path_word_a is set; otherwise the source keeps its own
    // height.
    target[2] = s.path_word_a != 0 ? w * float(s.route_height_a) + o * float(s.route_height_b) : float(s.height);
  }
  // The first request takes the target directly, because the cleared tail words would otherwise
  // make the sound glide in from the origin.
  if (s.tail[kPlaceStarted] == 0) {
    for (uint32_t i = 0; i < 3; ++i) {
      SetTailFloat(s, kPlace + i, target[i]);
      SetTailFloat(s, kTarget + i, target[i]);
    }
    s.tail[kPlaceStarted] = 1;
  } else {
    float q = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      // Compares the new target with the previous one, not with the smoothed place, so q tells
      // whether the target itself has moved. It is a squared distance.
      const float d = TailFloat(s, kTarget + i) - target[i];
      q += d * d;
    }
    const float b = Blend(g_position_blend, q < kSoundSmoothTolerance);
    for (uint32_t i = 0; i < 3; ++i) {
      // With a share of 0.25, an old place of 8 and a target of 12 give 0.75 * 8 + 0.25 * 12 = 9.
      SetTailFloat(s, kPlace + i, (kPathUnit - b) * TailFloat(s, kPlace + i) + b * target[i]);
      SetTailFloat(s, kTarget + i, target[i]);
    }
  }
  const uint32_t client = s.client;
  // The client record is read only after it is found listed. Without a listed client or a
  // callback, out is left unwritten.
  if (SoundClientListed(engine, client) == 0) return;
  const uint32_t place = GuestRef<SoundProcClient>(client).callbacks[kSoundClientPlaceSlot];
  if (place == 0) return;
  bridge::GuestInvoke<void>(place, uint32_t(s.context), TailFloat(s, kPlace), TailFloat(s, kPlace + 1),
                            TailFloat(s, kPlace + 2), uint32_t(s.geometry), out);
}

void SoundSourceRoutesGet(uint32_t source, uint32_t info_address) {
  const SoundApiBLockScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return;
  SoundSource& s = GuestRef<SoundSource>(source);
  SoundRouteInfo& info = GuestRef<SoundRouteInfo>(info_address);
  const float o = s.output_level;
  info.route_value = kPathZero;
  info.a.weight = kPathUnit - o;
  info.b.weight = o;
  // Stays at 1 unless path B qualifies below; until then the second section has a weight, but its
  // count and entries are not filled.
  info.sections = 1;
  float v = kPathZero;
  // No corner points means a straight path: the entries then come from the path objects'
  // description words at full weight, and the route value stays zero.
  if (s.path_a.count == 0) {
    const uint32_t objects = s.aux_objects.data == 0 ? 0u : uint32_t(s.aux_objects.count);
    const uint32_t n = std::min(objects, kSoundRouteInfoEntries);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(s.aux_objects.data + 4 * i);
      info.a.entries[i] = {object == 0 ? 0u : uint32_t(GuestRef<PathNode>(object).description_word), kPathUnit};
    }
    if (objects > kSoundRouteInfoEntries) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound source {:08X}: {} path objects; five are passed on", source, objects);
    }
    info.a.count = n;
  } else {
    v = s.path_float_a;
    FillSection(s, s.route_list_a, info.a);
  }
  PadSection(info.a);
  // Path B needs both a reached length and corner points. This flag also decides later whether
  // extra pairs go into the second section.
  const bool has_b = float(s.path_length_b) != kSoundUnreached && s.path_b.count != 0;
  if (has_b) {
    info.sections = 2;
    // Values 2 and 6 at output level 0.25 give 2 * 0.75 + 6 * 0.25 = 3. Without path B the value
    // of path A stands unweighted.
    v = float(s.path_float_a) * float(info.a.weight) + float(s.path_float_b) * float(info.b.weight);
    FillSection(s, s.route_list_b, info.b);
    PadSection(info.b);
  }
  if (s.tail[kRouteStarted] == 0) {
    SetTailFloat(s, kRouteSmoothed, v);
    s.tail[kRouteStarted] = 1;
  } else {
    // The previous raw value is compared here, not the smoothed one, so it may be overwritten only
    // after this step.
    const float b = Blend(g_route_blend, std::fabs(TailFloat(s, kRoutePrevious) - v) < kSoundSmoothTolerance);
    SetTailFloat(s, kRouteSmoothed, (kPathUnit - b) * TailFloat(s, kRouteSmoothed) + b * v);
  }
  SetTailFloat(s, kRoutePrevious, v);
  info.route_value = TailFloat(s, kRouteSmoothed);

  const uint32_t client = s.client;
  if (SoundClientListed(engine, client) == 0) return;
  const uint32_t extra = GuestRef<SoundProcClient>(client).callbacks[kSoundClientRoutesSlot];
  if (extra == 0) return;
  bridge::GuestStackFrame frame;
  // Three entries of 8 bytes make 24: the count at 0 and the pairs at 4 and 12, ending at 20.
  const auto block = frame.Local<SoundRouteEntry[3]>();  // a count word, then two pairs
  const uint32_t address = block.address();
  bridge::GuestInvoke<void>(extra, uint32_t(s.context), address);
  // The callback's count is capped at the two pairs the block has room for.
  const uint32_t pairs = std::min<uint32_t>(GuestRef<be<uint32_t>>(address), 2);
  for (uint32_t p = 0; p < pairs; ++p) {
    const SoundRouteEntry pair = GuestRef<SoundRouteEntry>(address + 4 + 8 * p);
    for (SoundRouteSection* section : {&info.a, &info.b}) {
      if (section == &info.b && !has_b) continue;
      if (section->count < kSoundRouteInfoEntries) {
        // The pair replaces the first padding slot, so the used entries stay contiguous. A section
        // that is already full drops the pair and logs it.
        section->entries[uint32_t(section->count)] = pair;
        section->count = section->count + 1;
      } else {
        ORVIX_LOG_WARN(orvix::log::core(), "sound source {:08X}: no room for an extra route pair", source);
      }
    }
  }
}

// Words 0 and 6 of the engine's callback table, which the engine core calls.
TARN_GUEST_FUNCTION(SoundSourcePositionGet);
TARN_GUEST_FUNCTION(SoundSourceRoutesGet);

}  // namespace tarn::sound
