/*
 * Runs the instance pass under mutex A and posts events and level ramps for callers under the same
 * lock. A pass hands the listeners' state to the manager, then walks the instance list. For an
 * instance it first settles the continue word with the owner, then finishes it or updates it from
 * an evaluated parameter block. The list may shrink during a step, so the walk checks its next
 * pointer against the unlink count. Event batches are taken while the lock is held and delivered
 * after it is released.
 */
#include "game/sound/core/sound_process.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_manager_start.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"
#include "orvix/runtime/function_table.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportNestedPass = 8;
constexpr uint32_t kEmitterVoiceWord10 = 4095;
constexpr uint32_t kListenerStateBytes = 48;
// Bounds the list walks in this code, so a list that links back into itself ends a walk instead of
// hanging the thread.
constexpr uint32_t kWalkLimit = 4 * kSoundInstanceLimit;
constexpr int32_t kNoKey = -1;
// The owner's continue callback: the third word of its parameter record.
constexpr uint32_t kContinueCallback = 2;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

// One buffer in the guest frame serves every listener: the query fills it and the manager takes it
// before the next query writes over it.
void ListenersRefresh() {
  bridge::GuestStackFrame frame;
  const uint32_t state = frame.Allocate(kListenerStateBytes);
  uint32_t steps = 0;
  for (uint32_t node = g_sound_core_listener_list->first; node != 0 && steps++ <= kWalkLimit;
       node = GuestRef<SoundCoreListNode>(node).next) {
    const uint32_t listener = GuestRef<SoundCoreListNode>(node).payload;
    SoundCoreListenerQuery(listener, state);
    SoundMgrForwardB(listener, state);
  }
}

// The first listed instance of the triple stops asking to continue.
void ContinueClear(int32_t event_id, int32_t key, int32_t owner) {
  // The walk stops at the first match, so other instances of the same triple keep their own words
  // until their own check.
  uint32_t steps = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && steps++ <= kWalkLimit; i = Instance(i).next) {
    SoundInstance& x = Instance(i);
    if (x.event_id == event_id && x.key == key && x.owner == owner) {
      x.continue_word = 0;
      return;
    }
  }
}

// A continue word that names no routine (a stray record word such as -1 or -2) is not called: an
// unresolved call would hand back its first argument as the answer. Reported once per word.
bool ContinueCallable(uint32_t callback) {
  if (callback == 0) return false;
  const orvix::runtime::FunctionTable* table = orvix::runtime::FunctionTable::active();
  if (table != nullptr && table->Lookup(callback) != nullptr) return true;
  // Holds the word reported last, so the same bad word met on pass after pass logs once until a
  // different one is reported. Zero can stand for none, as a zero callback has already returned
  // above.
  static std::atomic<uint32_t> reported{0};
  if (reported.exchange(callback, std::memory_order_relaxed) != callback) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: continue word {:08X} names no routine; the owner is not asked",
                    callback);
  }
  return false;
}

// Asks the owner whether the instance goes on and stores the answer as its continue word.
// Instances whose word is already 0, or that have no key, are not asked. Without a callable
// callback the answer stays 1, so the instance keeps asking to continue.
void ContinueCheck(uint32_t instance) {
  SoundInstance& in = Instance(instance);
  if (in.continue_word == 0 || in.key == kNoKey) return;
  const uint32_t element = SoundHandleMapFindOrAddHandle(SoundHandleMapHeader(), in.owner);
  const uint32_t callback = element == 0 ? 0 : uint32_t(GuestRef<SoundObjectEntry>(element).record[kContinueCallback]);
  int32_t answer = 1;
  if (ContinueCallable(callback)) {
    answer = bridge::GuestInvoke<int32_t>(callback, int32_t(in.key), int32_t(Instance(instance).event_id));
    // The first listed instance of the triple may be another one than this, so a refusal can clear
    // two words: that one's here and this one's below.
    if (answer == 0) ContinueClear(Instance(instance).event_id, Instance(instance).key, Instance(instance).owner);
  }
  Instance(instance).continue_word = answer;
}

// Zero counts as listed, because it is the end of the list: a walk whose next is 0 then ends
// rather than searching again.
bool Listed(uint32_t instance) {
  if (instance == 0) return true;
  uint32_t steps = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && steps++ <= kWalkLimit; i = Instance(i).next) {
    if (i == instance) return true;
  }
  return false;
}

// Where the walk goes on after its next instance was taken away. With A, B, C, D listed and the
// step on A removing A and B, B is no longer listed and C is returned. Zero, when all are handled,
// ends the pass.
uint32_t FirstUnhandled(const std::vector<uint32_t>& handled) {
  uint32_t steps = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && steps++ <= kWalkLimit; i = Instance(i).next) {
    if (std::find(handled.begin(), handled.end(), i) == handled.end()) return i;
  }
  return 0;
}

// What the evaluated block depends on in the pass: neighbours in the list with equal triples share
// one evaluation.
struct Triple {
  int32_t event_id, key, owner;
  bool operator==(const Triple&) const = default;
};

}  // namespace

int32_t SoundEngineChannelOpen(int32_t key, int32_t owner, uint32_t action_slot, uint32_t word, float seconds,
                               uint32_t curve, uint32_t word10) {
  SoundLockAScope lock;
  if (!lock) return -1;
  return SoundEventPost(-1, key, owner, action_slot, word, seconds, curve, word10, 0, 0);
}

// Here the voice word comes before seconds and curve, while the post takes it after word10, where
// the other entry passes 0.
int32_t SoundEngineChannelOpenB(int32_t key, int32_t owner, uint32_t action_slot, uint32_t word, uint32_t voice_word,
                                float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return -1;
  return SoundEventPost(-1, key, owner, action_slot, word, seconds, curve, kEmitterVoiceWord10, int32_t(voice_word), 0);
}

void SoundObjectRamp(int32_t handle, float level, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundObjectRampStart(handle, SoundFixedFromFloat(level), seconds, curve);
}

void SoundInstancesProcess() {
  // Declared outside the locked scope so that they outlive it; 0 means there is nothing to
  // deliver.
  uint32_t batch_a = 0;
  uint32_t batch_b = 0;
  {
    SoundLockAScope lock;
    // A pass that waited while the engine shut down finds it stopped and touches nothing.
    if (!lock || *g_sound_engine_started == 0) return;
    SoundEmptyRoutine();
    if (*g_sound_processing != 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound instances: a pass began while another ran");
      SoundSlotFlagSettle(kReportNestedPass);
    }
    *g_sound_processing = 1;
    ListenersRefresh();

    bridge::GuestStackFrame frame;
    const auto block = frame.Local<SoundPlayParams>();
    const auto slot = frame.Local<be<uint32_t>>();
    const auto finish = frame.Local<be<int32_t>[2]>();
    // A release may take listed instances beyond the one handled (a holder's members): the
    // walk then goes on from the first instance it has not handled.
    std::vector<uint32_t> handled;
    // Needed beside last, whose initial zeros could equal a real triple and would then let an
    // unfilled block through.
    bool evaluated = false;
    Triple last{};
    uint32_t steps = 0;
    for (uint32_t i = g_sound_instance_list->first; i != 0;) {
      if (++steps > kWalkLimit) {
        ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the instance list loops; the pass is cut");
        break;
      }
      // Both are read before the step, since finishing or updating the instance may free it and
      // its next link with it.
      const uint32_t unlinks = SoundInstanceUnlinkCount();
      const uint32_t next = Instance(i).next;
      ContinueCheck(i);
      SoundInstance& in = Instance(i);
      const Triple t{in.event_id, in.key, in.owner};
      *slot = i;
      if (SoundInstanceAlive(i) == 0) {
        (*finish)[0] = t.owner;
        (*finish)[1] = t.key;
        SoundInstanceFinish(slot.address(), finish.address());
      } else {
        // Only the latest triple is remembered: the order X, X, Y evaluates twice, but X, Y, X
        // three times. The instance and action id words are written for the first of a run and not
        // again for those after it.
        if (!evaluated || !(last == t)) {
          block->listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
          block->key = t.key;
          block->owner = t.owner;
          block->instance_id = in.id;
          block->action_id = in.action == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(in.action));
          SoundInstanceParamsEvaluate(t.event_id, t.key, t.owner, block.address());
          evaluated = true;
          last = t;
        }
        SoundInstanceUpdate(slot.address(), block.address());
      }
      // Kept as an address even when the step freed the instance; the list of handled ones is only
      // compared, never read through.
      handled.push_back(i);
      // When no instance left a list during the step, next is listed still: no walk to prove it.
      i = SoundInstanceUnlinkCount() == unlinks || Listed(next) ? next : FirstUnhandled(handled);
    }
    if (const uint32_t a = SoundRegistryGetA(); a != 0) batch_a = SoundEventBatchTakeA(a);
    if (const uint32_t b = SoundRegistryGetB(); b != 0) batch_b = SoundEventBatchTakeB(b);
    // The manager's frame: the voice manager's allocation pass, the device's update, the playlists.
    SoundManagerUpdate();
    *g_sound_processing = 0;
  }
  // The registry is fetched again because mutex A is no longer held and a shutdown may have freed
  // it since; the batch is then not delivered.
  if (const uint32_t a = SoundRegistryGetA(); a != 0 && batch_a != 0) SoundEventBatchDeliverA(a, batch_a);
  if (const uint32_t b = SoundRegistryGetB(); b != 0 && batch_b != 0) SoundEventBatchDeliverB(b, batch_b);
}

TARN_GUEST_FUNCTION_POSITIONAL(SoundEngineChannelOpen, 82383F78);
TARN_GUEST_FUNCTION_POSITIONAL(SoundEngineChannelOpenB, 82383F00);
TARN_GUEST_FUNCTION_POSITIONAL(SoundObjectRamp, 823840A0);
TARN_GUEST_FUNCTION(SoundInstancesProcess, 82384200);

}  // namespace tarn::sound
