/*
 * Gives callers their way into the processing engine. Nearly every entry goes through one of the
 * two Forward helpers, which take the entry scope, read the running engine and hand it to a lambda
 * that calls the engine's routine. Caller words are checked on the way: memory ranges with
 * GuestRangeInMemory, geometries and clients by whether they are listed. A refused word gives the
 * same answer as a missing engine, so callers can't tell the two apart.
 */
#include "game/sound/apib/sound_api_b_entries.h"

#include "bridge/guest_stack_frame.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_query.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/core/guest_ref.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_engine_queries.h"
#include "game/sound/apib/sound_geometry_image.h"
#include "game/sound/apib/sound_proc_params.h"
#include "game/sound/core/sound_levels.h"
#include "orvix/console/guest_range.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

// Runs call(engine) inside the group's section, or answers none without a running engine.
template <typename R, typename Call>
R Forward(R none, Call call) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  // The type of none alone fixes R, and the lambda's result is converted to it. That is why
  // callers write 0u for an unsigned answer and -1 for a signed one.
  if (!lock || engine == 0) return none;
  return call(engine);
}

// The form for entries without an answer: with no engine the call is dropped silently.
template <typename Call>
void Forward(Call call) {
  const SoundApiBEntryScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (lock && engine != 0) call(engine);
}

// The range is checked before the section is taken, and the word itself is read inside it. What is
// stored is the word's value, not word_address, so the caller may reuse its memory afterwards.
void CallbackSet(const char* routine, uint32_t word_address, uint32_t slot) {
  if (!orvix::console::GuestRangeInMemory(routine, word_address, 4)) return;
  Forward([=](uint32_t e) {
    core::GuestRef<SoundProcEngine>(e).routines[slot] = uint32_t(core::GuestRef<orvix::be<uint32_t>>(word_address));
  });
}

}  // namespace

void SoundApiBListenerCallbackSet(uint32_t word_address) {
  CallbackSet("SoundApiBListenerCallbackSet", word_address, kSoundProcListenerSlot);
}

void SoundApiBAxesCallbackSet(uint32_t word_address) {
  CallbackSet("SoundApiBAxesCallbackSet", word_address, kSoundProcAxesSlot);
}

// Without an engine the rate is not remembered: it has to be set again once one runs.
float SoundApiBRateSet(float rate) {
  return Forward(kPathZero, [rate](uint32_t e) { return SoundProcRateSet(e, rate); });
}

float SoundApiBFactorSet(float value) {
  return Forward(kPathZero, [value](uint32_t e) { return SoundProcFactorSet(e, value); });
}

// Disable and enable share one routine and differ only in the 0 or 1 they pass.
void SoundApiBProcessingDisable() {
  Forward([](uint32_t e) { SoundProcEnableSet(e, 0); });
}

void SoundApiBProcessingEnable() {
  Forward([](uint32_t e) { SoundProcEnableSet(e, 1); });
}

// Without an engine neither output is written, so the caller's memory keeps its former content.
void SoundApiBListenerGet(uint32_t floats_out, uint32_t word_out) {
  Forward([=](uint32_t e) { SoundProcListenerGet(e, floats_out, word_out); });
}

void SoundApiBAxesGet(uint32_t out_a, uint32_t out_b) {
  // Both outputs are checked, 8 bytes for two floats each, before either is written; a bad second
  // output leaves the first untouched.
  for (const uint32_t out : {out_a, out_b}) {
    if (!orvix::console::GuestRangeInMemory("SoundApiBAxesGet", out, 8, orvix::memory::kProtectReadWrite)) return;
  }
  Forward([=](uint32_t e) { SoundProcAxesGet(e, out_a, out_b); });
}

uint32_t SoundApiBSourceCount() {
  return Forward(0u, [](uint32_t e) { return SoundProcSourceCount(e); });
}

float SoundApiBLoadGet(uint32_t count_out) {
  // A count_out of 0 means the count is not wanted and skips the check. An unwritable one gives up
  // the load as well.
  if (count_out != 0 &&
      !orvix::console::GuestRangeInMemory("SoundApiBLoadGet", count_out, 4, orvix::memory::kProtectReadWrite)) {
    return kSoundProcNoValue;
  }
  return Forward(kSoundProcNoValue, [count_out](uint32_t e) { return SoundProcLoadGet(e, count_out); });
}

uint32_t SoundApiBRouteQuery(float start_x, float start_y, uint32_t start_region, float end_x, float end_y,
                             uint32_t end_region, uint32_t length_out, uint32_t bend_out, uint32_t pairs,
                             uint32_t max_pairs) {
  return Forward(0u, [=](uint32_t e) {
    // Region 0 is refused here too, since SoundGeometryListed answers 0 for it. The test and the
    // query share one hold of the section, so no other entry that takes it can change the list in
    // between.
    if (SoundGeometryListed(e, start_region) == 0 || SoundGeometryListed(e, end_region) == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "route query between {:08X} and {:08X}: no listed geometry", start_region,
                     end_region);
      return 0u;
    }
    return PathQuery(e, start_x, start_y, start_region, end_x, end_y, end_region, length_out, bend_out, pairs,
                     max_pairs);
  });
}

uint32_t SoundApiBGeometryImageSize(uint32_t geometry) {
  if (geometry == 0) return 0;
  return Forward(0u, [geometry](uint32_t e) {
    // An unlisted word answers 0 and is never read as a geometry.
    return SoundGeometryListed(e, geometry) != 0 ? SoundGeometryImageSize(e, geometry) : 0u;
  });
}

uint32_t SoundApiBGeometryWrite(uint32_t geometry, uint32_t buffer, uint32_t size) {
  return Forward(0u, [=](uint32_t e) {
    // The listing is tested first, so the buffer is looked at only for a real geometry. The whole
    // of size must be writable, not just the part the image would fill.
    if (SoundGeometryListed(e, geometry) == 0 ||
        !orvix::console::GuestRangeInMemory("SoundApiBGeometryWrite", buffer, size, orvix::memory::kProtectReadWrite)) {
      return 0u;
    }
    return SoundGeometryWrite(e, geometry, buffer, size);
  });
}

uint32_t SoundApiBGeometryLoad(uint32_t image, uint32_t size) {
  return Forward(0u, [=](uint32_t e) {
    // The loader decodes the image in place.
    if (!orvix::console::GuestRangeInMemory("SoundApiBGeometryLoad", image, size, orvix::memory::kProtectReadWrite)) {
      return 0u;
    }
    // The new geometry joins the list and the stacks that the worker's step reads.
    const SoundProcInnerScope inner(e);
    // Three locks are held at this point, mutex A, the group's section and the inner section,
    // taken in that order; other code that needs several has to keep to it.
    return SoundGeometryLoad(e, image, size);
  });
}

uint32_t SoundApiBLinkRename(int32_t old_id, int32_t new_id) {
  return Forward(0u, [=](uint32_t e) { return SoundGeometryLinkRename(e, old_id, new_id); });
}

uint32_t SoundApiBZero(uint32_t, uint32_t) {
  // Both arguments are ignored, and the section is taken although the answer is 0 either way.
  return Forward(0u, [](uint32_t) { return SoundProcReturnZero(); });
}

void SoundApiBNoOp() {}

float SoundApiForwardC(uint32_t handle_address) { return SoundObjectFloatQuery(handle_address); }

// Unlike RouteTableRenew of the portal entries, this rebuilds even when the engine has no table
// yet, so it can make the first one.
uint32_t SoundApiBRouteTableRebuild() {
  return Forward(0u, [](uint32_t e) {
    SoundRouteTableRebuild(e);
    return 1u;
  });
}

void SoundApiBUpdate() {
  Forward([](uint32_t e) { SoundProcUpdate(e); });
}

int32_t SoundApiBSourceStart(uint32_t context, uint32_t client, uint32_t word_address, uint32_t a, uint32_t b,
                             float time) {
  // Checked ahead of the section, like the callback words; -1 then comes back without the engine
  // having been read.
  if (!orvix::console::GuestRangeInMemory("SoundApiBSourceStart", word_address, 4)) return -1;
  return Forward(-1, [=](uint32_t e) {
    // The client must be listed before the frame is set up or the caller's word is read.
    if (SoundClientListed(e, client) == 0) return -1;
    bridge::GuestStackFrame frame;
    const auto word = frame.Local<orvix::be<uint32_t>>();
    *word = uint32_t(core::GuestRef<orvix::be<uint32_t>>(word_address));
    // The order changes here: the entry takes the word before a and b, the engine's routine takes
    // it after them.
    return SoundSourceStart(e, context, client, a, b, *word, time);
  });
}

int32_t SoundApiBSourceStartSimple(uint32_t context, uint32_t client, uint32_t word_address, uint32_t a, float time) {
  // The range check, the client check and the private copy all happen in the full entry.
  return SoundApiBSourceStart(context, client, word_address, a, 0, time);
}

// A source is named by context and client together, but only the client is tested here; a pair
// without a source is left to SoundSourceRemove.
uint32_t SoundApiBSourceRemove(uint32_t context, uint32_t client) {
  return Forward(0u, [=](uint32_t e) {
    return SoundClientListed(e, client) != 0 ? SoundSourceRemove(e, context, client) : 0u;
  });
}

void SoundApiBSourceStop(uint32_t context, uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) PathEmitterStop(e, context, client, word, time);
  });
}

// No context is passed, which is what makes this and the next two act on the whole client and not
// on one source.
void SoundApiBClientStop(uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundClientStop(e, client, word, time);
  });
}

void SoundApiBClientPause(uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundClientPause(e, client, word, time);
  });
}

void SoundApiBClientResume(uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundClientResume(e, client, word, time);
  });
}

void SoundApiBSourcePause(uint32_t context, uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundSourcePause(e, context, client, word, time);
  });
}

void SoundApiBSourceResume(uint32_t context, uint32_t client, uint32_t word, float time) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundSourceResume(e, context, client, word, time);
  });
}

// Under the group's section as well: the walk and the push would otherwise race the other entries.
void SoundApiBInstanceStop(uint32_t id, uint32_t word, float time) {
  Forward([=](uint32_t e) { SoundProcInstanceStop(e, id, word, time); });
}

// Under the group's section too: the look-ups walk the lists that the other entries change.
float SoundApiBSoundTimeGet(uint32_t id) {
  return Forward(kSoundProcNoValue, [id](uint32_t e) { return SoundProcSoundTimeGet(e, id); });
}

// Zero also stands for an unlisted client, so a zero result does not prove that a silent source
// exists.
float SoundApiBSourceLevelGet(uint32_t context, uint32_t client) {
  return Forward(kPathZero, [=](uint32_t e) {
    return SoundClientListed(e, client) != 0 ? SoundSourceLevelGet(e, context, client) : kPathZero;
  });
}

// The time comes before the level here, and both are floats, so swapped arguments would compile
// without complaint.
void SoundApiBSourceRamp(uint32_t context, uint32_t client, float time, float level, uint32_t curve) {
  Forward([=](uint32_t e) {
    if (SoundClientListed(e, client) != 0) SoundSourceRamp(e, context, client, time, level, curve);
  });
}

// An instance is named by its id alone, so there is no client word to check first.
uint32_t SoundApiBInstanceCheck(uint32_t id) {
  return Forward(0u, [=](uint32_t e) { return PathInstanceCheck(e, id); });
}

}  // namespace tarn::sound
