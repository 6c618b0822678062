/*
 * Forwards calls to the manager's routines, adding the manager record's address, which is fetched
 * anew for each call. Most entries pass their arguments straight through. Those that take nodes by
 * value first copy them into a short-lived heap block, because the routines behind them expect
 * addresses. The listener entries keep the manager's list and the device in step by calling the
 * list routine first and the device routine second. SoundMgrPairRelease differs in doing its own
 * work under lock B.
 */
#include "game/sound/manager/sound_manager_entries.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_listener_azimuth.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_mgr_voice_ops.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_sequence_entries.h"
#include "game/sound/voices/sound_description.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

uint32_t Manager() { return SoundEngineManagerRecordAddress(); }

// Node references handed over by value get a word of their own for the start to read.
class NodeRefs {
 public:
  // One heap block holds a word for each node, and the object owns it. An address from Ref is good
  // only until the object is destroyed, which in these entries is when the call returns. Copying
  // is deleted because two owners would free the same block. Users test the object before calling
  // Ref, since a failed allocation leaves block_ at 0.
  explicit NodeRefs(uint32_t count) : block_(SoundHeapAlloc(4 * count)) {}
  ~NodeRefs() { SoundHeapFree(block_); }
  NodeRefs(const NodeRefs&) = delete;
  NodeRefs& operator=(const NodeRefs&) = delete;
  explicit operator bool() const { return block_ != 0; }
  // i has to be below the count given to the constructor: with three nodes the words lie at
  // offsets 0, 4 and 8.
  uint32_t Ref(uint32_t i, uint32_t node) {
    GuestRef<be<uint32_t>>(block_ + 4 * i) = node;
    return block_ + 4 * i;
  }

 private:
  uint32_t block_;
};

}  // namespace

void SoundMgrOutputStopFacade() { SoundMgrOutputStop(Manager()); }

void SoundMgrInstancePauseEntry(uint32_t playback) { SoundMgrInstancePause(Manager(), playback); }
TARN_GUEST_FUNCTION(SoundMgrInstancePauseEntry);

void SoundMgrInstanceResumeEntry(uint32_t playback) { SoundMgrInstanceResume(Manager(), playback); }

void SoundMgrResumeFacadeB(uint32_t playback) { SoundMgrVoiceResumeEntry(Manager(), playback); }
TARN_GUEST_FUNCTION(SoundMgrResumeFacadeB);

uint32_t SoundMgrValueSetFacade(uint32_t playback, uint32_t node) {
  NodeRefs refs(1);
  // Without room for the copy the value set is not called and the answer is 0; the start entries
  // answer kSoundStartFailed in the same case.
  if (!refs) return 0;
  return SoundMgrValueSet(Manager(), playback, refs.Ref(0, node));
}
TARN_GUEST_FUNCTION(SoundMgrValueSetFacade);

uint32_t SoundMgrTimelineAdvanceNow(uint32_t playback, uint32_t request) {
  const uint32_t manager = Manager();
  // The parameter block is looked up only when the request selects one; a selector of -1 passes 0
  // on to the advance.
  const uint32_t block =
      GuestRef<SoundRequestPair>(request).block_selector != -1 ? SoundPlaybackParamBlock(manager, playback) : 0;
  const float now = SoundPlaybackCurrentTime(manager, playback);
  return SoundPlaybackTimelineAdvance(manager, playback, request, block, now);
}
TARN_GUEST_FUNCTION(SoundMgrTimelineAdvanceNow);

uint32_t SoundMgrPlaybackSetParamsEntry(uint32_t playback, uint32_t params, uint32_t, uint32_t arg) {
  return SoundPlaybackSetParams(Manager(), playback, params, arg);
}
TARN_GUEST_FUNCTION(SoundMgrPlaybackSetParamsEntry);

float SoundMgrPlaybackTimeNow(uint32_t playback) { return SoundPlaybackCurrentTime(Manager(), playback); }
TARN_GUEST_FUNCTION(SoundMgrPlaybackTimeNow);

uint32_t SoundMgrPlaybackUpdateEntry(uint32_t playback, uint32_t request) {
  return SoundPlaybackUpdate(Manager(), playback, request);
}
TARN_GUEST_FUNCTION(SoundMgrPlaybackUpdateEntry);

uint32_t SoundMgrVoiceQuery(uint32_t playback, uint32_t request) {
  return SoundPlaybackTimelineFlush(Manager(), playback, request);
}

uint32_t SoundMgrVoiceStartPair(uint32_t node1, uint32_t node2, uint32_t node3, uint32_t request,
                                uint32_t start_flag, uint32_t arg_a, uint32_t option, uint32_t arg_b) {
  NodeRefs refs(3);
  if (!refs) return kSoundStartFailed;
  // Each node has its own word, so the order in which the compiler evaluates the three Ref calls
  // does not matter.
  return SoundPlaybackStartMulti(Manager(), refs.Ref(0, node1), refs.Ref(1, node2), refs.Ref(2, node3), request,
                                 start_flag, arg_a, option, arg_b);
}

uint32_t SoundMgrVoiceSetLevel(uint32_t playback, uint32_t params, uint32_t arg) {
  return SoundPlaybackSetParamsThunk(Manager(), playback, params, arg);
}

// Gives the same result as SoundMgrPlaybackTimeNow, which is the one registered as a guest
// function.
float SoundMgrPlaybackTimeEntry(uint32_t playback) { return SoundPlaybackCurrentTime(Manager(), playback); }

void SoundMgrVoiceStop(uint32_t playback) { SoundPlaybackStopAndDestroy(Manager(), playback); }

uint32_t SoundMgrVoiceSwitchNode(uint32_t playback, uint32_t node) {
  return SoundPlaybackSwitchNode(Manager(), playback, node);
}

void SoundMgrPairClear(uint32_t list) { SoundEngineManagerKeyWordsInit(Manager(), list); }

void SoundMgrPairFree(uint32_t list) { SoundMgrPairRelease(Manager(), list); }

uint32_t SoundMgrVoiceStart(uint32_t node, uint32_t request, uint32_t start_flag, uint32_t arg_a, uint32_t arg_b) {
  NodeRefs refs(1);
  if (!refs) return kSoundStartFailed;
  return SoundPlaybackStartGroup(Manager(), refs.Ref(0, node), request, start_flag, arg_a, arg_b);
}

void SoundMgrBroadcast(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  SoundPlaybackBroadcast(Manager(), a, b, c, d, e);
}

void SoundMgrFacadeA(uint32_t word) { SoundMgrDeviceSetup(Manager(), word); }

void SoundMgrFacadeB(uint32_t listener, uint32_t description) {
  // The listener's record is brought up to date before the device hears of it.
  // SoundMgrListenerUpdate returns without a result when the listener is 0 or not on the list, so
  // the device call is made in those cases too.
  SoundMgrListenerUpdate(listener, description);
  SoundMgrListenerUpdated(Manager(), listener, description);
}

void SoundMgrFacadeC(uint32_t a, uint32_t b, uint32_t c) { SoundMgrNotifyVoices(Manager(), a, b, c); }

uint32_t SoundMgrFacadeD(uint32_t word) { return SoundMgrDeviceQuery(Manager(), word, 0, 0, 0, 0, 0); }

uint32_t SoundMgrListenerCreate(uint32_t description) {
  // A listener made before the start stays made: the caller gets the not-added answer for it.
  const uint32_t listener = SoundManagerListenerCreate(description);
  return SoundMgrListenerAdded(Manager(), description, listener);
}

void SoundMgrListenerDestroy(uint32_t listener) { SoundMgrNodeDetachFacade(listener); }

void SoundMgrNodeDetachFacade(uint32_t listener) {
  // A listener of 0 stops here, so the device is not told of a removal that did not happen.
  // SoundMgrListenerDestroy and SoundListenerObjectRelease both come through this function.
  if (listener == 0) return;
  SoundManagerListenerDestroy(listener);
  SoundMgrListenerRemoved(Manager());
}

// The order is fixed within a frame: playlists and sequence players run after the manager's own
// pass.
void SoundMgrUpdate() {
  SoundEngineManagerUpdate(Manager());
  SoundPlaylistUpdate();
  SoundSequencePlayersTick();
}

void SoundMgrRegisterCallbackA(uint32_t word) { SoundMgrSetOutputWordA(Manager(), word); }
void SoundMgrRegisterCallbackB(uint32_t word) { SoundMgrSetOutputWordB(Manager(), word); }

void SoundMgrDeviceForward(uint32_t) { SoundMgrDeviceForwardCall(Manager()); }
TARN_GUEST_FUNCTION(SoundMgrDeviceForward);

float SoundNodeRatioType6(uint32_t node) {
  // The node has to be a description with at least one track entry, as the first entry is read
  // without a test.
  const SoundTrackEntry& d = GuestRef<SoundTrackEntry>(GuestRef<SoundDescription>(node).entries);
  const uint32_t denominator = d.sample_rate;
  if (denominator == 0) return SoundTimeToFloat(kSoundFirstSpecialTime);
  // 24,000 frames at a rate of 48,000 give 0.5. Both values are rounded to single precision before
  // the division, so counts above 2^24 can lose their lowest bits.
  return float(uint32_t(d.word20)) / float(denominator);
}

void SoundMgrPairRelease(uint32_t manager, uint32_t list) {
  const SoundLockBScope lock;
  // The started word is read only once the lock is held, and the lock lasts until the return, so
  // it covers the free and both writes below.
  if (!lock || GuestRef<SoundEngineManager>(manager).started == 0 || list == 0) return;
  SoundKeyWordList& l = GuestRef<SoundKeyWordList>(list);
  SoundHeapFree(l.data);
  // Clearing both fields keeps the list from pointing at the freed block.
  l.data = 0;
  l.count = 0;
}

}  // namespace tarn::sound
