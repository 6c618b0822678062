/*
 * Reads and changes the processing engine's settings in its guest record, and answers look-ups on
 * its listener, lists and sources. The bend factor, the processing switch and a link rename are
 * written under the inner section, which a scope object holds until the function returns. Sound
 * times come first from the queued commands, then from the started instances. Level and ramp calls
 * find the source by its key and pass on to the engine core's object.
 */
#include "game/sound/apib/sound_proc_params.h"

#include <cmath>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

constexpr float kPeriodUnitsPerSecond = kSoundFixedScale;
// Compared in double because float would round this bound up to 2147483648, one more than int32_t
// can hold.
constexpr double kLongestPeriod = 2147483646.0;

}  // namespace

float SoundProcRateSet(uint32_t engine, float rate) {
  SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  const float previous = kPathUnit / (float(int32_t(e.period)) * (kPathUnit / kPeriodUnitsPerSecond));
  // An infinite rate gives 0 units and a tiny one may overflow to infinity, so the result needs
  // its own range check besides the one on the rate.
  const float units = (kPathUnit / rate) * kPeriodUnitsPerSecond;
  // A rate of 0 would stop the worker for hours, a negative or NaN one would let it never sleep.
  if (!(rate > kPathZero) || !(units >= kPathUnit) || !(double(units) <= kLongestPeriod)) {
    ORVIX_LOG_WARN(orvix::log::core(), "processing rate {} refused; the period stays {}", rate, int32_t(e.period));
    return previous;
  }
  // The fraction is cut off, so the rate returned by the next call can be slightly above the one
  // set here: 333.3 units are kept as 333.
  e.period = int32_t(units);
  return previous;
}


float SoundProcFactorSet(uint32_t engine, float value) {
  const SoundProcInnerScope inner(engine);
  SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  // Read inside the section together with the store, so the value returned is the one this call
  // replaced.
  const float previous = e.bend_scale;
  e.bend_scale = value;
  return previous;
}

void SoundProcEnableSet(uint32_t engine, uint32_t enabled) {
  const SoundProcInnerScope inner(engine);
  core::GuestRef<SoundProcEngine>(engine).enabled = enabled;
}

uint32_t SoundProcSourceCount(uint32_t engine) { return core::GuestRef<SoundProcEngine>(engine).sources.count; }

uint32_t SoundProcGeometryCount(uint32_t engine) { return core::GuestRef<SoundProcEngine>(engine).geometries.count; }

uint32_t SoundProcPortalCount(uint32_t engine) { return core::GuestRef<SoundProcEngine>(engine).portals.count; }

void SoundProcAxesGet(uint32_t engine, uint32_t out_a, uint32_t out_b) {
  // With a callback set, the outputs hold just what it writes; the default axes are not stored
  // first.
  const uint32_t callback = core::GuestRef<SoundProcEngine>(engine).routines[kSoundProcAxesSlot];
  if (callback != 0) {
    bridge::GuestInvoke<void>(callback, out_a, out_b);
    return;
  }
  core::GuestRef<Vec2>(out_a) = Vec2{kPathZero, kPathUnit};
  core::GuestRef<Vec2>(out_b) = Vec2{kPathUnit, kPathZero};
}

uint32_t SoundPositionSame(uint32_t a, uint32_t b) {
  const PathNode& p = core::GuestRef<PathNode>(a);
  const PathNode& q = core::GuestRef<PathNode>(b);
  const uint32_t g = p.owner, h = q.owner;
  // Coordinates must match exactly, and a NaN matches nothing. Owner 0 fits every owner, so the
  // relation does not chain: at one spot owners 5 and 0 match, and 0 and 7 match, but 5 and 7 do
  // not.
  return float(p.x) == float(q.x) && float(p.y) == float(q.y) && (g == h || g == 0 || h == 0) ? 1 : 0;
}

void SoundProcListenerGet(uint32_t engine, uint32_t floats_out, uint32_t word_out) {
  const SoundListener& a = core::GuestRef<SoundProcEngine>(engine).listener_a;
  core::GuestRef<orvix::be<float>>(floats_out) = float(a.placed.position.x);
  core::GuestRef<orvix::be<float>>(floats_out + 4) = float(a.placed.position.y);
  core::GuestRef<orvix::be<float>>(floats_out + 8) = float(a.level);
  core::GuestRef<orvix::be<uint32_t>>(word_out) = a.geometry == 0 ? 0xFFFFFFFFu : SoundGeometryId(a.geometry);
}

uint32_t SoundGeometryLinkRename(uint32_t engine, int32_t old_id, int32_t new_id) {
  SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  if (e.sources.count != 0) ORVIX_LOG_WARN(orvix::log::core(), "link {} renamed while sources are listed", old_id);
  if (new_id == -1) ORVIX_LOG_WARN(orvix::log::core(), "link {} renamed to -1", old_id);
  const SoundProcInnerScope inner(engine);
  bool renamed = false;
  // The break leaves the inner loop and the renamed flag ends this one, so a second link with the
  // same id keeps it. Renaming 7 to 9 with two links of id 7 leaves one of each.
  for (uint32_t n = e.geometries.head; n != 0 && !renamed; n = core::GuestRef<SoundListNode>(n).next) {
    const PathRegion& r = core::GuestRef<PathRegion>(core::GuestRef<SoundListNode>(n).payload);
    for (uint32_t i = 0; r.links != 0 && i < r.link_count; ++i) {
      SoundLink& link = core::GuestRef<SoundLink>(r.links + i * uint32_t(sizeof(SoundLink)));
      if (link.id != old_id) continue;
      link.id = new_id;
      renamed = true;
      break;
    }
  }
  if (!renamed) return 0;
  // Unlike the links, all matching portals are changed. The position's edge id alone decides; the
  // midpoint's is overwritten without being compared.
  for (uint32_t i = 0; e.portals.data != 0 && i < e.portals.count; ++i) {
    SoundPortal& p = core::GuestRef<SoundPortal>(core::GuestRef<orvix::be<uint32_t>>(e.portals.data + 4 * i));
    if (p.placed.position.edge_id != old_id) continue;
    p.placed.position.edge_id = new_id;
    p.midpoint.edge_id = new_id;
  }
  return 1;
}

float SoundProcSoundTimeGet(uint32_t engine, uint32_t id) {
  if (id == kSoundNoSoundId) return kSoundProcTimeNoId;
  // The queue is asked before the instances, so an id found in both reads as zero.
  if (SoundSourceCommandFind(engine, id, 0, 0) != 0) return kPathZero;
  const int32_t core_handle = SoundSourceInstanceFind(engine, id, 0, 0);
  if (core_handle != -1) return SoundVoiceTimeGet(core_handle);
  return kSoundProcTimeGone;
}

float SoundSourceLevelGet(uint32_t engine, uint32_t context, uint32_t client) {
  const uint32_t source = SoundSourceFind(engine, context, client, 0);
  // A missing source and a source at level zero give the same answer here.
  if (source == 0) return kPathZero;
  return SoundObjectGetLevelB(int32_t(source), int32_t(SoundSourceSoundHandle(source)));
}

void SoundSourceRamp(uint32_t engine, uint32_t context, uint32_t client, float time, float level, uint32_t curve) {
  const uint32_t source = SoundSourceFind(engine, context, client, 0);
  if (source == 0) return;
  // Level and time change places in this call: the core's ramp takes the level first.
  SoundObjectRampB(int32_t(source), int32_t(SoundSourceSoundHandle(source)), level, time, curve);
}

}  // namespace tarn::sound
