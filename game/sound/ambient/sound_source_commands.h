// What a source does with the engine core's sounds: the commands it queues until the worker has
// given it a path, the instances it started, the per-update pass that polls the listener and the
// sources, runs what a resolved source has queued and reaps the sources whose sounds have ended,
// and the starts, stops and look-ups of the API group. Everything here runs inside the API group's
// section; the engine core's calls take mutex A, which the entries take before that section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/ambient/sound_containers.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// A party of the game that owns an engine-core sound object; word 0 is its position query.
inline constexpr uint32_t kSoundClientCallbacks = 9;
struct SoundProcClient {
  orvix::be<uint32_t> callbacks[kSoundClientCallbacks];
  orvix::be<uint32_t> report_a;
  orvix::be<uint32_t> report_b;
  orvix::be<uint32_t> handle;  // the engine-core sound object
};
static_assert(offsetof(SoundProcClient, report_a) == 36 && offsetof(SoundProcClient, handle) == 44);
static_assert(sizeof(SoundProcClient) == 48);

// The words of a SoundCommand; in the instance list word 0 is the instance's state.
enum SoundCommandWord : uint32_t {
  kSoundCommandKind = 0,
  kSoundCommandId = 1,
  kSoundCommandCoreHandle = 2,
  kSoundCommandOwner = 3,
  kSoundCommandSoundHandle = 4,
  kSoundCommandSelector = 5,
  kSoundCommandTime = 6,
  kSoundCommandArg7 = 7,
  kSoundCommandArg8 = 8,
  kSoundCommandArg9 = 9,
  kSoundCommandArg10 = 10,
};
enum SoundCommandKind : uint32_t {
  kSoundCommandStart = 0,
  kSoundCommandStop = 1,
  kSoundCommandFade = 2,
  kSoundCommandPause = 3,
  kSoundCommandResume = 4,
};
inline constexpr uint32_t kSoundNoCoreHandle = 0xFFFFFFFFu;
inline constexpr uint32_t kSoundNoSoundId = 0xFFFFFFFFu;
// An instance list is pruned of ended instances once it holds more than this many.
inline constexpr uint32_t kSoundInstancePruneCount = 10;
// The worker slot that asks the game for the listener, and the one of its axes (0: the default).
inline constexpr uint32_t kSoundProcListenerSlot = 15;
inline constexpr uint32_t kSoundProcAxesSlot = 16;

// The engine core's calls that the layer makes; tests put recorders in their place.
struct SoundProcCoreCalls {
  int32_t (*channel_open)(uint32_t owner, uint32_t handle, uint32_t a, uint32_t b, uint32_t c, float time);
  int32_t (*channel_open_b)(uint32_t owner, uint32_t handle, uint32_t a, uint32_t b, uint32_t selector, uint32_t c,
                            float time);
  void (*instance_stop)(int32_t core_handle, uint32_t word, float time);
  void (*key_fade)(uint32_t owner, uint32_t handle, uint32_t word, float time);
  void (*key_pause)(uint32_t owner, uint32_t handle, uint32_t word, float time);
  void (*key_resume)(uint32_t owner, uint32_t handle, uint32_t word, float time);
  uint32_t (*key_exists)(uint32_t owner, uint32_t handle);
  uint32_t (*instance_exists)(int32_t core_handle);
};
// The calls in use (the engine core's unless replaced); answers the ones it replaces. 0 restores
// the engine core's.
const SoundProcCoreCalls* SoundProcCoreCallsSwap(const SoundProcCoreCalls* calls);

// The next sound id: the counter plus one, 1 in place of -1, so that -1 and 0 are never given.
uint32_t SoundProcNextId(uint32_t engine);
// 1 when the record is on the engine's client list.
uint32_t SoundClientListed(uint32_t engine, uint32_t client);
// The client's engine-core object, 0 when the running engine does not list the source's client.
uint32_t SoundSourceSoundHandle(uint32_t source);
// Runs the queued commands oldest first until the queue is empty.
void SoundSourceRunCommands(uint32_t source);
// Drops the instance records whose core handle the engine core no longer knows.
void SoundSourcePruneInstances(uint32_t source);

// The listener's place from the game's listener slot into the API side's listener; its changed
// word is 1 past the tolerances or in another geometry. 1 when the game named a geometry; an
// unset slot polls nothing (0).
uint32_t SoundProcListenerPoll(uint32_t engine);
// The source's place from its client's position query; 1 when it must be processed.
uint32_t SoundSourcePoll(uint32_t engine, uint32_t source);
// The per-update pass: both polls, each resolved source's commands, large instance lists pruned,
// slot 1 of each source's class (its range) and of the listener's, the ended sources reaped, the
// update timer restarted.
void SoundProcUpdate(uint32_t engine);
// Removes every source without queued commands whose sounds the engine core no longer has.
void PathEmitterReap(uint32_t engine);

// The listed source of the key, 0 for none; its list node through node_out when not 0.
uint32_t SoundSourceFind(uint32_t engine, uint32_t context, uint32_t client, uint32_t node_out);
// A new source of the key at the end of the list; 0 when the heap has no room.
uint32_t PathEmitterCreate(uint32_t engine, uint32_t context, uint32_t client);
// A sound for the key: started at once for a resolved source without queued commands, else
// queued. The new sound id; -1 when no source could be had; the channel open's result when the
// engine core kept no instance and the source was removed.
int32_t SoundSourceStart(uint32_t engine, uint32_t context, uint32_t client, uint32_t a, uint32_t b, uint32_t c,
                         float time);
// 0 when removed or not listed, 1 while it has queued commands or sounds.
uint32_t SoundSourceRemove(uint32_t engine, uint32_t context, uint32_t client);
// The sounds of the key's source: with time zero stopped and the source removed with its queued
// commands dropped; else faded at once when resolved without queued commands, or queued.
void PathEmitterStop(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time);
// The same for every source of the client.
void SoundClientStop(uint32_t engine, uint32_t client, uint32_t word, float time);
// Every source's sounds stopped at once and the source removed; queued commands are dropped.
void SoundSourcesStopAll(uint32_t engine);
// Pause and resume: at once for a resolved source without queued commands, else queued.
void SoundSourcePause(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time);
void SoundSourceResume(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time);
void SoundClientPause(uint32_t engine, uint32_t client, uint32_t word, float time);
void SoundClientResume(uint32_t engine, uint32_t client, uint32_t word, float time);

// A queued command of some source carries the id: 1 with the source and node written, else 0.
uint32_t SoundSourceCommandFind(uint32_t engine, uint32_t id, uint32_t source_out, uint32_t node_out);
// The core handle of the id in some source's instance list, or -1 (source 0); -1 finds nothing.
int32_t SoundSourceInstanceFind(uint32_t engine, uint32_t id, uint32_t source_out, uint32_t node_out);
// A stop for the id: queued behind its queued start, else the started instance stopped at once.
void SoundProcInstanceStop(uint32_t engine, uint32_t id, uint32_t word, float time);
// 1 while the id is queued or its instance lives; an ended instance's record is dropped (0).
uint32_t PathInstanceCheck(uint32_t engine, uint32_t id);

}  // namespace tarn::sound
