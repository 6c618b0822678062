// The output layer's sequence player: a voice that plays several sound nodes one after another
// without a gap through one segment node. It owns the voice of the node now playing and at most
// one standby voice made ready for a following node of another type; the segment node's events
// move the nodes along and post the manager's notifications.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

struct SoundOutSequencePlayer {
  SoundOutVoiceBase base;     // +4 is kept equal to the current node
  be<uint32_t> notify_id;     // the manager's argument to the notifications
  be<uint32_t> segment_node;  // owned reference, 0 = none
  be<int32_t> source_id;      // the current voice's input at the segment node, -1 = none
  be<uint32_t> voice;         // current voice, owned
  be<uint32_t> standby;       // standby voice, owned
  be<uint32_t> current;       // nodes are only referenced
  be<uint32_t> next;
  be<uint32_t> pending;       // arrived while a next node was queued
  be<uint32_t> previous;
  be<uint32_t> prepared;
  be<uint32_t> segment_ended;
  be<uint32_t> playing;
  be<uint32_t> word96;
  be<uint32_t> end_routine;   // called with its user word after a stop; 0 = none
  be<uint32_t> end_user;
  SoundPlayParams settings;
};
static_assert(offsetof(SoundOutSequencePlayer, notify_id) == 48 && offsetof(SoundOutSequencePlayer, segment_node) == 52);
static_assert(offsetof(SoundOutSequencePlayer, source_id) == 56 && offsetof(SoundOutSequencePlayer, voice) == 60);
static_assert(offsetof(SoundOutSequencePlayer, standby) == 64 && offsetof(SoundOutSequencePlayer, current) == 68);
static_assert(offsetof(SoundOutSequencePlayer, next) == 72 && offsetof(SoundOutSequencePlayer, pending) == 76);
static_assert(offsetof(SoundOutSequencePlayer, previous) == 80 && offsetof(SoundOutSequencePlayer, prepared) == 84);
static_assert(offsetof(SoundOutSequencePlayer, segment_ended) == 88 && offsetof(SoundOutSequencePlayer, playing) == 92);
static_assert(offsetof(SoundOutSequencePlayer, end_routine) == 100 && offsetof(SoundOutSequencePlayer, end_user) == 104);
static_assert(offsetof(SoundOutSequencePlayer, settings) == 108 && sizeof(SoundOutSequencePlayer) == 2000);

// The bytes of playback state that the voices' slots 15 and 16 exchange.
inline constexpr uint32_t kSoundOutPlaybackStateBytes = 16;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_seq_table;
// The manager's two notification routines (guest code addresses, 0 = post nothing).
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_segment_notify_routine;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_finish_notify_routine;
// Fills the class table; a start-up initialiser.
void SoundOutSeqTableStaticInit();

// Made with the first node of its slot (and the next one, may be 0) into the result slot: 0; -1
// with everything built so far destroyed.
int32_t SoundOutSeqCreate(uint32_t slot, uint32_t format, uint32_t first_node_slot, uint32_t next_node_slot,
                          uint32_t settings);
void SoundOutSeqCtor(uint32_t player);
// The segment node, its routines and the first voice: 1, or 0 with those parts released.
uint32_t SoundOutSeqInit(uint32_t player, uint32_t settings);
void SoundOutSeqSetNotifyId(uint32_t player, uint32_t id);
// Destroys the voices and releases the segment node.
void SoundOutSeqReleaseParts(uint32_t player);

// The player's voice slots.
uint32_t SoundOutSeqDelete(uint32_t player, uint32_t flags);                              // 0
void SoundOutSeqHold(uint32_t player);                                                    // 3
void SoundOutSeqUnhold(uint32_t player);                                                  // 4
uint32_t SoundOutSeqFwd5(uint32_t player, uint32_t a, uint32_t b, uint32_t c);            // 5
void SoundOutSeqPlay(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t end_routine,
                     uint32_t end_user);                                                  // 6
float SoundOutSeqNodeTime(uint32_t player);                                               // 8
void SoundOutSeqFwd9(uint32_t player, uint32_t first, uint32_t second);                   // 9
uint32_t SoundOutSeqGetSource(uint32_t player, uint32_t index);                           // 10
void SoundOutSeqApplySettings(uint32_t player, uint32_t block, uint32_t index);           // 12
void SoundOutSeqFwd13(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);  // 13
void SoundOutSeqFwd14(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);  // 14

// Chaining. The manager hands the next node under lock B: 1, or 0 when a first voice had to be
// made and could not be.
uint32_t SoundOutSeqSetNext(uint32_t player, uint32_t node_slot);
void SoundOutSetSegmentNotifyRoutine(uint32_t value);
void SoundOutSetFinishNotifyRoutine(uint32_t value);
// The segment node's routines, each with the player as context (nothing for 0).
void SoundOutSeqOnPrepare(uint32_t player);
void SoundOutSeqOnSegmentEnd(uint32_t player);
void SoundOutSeqOnStopped(uint32_t player);
void SoundOutSeqOnFinished(uint32_t player);

}  // namespace tarn::sound
