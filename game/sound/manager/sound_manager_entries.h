// The manager's entry functions: the rest of the engine reaches the one manager through these,
// each handing the manager record to its routine. The entries that the engine's data tables
// name are guest routines. Other names are listed in docs/.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The manager's output stop with the singleton.
void SoundMgrOutputStopFacade();
// Table entries.
void SoundMgrInstancePauseEntry(uint32_t playback);
void SoundMgrInstanceResumeEntry(uint32_t playback);
// The resume through the manager's second resume entry.
void SoundMgrResumeFacadeB(uint32_t playback);
// The node word taken by value: the value set gets the address of a copy.
uint32_t SoundMgrValueSetFacade(uint32_t playback, uint32_t node);
// Advances the playback's timeline to its current time; request is a {block selector, timeline
// word} pair, and a selector of -1 takes no parameter block.
uint32_t SoundMgrTimelineAdvanceNow(uint32_t playback, uint32_t request);
// The third word is not used; the fourth goes to the change as its argument.
uint32_t SoundMgrPlaybackSetParamsEntry(uint32_t playback, uint32_t params, uint32_t unused, uint32_t arg);
float SoundMgrPlaybackTimeNow(uint32_t playback);
uint32_t SoundMgrPlaybackUpdateEntry(uint32_t playback, uint32_t request);

uint32_t SoundMgrVoiceQuery(uint32_t playback, uint32_t request);
// The first three words are node references taken by value: the entry keeps copies and hands
// over their addresses.
uint32_t SoundMgrVoiceStartPair(uint32_t node1, uint32_t node2, uint32_t node3, uint32_t request,
                                uint32_t start_flag, uint32_t arg_a, uint32_t option, uint32_t arg_b);
uint32_t SoundMgrVoiceSetLevel(uint32_t playback, uint32_t params, uint32_t arg);
float SoundMgrPlaybackTimeEntry(uint32_t playback);
void SoundMgrVoiceStop(uint32_t playback);
// The playback plays node from now on: 1 for a listed playback without a voice part whose request
// is not voiced yet, given a node without a voice part (the voice it gets is the new node's);
// 0 otherwise, the playback unchanged (a voiced sound keeps the wave it plays).
uint32_t SoundMgrVoiceSwitchNode(uint32_t playback, uint32_t node);
void SoundMgrPairClear(uint32_t list);
void SoundMgrPairFree(uint32_t list);
// node is taken by value as in SoundMgrVoiceStartPair.
uint32_t SoundMgrVoiceStart(uint32_t node, uint32_t request, uint32_t start_flag, uint32_t arg_a, uint32_t arg_b);
void SoundMgrBroadcast(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);

// The device's default level and query operations (query: 0 while not started), the listener
// update (the description to a listener on the list, then to the device) and the voices'
// notification.
void SoundMgrFacadeA(uint32_t word);
void SoundMgrFacadeB(uint32_t listener, uint32_t description);
void SoundMgrFacadeC(uint32_t a, uint32_t b, uint32_t c);
uint32_t SoundMgrFacadeD(uint32_t word);
// A new listener; kSoundListenerNotAdded while the manager is not started, the listener made all
// the same (0 when there was no room for it).
uint32_t SoundMgrListenerCreate(uint32_t description);
void SoundMgrListenerDestroy(uint32_t listener);
// The listener unlinked from the manager's list and freed (SoundManagerListenerDestroy), then the
// device told that it has gone (SoundMgrListenerRemoved), so that it hears through no stale one.
void SoundMgrNodeDetachFacade(uint32_t listener);
// The manager's per-frame update.
void SoundMgrUpdate();
// The output layer's two setting words, while started.
void SoundMgrRegisterCallbackA(uint32_t word);
void SoundMgrRegisterCallbackB(uint32_t word);
// Reached through the engine's tables: its first word gives way to the manager.
void SoundMgrDeviceForward(uint32_t unused);

// The float query of a type-6 description: its first track's frame count (word +20) over its
// sample rate (word +0), both taken as unsigned; the no-value time (the first special time) for a
// rate of 0, where the division would give infinity or NaN.
float SoundNodeRatioType6(uint32_t node);

// Under lock B, while started and the list is set: frees the key word list's data and empties it.
void SoundMgrPairRelease(uint32_t manager, uint32_t list);

}  // namespace tarn::sound
