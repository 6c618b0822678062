// The 256 instance slots that hold playing nodes, starting a node into one (alone or as a
// multi-part voice) and the slot operations, which reach the node type's own routines through
// the node type operation table. A slot address is a handle that callers and loaded data hand
// back: every operation first checks that it names one of the 256 slots, in use and live, and
// the table is indexed only with a type of 1 to 9. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_instances.h"  // kSoundNoVoice
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundInstanceSlots = 256;
inline constexpr uint32_t kSoundSlotLive = 0x04902385;
inline constexpr uint32_t kSoundNoSlot = 0xFFFFFFFF;  // -1: no slot, a failed start
inline constexpr uint32_t kSoundNodeTypeCount = 9;
// Containers that name themselves (or each other in a ring) in loaded data would otherwise
// recurse until the slots are gone: a start this deep in containers fails (logged).
inline constexpr uint32_t kSoundContainerDepthLimit = 16;

inline constexpr uint32_t kSoundNoPayloadReport = 8;
inline constexpr uint32_t kSoundNoFreeSlotReport = 23;
inline constexpr uint32_t kSoundTypeNotPlayableReport = 24;
inline constexpr uint32_t kSoundTypeNineReport = 29;

struct SoundInstanceSlot {
  be<uint32_t> free;     // 1 = free
  be<uint32_t> started;  // the operations act only while non-zero
  be<uint32_t> state;    // 1 while being set up
  be<uint32_t> multi;    // 1 when started by SoundNodePlayMulti
  be<uint32_t> live;     // kSoundSlotLive while allocated
  be<uint32_t> voice;    // the type's start result, kSoundNoVoice until then
  be<uint32_t> node;
  be<uint32_t> paused;
};
static_assert(offsetof(SoundInstanceSlot, live) == 16 && offsetof(SoundInstanceSlot, node) == 24);
static_assert(sizeof(SoundInstanceSlot) == 32);

struct SoundInstanceSlotTable {
  SoundInstanceSlot slots[kSoundInstanceSlots];
};
static_assert(sizeof(SoundInstanceSlotTable) == 8192);

extern bridge::PlacedGuestGlobal<SoundInstanceSlotTable> g_sound_instance_slots;

// The node header words every type shares (word numbers as the bank format counts them).
inline constexpr uint32_t kSoundNodeIdWord = 1;
inline constexpr uint32_t kSoundNodeTypeWord = 2;
inline constexpr uint32_t kSoundNodeLevelWord = 3;
inline constexpr uint32_t kSoundNodePayloadWord = 4;

// One row of the node type operation table.
struct SoundNodeTypeRow {
  void (*pause)(uint32_t voice);
  void (*resume)(uint32_t voice);
  int32_t (*set_level)(uint32_t voice, uint32_t params, uint32_t c, uint32_t d);
  void (*stop)(uint32_t voice);
  float (*query_float)(uint32_t voice);
  int32_t (*sixth)(uint32_t voice, uint32_t argument);
  int32_t (*query)(uint32_t voice, uint32_t argument);
};
// The row of a type 1 to 9, else null.
const SoundNodeTypeRow* SoundNodeTypeOps(uint32_t type);

// The node's type word, 0 for a null node.
uint32_t SoundNodeType(uint32_t node);
// The same for a node address from outside: 0 also when the node's words are not readable.
uint32_t SoundNodeTypeChecked(uint32_t node);

// Every slot free with live 0; the other words keep their values.
void SoundInstanceSlotsReset();
// The first free slot, set up (free 0, started 1, state 1, live, voice -1), or kSoundNoSlot
// (code 23).
uint32_t SoundSlotAlloc();
// The slot a handle names when it is one of the 256 and in use and live, else null.
SoundInstanceSlot* SoundSlotFromHandle(uint32_t handle);

// Step 6 of a start: the slot holds the voice and the node, started and not paused.
void SoundSlotStarted(uint32_t slot, uint32_t voice, uint32_t node, uint32_t multi);
// Frees a slot handle (free 1, live 0); any other handle is left alone.
void SoundSlotRelease(uint32_t slot);
// Stops every slot in use that plays node, is started and was not started as a multi-part voice:
// the type's stop, then started 0. The slots stay in use until their release (SoundSlotSixthOp)
// frees them; the operations no longer dispatch to a slot that is not started. Then the instance
// registry lets go of the entries keyed by node (SoundTrackReleaseOwner).
void SoundNodeStopInstances(uint32_t node);

// params.level += node level, held at the level floor.
void SoundLevelAccumulate(uint32_t node, uint32_t params);

uint32_t SoundNodePlay(uint32_t node, uint32_t owner, uint32_t params, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d);
uint32_t SoundNodePlayMulti(uint32_t first, uint32_t node, uint32_t second, uint32_t params, uint32_t a,
                            uint32_t b, uint32_t c, uint32_t d);

// Through the node type's row.
void SoundSlotPause(uint32_t slot);
void SoundSlotResume(uint32_t slot);
int32_t SoundSlotSetLevel(uint32_t slot, uint32_t params, uint32_t c, uint32_t d);
void SoundSlotStop(uint32_t slot);
float SoundSlotQueryFloat(uint32_t slot);
// Checked like the others: a slot that is not a live one answers 0.
int32_t SoundSlotQuery(uint32_t slot, uint32_t argument);
int32_t SoundSlotSixthOp(uint32_t slot, uint32_t argument);

// The same operations for the voice-backed types (1, 6, 8), straight to the manager's voice
// routines without the table. The query answers 0 for a slot that is not in use and started.
void SoundSlotPauseDirect(uint32_t slot);
void SoundSlotResumeDirect(uint32_t slot);
void SoundSlotStopDirect(uint32_t slot);
int32_t SoundSlotQueryDirect(uint32_t slot, uint32_t argument);
int32_t SoundSlotSetLevelDirect(uint32_t slot, uint32_t params, uint32_t c);
// Hands a playing voice-backed slot another voice-backed node: the manager's switch answer (0 for
// a node without a payload), and the slot takes the node. A slot or a node of another type keeps
// its node and answers 0: the slot's operations dispatch on its node's type.
int32_t SoundSlotSwitchNode(uint32_t slot, uint32_t node);
// The pair {-1, 0} a playback update gets from a caller without a request: no parameter block and
// nothing to deliver.
uint32_t SoundNoRequestPair();

}  // namespace tarn::sound
