/*
 * Gives sources their paths to the listener on a worker thread, one pass per period, and builds
 * and tears down the engine record the thread works on. A visit loads a source into a working copy
 * on the worker's stack, brings listener_b up to date from listener_a, computes the path on the
 * copy under the inner section, stores the copy and sleeps for a share of the period. The done
 * words tell which sources a pass has visited, and the stop word ends it all. The record must be
 * ready before the thread is resumed, and teardown needs the thread to have ended.
 */
#include "game/sound/ambient/sound_proc_worker.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_query.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_propagation_dispatch.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_client_adapters.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/output/sound_output_shared.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t FieldAddress(uint32_t record, size_t offset) { return record + uint32_t(offset); }
uint32_t Position(uint32_t placed) { return FieldAddress(placed, offsetof(SoundPlaced, position)); }
uint32_t ListenerB(uint32_t engine) { return FieldAddress(engine, offsetof(SoundProcEngine, listener_b)); }

uint32_t InnerSection(uint32_t engine) { return GuestRef<SoundProcEngine>(engine).words404_408[0]; }

bool StopRequested(uint32_t engine) { return orvix::load_shared_be(GuestRef<SoundProcEngine>(engine).stop) != 0; }

// Clearing all three words with the block leaves no stale address or count behind for a later push
// or release.
void FreeArray(SoundWordArray& a) {
  SoundHeapFree(a.data);
  a = SoundWordArray{0, 0, 0};
}

// The path from the source's place straight to the thread's listener.
void DirectPath(uint32_t engine, uint32_t work) {
  // Setting the count to 0 empties the path but keeps its storage for the next visit. The array
  // takes the addresses of the two positions, not their coordinates, with the source first and the
  // listener last; the second path is left empty and unreached.
  SoundSource& w = GuestRef<SoundSource>(work);
  w.path_a.count = 0;
  const uint32_t path = FieldAddress(work, offsetof(SoundSource, path_a));
  SoundWordArrayPushValue(path, Position(work));
  SoundWordArrayPushValue(path, Position(ListenerB(engine)));
  w.path_length_a = SoundPointDistance(Position(work), Position(ListenerB(engine)));
  w.path_b.count = 0;
  w.path_word_a = 0;
  w.path_word_b = 0;
  w.path_length_b = kSoundUnreached;
  w.output_level = kPathZero;
}

// Milliseconds for GuestSleep: none for a negative or NaN span, at most one period.
uint32_t SleepMilliseconds(float seconds, float period) {
  // The order of the arguments matters: with seconds first, std::min hands a NaN through, and the
  // negated test below turns it into 0. The other way round a NaN would become a whole period. A
  // span of 0.0305 s gives 30 ms, the fraction dropped.
  const float ms = std::min(seconds, period) * kSoundProcMilliseconds;
  if (!(ms > 0.0f)) return 0;
  return uint32_t(std::max<int64_t>(0, math::TruncateToInt64Saturated(double(ms))));
}

// Sleeps in slices so that a stop request ends a long period at once.
void SleepUnlessStopped(uint32_t engine, uint32_t ms) {
  // A wait of 25 ms becomes slices of 10, 10 and 5, with the stop word read before each.
  while (ms > 0 && !StopRequested(engine)) {
    const uint32_t slice = std::min(ms, kSoundProcSleepSliceMs);
    orvix::console::GuestSleep(slice);
    ms -= slice;
  }
}

}  // namespace

// The address is kept for the scope, so the destructor leaves the very section that was entered
// even if the engine's word changes in between.
SoundProcInnerScope::SoundProcInnerScope(uint32_t engine) : section_(InnerSection(engine)) {
  if (section_ != 0) orvix::console::RtlEnterCriticalSection(section_);
}

SoundProcInnerScope::~SoundProcInnerScope() {
  if (section_ != 0) orvix::console::RtlLeaveCriticalSection(section_);
}

uint32_t SoundProcThreadStart(uint32_t engine) {
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  for (const uint32_t listener : {FieldAddress(engine, offsetof(SoundProcEngine, listener_a)), ListenerB(engine)}) {
    SoundPlacedInit(listener);
    GuestRef<SoundListener>(listener).changed = 0;
    GuestRef<SoundListener>(listener).geometry = 0;
  }
  constexpr uint32_t kZeroedFirst = offsetof(SoundProcEngine, words224_232);
  // Wipes everything from words224_232 to the end of the record, so the fields assigned below have
  // to come after it.
  orvix::console::GuestMemset(engine + kZeroedFirst, 0, sizeof(SoundProcEngine) - kZeroedFirst);
  e.enabled = 1;
  e.bend_scale = kSoundProcBendScale;
  SoundProcCallbackTableFill(engine);
  e.period = kSoundProcPeriod;
  e.cycle_time = kPathZero;
  e.busy_time = kPathZero;
  e.timer = SoundTimerCreate();
  // The inner section comes before the worker, which enters it in its first step; without it the
  // engine is not made.
  const uint32_t section = SoundHeapAlloc(kSoundProcSectionBytes);
  if (section == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "processing engine {:08X}: no block for its inner section", engine);
    SoundHandleFree(e.timer);
    e.timer = 0;
    return 0;
  }
  orvix::console::RtlInitializeCriticalSection(section);
  // Stored only once the section is initialised, because a nonzero word is what makes
  // SoundProcInnerScope enter it.
  e.words404_408[0] = section;
  e.thread_routine = TARN_GUEST_ADDRESS(SoundProcThread);
  e.thread_parameter = engine;
  bridge::GuestStackFrame frame;
  const uint32_t thread_id = frame.Allocate(4);
  // Created suspended so that the processor is chosen before the worker runs its first
  // instruction.
  e.thread = orvix::console::GuestBeginThread(0, kSoundProcStackSize, e.thread_routine, engine,
                                              orvix::console::kCreateSuspended, thread_id);
  const uint32_t shared = SoundOutputSharedGet();
  if (e.thread != 0) {
    orvix::console::GuestSetThreadProcessor(e.thread, SoundOutThreadSlotProcessor(shared, kSoundProcThreadSlot));
    SoundOutThreadSlotSetRunning(shared, kSoundProcThreadSlot);
    orvix::console::GuestResumeThread(e.thread);
  } else {
    ORVIX_LOG_WARN(orvix::log::core(), "processing engine {:08X}: no worker; no source is processed", engine);
  }
  SoundOutThreadSlotSetRunning(shared, kSoundProcThreadSlot);
  return engine;
}

uint32_t SoundProcThread(uint32_t engine) {
  while (!StopRequested(engine)) SoundProcCycle(engine);
  return 0;
}
TARN_GUEST_FUNCTION(SoundProcThread);

uint32_t SoundProcListenerUpdate(uint32_t engine) {
  const SoundApiBLockScope lock;
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  SoundListener& a = e.listener_a;
  SoundListener& b = e.listener_b;
  // The position is compared with the last one taken over, so small steps add up: two moves of 0.2
  // along x make 0.4 and count on the second. The level is copied on every call, so only a change
  // above 0.5 between two calls counts. Each axis is tested alone; there is no combined distance.
  const bool moved = a.geometry != uint32_t(b.geometry) ||
                     std::fabs(float(a.placed.position.x) - float(b.placed.position.x)) > kSoundProcPositionTolerance ||
                     std::fabs(float(a.placed.position.y) - float(b.placed.position.y)) > kSoundProcPositionTolerance ||
                     std::fabs(float(a.level) - float(b.level)) > kSoundProcHeightTolerance;
  b.changed = moved ? 1 : 0;
  if (moved) {
    PathCallAssign(Position(ListenerB(engine)), Position(FieldAddress(engine, offsetof(SoundProcEngine, listener_a))));
    // A move resets both state words, while a new range alone resets only the first.
    b.placed.state[0] = 0;
    b.placed.state[1] = 0;
    b.geometry = uint32_t(a.geometry);
  }
  b.level = float(a.level);
  // A new range invalidates the corner set searched within the old one.
  if (float(b.placed.range) != float(a.placed.range)) {
    b.placed.range = float(a.placed.range);
    b.placed.state[0] = 0;
  }
  return b.changed;
}

uint32_t SoundProcPickNext(uint32_t engine, uint32_t work) {
  const SoundApiBLockScope lock;
  const SoundList& sources = GuestRef<SoundProcEngine>(engine).sources;
  for (uint32_t n = sources.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    const SoundSource& s = GuestRef<SoundSource>(GuestRef<SoundListNode>(n).payload);
    // The search starts at the head every time, so a source added or changed during the pass is
    // still found. What is handed to the sync is the list node, not the source.
    if (s.done == 0 && s.skip == 0) {
      SoundProcSync(engine, work, kSoundSyncLoad, n);
      return 0;
    }
  }
  // Nothing is left to visit, so the pass is over and the done words are cleared for the next one.
  // The skip words stay: a skipped source remains out of the following passes until its skip word
  // is cleared elsewhere.
  for (uint32_t n = sources.tail; n != 0; n = GuestRef<SoundListNode>(n).prev) {
    GuestRef<SoundSource>(GuestRef<SoundListNode>(n).payload).done = 0;
  }
  if (sources.count != 0) SoundProcSync(engine, work, kSoundSyncLoad, sources.head);
  return 1;
}

void SoundProcSourceStep(uint32_t engine, uint32_t work) {
  const SoundProcInnerScope inner(engine);
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  SoundSource& w = GuestRef<SoundSource>(work);
  // A geometry removed since the copy was loaded is no longer read.
  if (w.geometry != 0 && SoundGeometryListed(engine, w.geometry) == 0) {
    w.geometry = 0;
    w.placed.position.owner = 0;
  }
  // A disabled engine computes no path but still marks the copy done; otherwise the pick would
  // return the same source again and the pass would not end.
  if (e.enabled == 0) {
    w.done = 1;
    w.changed = 0;
    w.skip = 1;
    return;
  }
  const float d2 = SoundPointDistanceSquared(Position(ListenerB(engine)), Position(work));
  // The range is held as a square, since it is compared with a squared distance: a source 5 away
  // with a range word of 25 is already out of range. The negated test also sends a NaN distance to
  // the direct path. The line check runs last, only for a source in range that shares the
  // listener's geometry.
  if (!(d2 < float(w.placed.range)) ||
      (uint32_t(e.listener_b.geometry) == uint32_t(w.geometry) && PathLineCheck(engine, work) == 0)) {
    DirectPath(engine, work);
  } else {
    SoundSourcePropagate(engine, work);
  }
  w.done = 1;
  w.skip = 1;
  SoundSourcePathsResolve(engine, work);
}

void SoundProcCycle(uint32_t engine) {
  bridge::GuestStackFrame frame;
  const uint32_t work = frame.Allocate(sizeof(SoundSource));
  SoundSourceInit(work);
  const uint32_t pass = SoundTimerCreate();
  const uint32_t outside = SoundTimerCreate();
  SoundTimerRestart(outside);
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  while (!StopRequested(engine)) {
    // Read once per pass, so the waits between visits and the rest at the end use the same period;
    // a new rate takes effect with the next pass.
    float period;
    {
      // The rate entry changes the period under the API group's section.
      const SoundApiBLockScope lock;
      period = kSoundProcTimeScale * float(int32_t(e.period));
    }
    SoundTimerRestart(pass);
    SoundTimerRestart(outside);
    // A stop request does not break off this loop. The sources left are still visited, but without
    // sleeping between them, and the outer test then ends the run.
    while (SoundProcPickNext(engine, work) == 0) {
      SoundProcListenerUpdate(engine);
      SoundTimerHold(outside);
      SoundProcSourceStep(engine, work);
      SoundTimerResume(outside);
      SoundProcSync(engine, work, kSoundSyncStore, 0);
      uint32_t count;
      {
        const SoundApiBLockScope lock;
        // At least 1, because the list may have been emptied during the step and the count divides
        // the remaining time below.
        count = std::max<uint32_t>(1, e.sources.count);
      }
      // The divisor is the full source count, not the number still to visit, so the waits shrink.
      // With four sources, a period of 99.99 ms and visits that take no time, they are 24, 18, 14
      // and 10 ms, and the roughly 33 ms left over are slept after the pass.
      SleepUnlessStopped(engine, SleepMilliseconds((period - SoundTimerRead(pass)) / float(count), period));
    }
    const float out = SoundTimerRead(outside);
    const float in = SoundTimerRead(pass);
    e.listener_b.changed = 0;
    const float remaining = period - in;
    {
      const SoundApiBLockScope lock;
      // The outside timer is held during each source step, so the difference of the two is the
      // time spent in the steps: a pass of 60 ms with 45 ms outside was busy for 15 ms.
      e.busy_time = in - out;
      e.cycle_time = (in - out) + remaining;
    }
    if (remaining > kPathZero) SleepUnlessStopped(engine, SleepMilliseconds(remaining, period));
  }
  SoundHandleFree(outside);
  SoundHandleFree(pass);
  SoundSourceRelease(work);
}

void SoundSourceRelease(uint32_t source) {
  SoundSource& s = GuestRef<SoundSource>(source);
  s.placed.class_table = g_sound_source_table.address();
  // What was queued for a source that never got a path still reaches the engine core.
  SoundSourceRunCommands(source);
  // Deletes the objects the array points to, so it must run before the array itself is freed
  // further down.
  SoundWordArrayDeleteAll(FieldAddress(source, offsetof(SoundSource, aux_objects)));
  s.place3.class_table = g_path_node_table.address();
  SoundListFreeAll(FieldAddress(source, offsetof(SoundSource, route_list_b)));
  FreeArray(s.path_b);
  s.place2.class_table = g_path_node_table.address();
  s.place1.class_table = g_path_node_table.address();
  SoundListFreeAll(FieldAddress(source, offsetof(SoundSource, route_list_a)));
  FreeArray(s.aux_objects);
  FreeArray(s.path_a);
  SoundListFreeAll(FieldAddress(source, offsetof(SoundSource, instances)));
  // The base goes last, after everything the source adds to it.
  SoundPlacedRelease(source);
}

void PathEmittersClear(uint32_t engine) {
  // Their sounds stop at once and what they queued is dropped: nothing starts during a shutdown.
  SoundSourcesStopAll(engine);
}

void SoundProcEngineFree(uint32_t engine) {
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  if (e.sources.count != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "processing engine {:08X}: {} sources left at teardown", engine,
                   uint32_t(e.sources.count));
  }
  // Comes first, while the route table, inner section and geometries that a source may refer to
  // still exist.
  PathEmittersClear(engine);
  SoundRouteTableFree(engine);
  const uint32_t clients = FieldAddress(engine, offsetof(SoundProcEngine, list360));
  // The head is read afresh on each turn because the unlink moves it. The payload is deleted
  // before the unlink, while the node can still be read for its address.
  while (e.list360.head != 0) {
    const uint32_t node = e.list360.head;
    orvix::console::GuestOperatorDelete(GuestRef<SoundListNode>(node).payload);
    SoundListUnlink(clients, node);
  }
  SoundHandleFree(e.timer);
  e.timer = 0;
  SoundHeapFree(e.words404_408[0]);
  // With the word at 0, a SoundProcInnerScope opened later in the teardown enters nothing instead
  // of a freed section.
  e.words404_408[0] = 0;
  // The portals and geometries are the engine's: a start after a shutdown would lose them.
  for (uint32_t i = 0; e.portals.data != 0 && i < e.portals.count; ++i) {
    const uint32_t portal = GuestRef<be<uint32_t>>(e.portals.data + 4 * i);
    PathPortalDtor(portal);
    SoundHeapFree(portal);
  }
  FreeArray(e.portals);
  const uint32_t geometries = FieldAddress(engine, offsetof(SoundProcEngine, geometries));
  while (e.geometries.head != 0) {
    const uint32_t node = e.geometries.head;
    const uint32_t geometry = GuestRef<SoundListNode>(node).payload;
    SoundGeometryDestroy(geometry);
    SoundHeapFree(geometry);
    SoundListUnlink(geometries, node);
  }
  SoundListFreeAll(geometries);
  SoundListFreeAll(clients);
  SoundListFreeAll(FieldAddress(engine, offsetof(SoundProcEngine, sources)));
  // The handle is 0 when the worker could not be created at start.
  if (e.thread != 0) orvix::console::GuestCloseHandle(e.thread);
  e.thread = 0;
  SoundPlacedRelease(ListenerB(engine));
  SoundPlacedRelease(FieldAddress(engine, offsetof(SoundProcEngine, listener_a)));
}

}  // namespace tarn::sound
