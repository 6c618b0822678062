/*
 * Plays a chain of sound nodes one after another behind the interface of a single voice. The
 * player owns a segment node, which is the source it shows to the outside, and feeds it from the
 * voice of the current node. The segment node's handlers drive the chain: prepare readies the next
 * node, segment end moves it into place, stop tears the chain down and finish posts a
 * notification. Nodes of one type share a voice; a change of type needs a standby voice built
 * ahead. The class table must be filled before a player is created.
 */
#include "game/sound/output/sound_seq_player.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_node.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_seq_table{"sound.out_seq_table"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_segment_notify_routine{"sound.out_segment_notify_routine"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_finish_notify_routine{"sound.out_finish_notify_routine"};

// The first eleven functions are reached through the class table and the last four through the
// segment node's handlers, both of which hold guest addresses.
TARN_GUEST_FUNCTION(SoundOutSeqDelete);
TARN_GUEST_FUNCTION(SoundOutSeqHold);
TARN_GUEST_FUNCTION(SoundOutSeqUnhold);
TARN_GUEST_FUNCTION(SoundOutSeqFwd5);
TARN_GUEST_FUNCTION(SoundOutSeqPlay);
TARN_GUEST_FUNCTION(SoundOutSeqNodeTime);
TARN_GUEST_FUNCTION(SoundOutSeqFwd9);
TARN_GUEST_FUNCTION(SoundOutSeqGetSource);
TARN_GUEST_FUNCTION(SoundOutSeqApplySettings);
TARN_GUEST_FUNCTION(SoundOutSeqFwd13);
TARN_GUEST_FUNCTION(SoundOutSeqFwd14);
TARN_GUEST_FUNCTION(SoundOutSeqOnPrepare);
TARN_GUEST_FUNCTION(SoundOutSeqOnSegmentEnd);
TARN_GUEST_FUNCTION(SoundOutSeqOnStopped);
TARN_GUEST_FUNCTION(SoundOutSeqOnFinished);

void SoundOutSeqTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_seq_table;
  // Starts from the base voice's table, so that table must be filled first. Slots not replaced
  // below keep the base entry.
  t = *g_sound_out_voice_base_table;
  t.slots[kSoundNodeSlotDestroy] = TARN_GUEST_ADDRESS(SoundOutSeqDelete);
  t.slots[kSoundNodeSlotSupportsFormat] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundNodeSlotAcceptsFormat] = TARN_GUEST_ADDRESS(SoundOutVoiceBaseSetFormat);
  t.slots[kSoundNodeSlotPause] = TARN_GUEST_ADDRESS(SoundOutSeqHold);
  t.slots[kSoundNodeSlotResume] = TARN_GUEST_ADDRESS(SoundOutSeqUnhold);
  t.slots[5] = TARN_GUEST_ADDRESS(SoundOutSeqFwd5);
  t.slots[kSoundNodeSlotRampLevel] = TARN_GUEST_ADDRESS(SoundOutSeqPlay);
  t.slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundOutSeqNodeTime);
  t.slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundOutSeqFwd9);
  t.slots[kSoundNodeSlotTrackOutput] = TARN_GUEST_ADDRESS(SoundOutSeqGetSource);
  t.slots[kSoundNodeSlotApplyParams] = TARN_GUEST_ADDRESS(SoundOutSeqApplySettings);
  t.slots[kSoundNodeSlotRampTrackStage] = TARN_GUEST_ADDRESS(SoundOutSeqFwd13);
  t.slots[kSoundNodeSlotRampTrackOutput] = TARN_GUEST_ADDRESS(SoundOutSeqFwd14);
}
TARN_GUEST_FUNCTION(SoundOutSeqTableStaticInit);

namespace {

SoundOutSequencePlayer& Player(uint32_t player) { return GuestRef<SoundOutSequencePlayer>(player); }

// Gives the guest address of a member, so creators can write a new voice or node directly into the
// player.
template <typename T>
uint32_t Field(uint32_t player, const T& field) {
  return GuestFieldAddress<SoundOutSequencePlayer>(player, field);
}

// Takes the word by reference and clears it, so a second call on the same member does nothing.
void DestroyVoice(be<uint32_t>& voice) {
  if (voice != 0) SoundOutVoiceCallDelete(voice, kSoundOutDeleteFree);
  voice = 0;
}

// Every node kind starts with its identity and its type.
uint32_t NodeType(uint32_t node) {
  // Any node kind can be read through the type-8 view here, because just the common header is
  // used. An address without a record gives type 0.
  const SoundMgrNodeType8* n = core::GuestRecordOrNull<SoundMgrNodeType8>(node);
  return n != nullptr ? uint32_t(n->h.type) : 0;
}

bool SameTypeAsCurrent(const SoundOutSequencePlayer& p, uint32_t node) {
  // Two nodes without a record both give 0 and count as the same type.
  return NodeType(node) == NodeType(p.current);
}

// The current voice's stream 0 made the segment node's source; the id is stored as it comes
// (-1 without a voice or a segment node).
int32_t RegisterCurrentVoice(uint32_t player) {
  SoundOutSequencePlayer& p = Player(player);
  const int32_t id = p.voice != 0 && p.segment_node != 0
                         ? SoundOutCallAddSource(p.segment_node, SoundOutVoiceCallGetSource(p.voice, 0))
                         : -1;
  p.source_id = id;
  return id;
}

void QueueOnCurrentVoice(uint32_t player, uint32_t record, uint32_t node_slot) {
  const uint32_t voice = Player(player).voice;
  if (voice != 0) SoundOutVoiceCall<int32_t>(voice, kSoundNodeSlotQueueRequest, record, node_slot);
}

// The node of the slot made ready to follow: queued on the current voice when of its type, else
// given a standby voice (a failure leaves none, and the segment end re-aims the current voice).
void PrepareNode(uint32_t player, uint32_t node_slot) {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundOutSegmentRecord>();
  SoundOutSegmentCopy(record.address(), node_slot);
  const uint32_t node = GuestRef<be<uint32_t>>(node_slot);
  if (SameTypeAsCurrent(Player(player), node)) {
    QueueOnCurrentVoice(player, record.address(), node_slot);
    return;
  }
  SoundOutSequencePlayer& p = Player(player);
  // The standby voice is not yet a source of the segment node; SoundOutSeqOnSegmentEnd registers
  // it when it takes over.
  SoundOutVoiceCreateForNode(Field(player, p.standby), record.address(), Field(player, p.base.format), node_slot,
                             Field(player, p.settings));
}

void PostNotification(uint32_t routine, uint32_t id) {
  // A routine of 0 means nobody asked for this notification.
  if (routine != 0) SoundMgrPostEvent(routine, id);
}

}  // namespace

void SoundOutSeqCtor(uint32_t player) {
  SoundOutVoiceBaseCtor(player, 1);
  SoundOutSequencePlayer& p = Player(player);
  // Replaces the table after the base constructor has run, so that later calls through the table
  // reach this class.
  p.base.vtable = g_sound_out_seq_table.address();
  p.current = 0;
  p.next = 0;
  p.pending = 0;
  p.previous = 0;
  p.word96 = 0;
  p.segment_node = 0;
  p.voice = 0;
  p.standby = 0;
  // -1 marks that no source is registered; it is also the failure value of RegisterCurrentVoice.
  p.source_id = -1;
  p.prepared = 0;
  p.segment_ended = 0;
  p.playing = 0;
  p.end_routine = 0;
  p.end_user = 0;
  SoundOutSettingsDefaults(Field(player, p.settings));
}

// Returns 0 with the new player in the slot, or -1 with the slot untouched. A first node is
// required; the next one may be missing.
int32_t SoundOutSeqCreate(uint32_t slot, uint32_t format, uint32_t first_node_slot, uint32_t next_node_slot,
                          uint32_t settings) {
  const be<uint32_t>* first = core::GuestRecordOrNull<be<uint32_t>>(first_node_slot);
  if (first == nullptr || *first == 0) return -1;
  const be<uint32_t>* next = core::GuestRecordOrNull<be<uint32_t>>(next_node_slot);
  const uint32_t player = SoundHeapAlloc(sizeof(SoundOutSequencePlayer));
  if (player == 0) return -1;
  SoundOutSeqCtor(player);
  SoundOutSequencePlayer& p = Player(player);
  p.current = *first;
  p.base.sound_ref = *first;
  p.next = next != nullptr ? uint32_t(*next) : 0u;
  // The format call comes first because SoundOutSeqInit builds the segment node and the first
  // voice from the format in the base part.
  if (SoundOutVoiceCall<uint32_t>(player, kSoundNodeSlotAcceptsFormat, format) == 0 || SoundOutSeqInit(player, settings) == 0) {
    // Deleting through the table runs SoundOutSeqDelete, which releases the parts made so far and
    // then frees the storage.
    SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = player;
  return 0;
}

// Each step runs only if the one before it worked. Returns 1, or 0 after undoing what was made;
// the player itself is left for the caller to delete.
uint32_t SoundOutSeqInit(uint32_t player, uint32_t settings) {
  SoundOutSequencePlayer& p = Player(player);
  bool ok = SoundOutSegmentNodeCreate(Field(player, p.segment_node), Field(player, p.base.format)) == 0;
  if (ok) {
    const uint32_t seg = p.segment_node;
    // The player's address is registered with each handler and comes back as its one argument.
    SoundOutSegmentNodeSetOnPrepare(seg, TARN_GUEST_ADDRESS(SoundOutSeqOnPrepare), player);
    SoundOutSegmentNodeSetOnEnd(seg, TARN_GUEST_ADDRESS(SoundOutSeqOnSegmentEnd), player);
    SoundOutSegmentNodeSetOnStop(seg, TARN_GUEST_ADDRESS(SoundOutSeqOnStopped), player);
    SoundOutSegmentNodeSetOnFinish(seg, TARN_GUEST_ADDRESS(SoundOutSeqOnFinished), player);
    bridge::GuestStackFrame frame;
    auto record = frame.Local<SoundOutSegmentRecord>();
    SoundOutSegmentCopy(record.address(), Field(player, p.current));
    ok = SoundOutVoiceCreateForNode(Field(player, p.voice), record.address(), Field(player, p.base.format),
                                    Field(player, p.current), settings) == 0;
  }
  if (ok) ok = RegisterCurrentVoice(player) != -1;
  if (!ok) {
    if (p.segment_node != 0) SoundReleaseObjectRef(Field(player, p.segment_node));
    DestroyVoice(p.voice);
    return 0;
  }
  // Goes through the player's own table to SoundOutSeqApplySettings, which keeps a copy of the
  // block. Voices made for later nodes start from that copy.
  SoundOutVoiceCall(player, kSoundNodeSlotApplyParams, settings, 0u);
  return 1;
}

void SoundOutSeqSetNotifyId(uint32_t player, uint32_t id) { Player(player).notify_id = id; }

void SoundOutSeqReleaseParts(uint32_t player) {
  SoundOutSequencePlayer& p = Player(player);
  DestroyVoice(p.voice);
  DestroyVoice(p.standby);
  SoundReleaseObjectRef(Field(player, p.segment_node));
}

uint32_t SoundOutSeqDelete(uint32_t player, uint32_t flags) {
  // Puts this class's table back before teardown, so calls made meanwhile use its functions.
  Player(player).base.vtable = g_sound_out_seq_table.address();
  SoundOutSeqReleaseParts(player);
  SoundOutVoiceBaseDtor(player);
  // The storage goes last, and only when the free flag is set. The returned address is then just a
  // number and must not be read through.
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(player);
  return player;
}

// Pauses both the voice that supplies data and the segment node that plays it. The standby voice
// is not touched.
void SoundOutSeqHold(uint32_t player) {
  const SoundOutSequencePlayer& p = Player(player);
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotPause);
  if (p.segment_node != 0) SoundOutNodeHold(p.segment_node);
}

void SoundOutSeqUnhold(uint32_t player) {
  const SoundOutSequencePlayer& p = Player(player);
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotResume);
  if (p.segment_node != 0) SoundOutNodeUnhold(p.segment_node);
}

// Passed on to the current voice; without one the answer is 0.
uint32_t SoundOutSeqFwd5(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t voice = Player(player).voice;
  return voice != 0 ? SoundOutVoiceCall<uint32_t>(voice, 5, a, b, c) : 0u;
}

void SoundOutSeqPlay(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t end_routine, uint32_t end_user) {
  SoundOutSequencePlayer& p = Player(player);
  p.playing = 1;
  p.end_routine = end_routine;
  p.end_user = end_user;
  // The voice gets 0 for the end routine and its argument, because the end of one voice is not the
  // end of the chain. The player keeps the pair and calls it from SoundOutSeqOnStopped.
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotRampLevel, a, b, c, 0u, 0u);
  if (p.segment_node != 0) SoundOutSegmentNodeStart(p.segment_node, int32_t(a), b);
}

// The time comes from the segment node rather than the voice, since voices are replaced along the
// chain. Without a segment node it is the first special time value.
float SoundOutSeqNodeTime(uint32_t player) {
  const uint32_t seg = Player(player).segment_node;
  return seg != 0 ? SoundOutCallTime(seg) : SoundTimeToFloat(kSoundFirstSpecialTime);
}

void SoundOutSeqFwd9(uint32_t player, uint32_t first, uint32_t second) {
  const uint32_t voice = Player(player).voice;
  if (voice != 0) {
    SoundOutVoiceCall(voice, kSoundNodeSlotGainPair, first, second);
    return;
  }
  // Without a voice both results are still written, as zero, so the caller does not read stale
  // words.
  GuestRef<be<uint32_t>>(first) = 0;
  GuestRef<be<uint32_t>>(second) = 0;
}

// Hands out the segment node and not the current voice's own source, so whoever is connected to it
// keeps the same object when the voice changes.
uint32_t SoundOutSeqGetSource(uint32_t player, uint32_t) { return Player(player).segment_node; }

void SoundOutSeqApplySettings(uint32_t player, uint32_t block, uint32_t) {
  SoundOutSequencePlayer& p = Player(player);
  const uint32_t own = Field(player, p.settings);
  // The copy is skipped when the caller passes the player's own block, as source and destination
  // must not overlap in a memcpy.
  if (block != own) orvix::console::GuestMemcpy(own, block, sizeof(SoundPlayParams));
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotApplyParams, own, 0u);
}

// Unlike the calls for the current voice alone, this one also reaches the standby voice, so a
// voice about to take over has received the same ramp.
void SoundOutSeqFwd13(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const SoundOutSequencePlayer& p = Player(player);
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotRampTrackStage, a, b, c, d, e);
  if (p.standby != 0) SoundOutVoiceCall(p.standby, kSoundNodeSlotRampTrackStage, a, b, c, d, e);
}

void SoundOutSeqFwd14(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const SoundOutSequencePlayer& p = Player(player);
  if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotRampTrackOutput, a, b, c, d, e);
  if (p.standby != 0) SoundOutVoiceCall(p.standby, kSoundNodeSlotRampTrackOutput, a, b, c, d, e);
}

void SoundOutSetSegmentNotifyRoutine(uint32_t value) { *g_sound_out_segment_notify_routine = value; }
void SoundOutSetFinishNotifyRoutine(uint32_t value) { *g_sound_out_finish_notify_routine = value; }

// Accepts a node to follow and returns 1, or 0 when a fresh voice could not be set up. Where the
// node goes depends on how far the current segment is: before prepare it becomes next, after
// prepare it is readied at once or, if a next node is already there, kept as pending.
uint32_t SoundOutSeqSetNext(uint32_t player, uint32_t node_slot) {
  SoundOutSequencePlayer& p = Player(player);
  const uint32_t node = GuestRef<be<uint32_t>>(node_slot);
  if (p.prepared != 0) {
    if (p.next != 0) {
      // With A playing and B prepared, C lands here. At the end of A, B becomes current and C
      // next. Another call before then replaces C.
      p.pending = node;
      return 1;
    }
    p.next = node;
    // The prepare handler has already run for this segment, so the node is made ready here
    // instead.
    PrepareNode(player, Field(player, p.next));
    return 1;
  }
  if (p.current != 0) {
    // Just noted, replacing an earlier choice: SoundOutSeqOnPrepare will ready whichever node is
    // here when it runs.
    p.next = node;
    return 1;
  }
  // Nothing plays: the node starts over on a fresh voice.
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundOutSegmentRecord>();
  SoundOutSegmentCopy(record.address(), node_slot);
  if (SoundOutVoiceCreateForNode(Field(player, p.voice), record.address(), Field(player, p.base.format), node_slot,
                                 Field(player, p.settings)) != 0) {
    return 0;
  }
  if (RegisterCurrentVoice(player) == -1) {
    DestroyVoice(p.voice);
    return 0;
  }
  // Set after both steps have worked, so a failed start leaves the player without a current node
  // and the next call tries afresh.
  p.current = node;
  p.base.sound_ref = node;
  return 1;
}

void SoundOutSeqOnPrepare(uint32_t player) {
  if (player == 0) return;
  SoundOutSequencePlayer& p = Player(player);
  if (p.next != 0) {
    if (SameTypeAsCurrent(p, p.next) || p.prepared != 0) {
      bridge::GuestStackFrame frame;
      auto record = frame.Local<SoundOutSegmentRecord>();
      SoundOutSegmentCopy(record.address(), Field(player, p.next));
      QueueOnCurrentVoice(player, record.address(), Field(player, p.next));
    } else {
      PrepareNode(player, Field(player, p.next));
    }
  }
  const uint32_t routine = *g_sound_out_segment_notify_routine;
  if (routine != 0 && p.prepared == 0) {
    // The flag is set before the post, so a SoundOutSeqSetNext made in answer takes the path that
    // readies the node at once. It also limits the notification to one per segment, until the
    // segment end or a stop clears it.
    p.prepared = 1;
    PostNotification(routine, p.notify_id);
  }
  p.prepared = 1;
}

// Moves the chain on by one node. With a next node the voice is swapped or re-aimed; without one
// the player is left empty, and SoundOutSeqSetNext can start it again.
void SoundOutSeqOnSegmentEnd(uint32_t player) {
  if (player == 0) return;
  SoundOutSequencePlayer& p = Player(player);
  if (p.next != 0) {
    // The stored id still belongs to the outgoing voice, so its source must leave the segment node
    // before that voice is destroyed and the id is overwritten.
    SoundOutCallRemoveSource(p.segment_node, uint32_t(int32_t(p.source_id)));
    if (p.standby != 0) {
      if (p.playing != 0 && p.voice != 0) {
        bridge::GuestStackFrame frame;
        auto state = frame.Local<be<uint32_t>[kSoundOutPlaybackStateBytes / 4]>();
        // A level ramp under way is carried over to the new voice. This has to happen while the
        // old voice still exists.
        SoundOutVoiceCall(p.voice, kSoundNodeSlotGetRampState, state.address());
        SoundOutVoiceCall(p.standby, kSoundNodeSlotSetRampState, state.address());
      }
      if (p.voice != 0) {
        GuestRef<SoundOutSegmentVoice>(p.standby).state = uint32_t(GuestRef<SoundOutSegmentVoice>(p.voice).state);
      }
      DestroyVoice(p.voice);
      p.voice = uint32_t(p.standby);
      // The voice now belongs to the current slot; leaving it here as well would have it destroyed
      // twice.
      p.standby = 0;
    }
    // The order of these moves matters, as each word is read before it is overwritten. A playing,
    // B next and C pending become previous A, current B, next C and nothing pending.
    p.previous = uint32_t(p.current);
    p.current = uint32_t(p.next);
    p.base.sound_ref = uint32_t(p.next);
    p.next = uint32_t(p.pending);
    p.pending = 0;
    {
      bridge::GuestStackFrame frame;
      auto record = frame.Local<SoundOutSegmentRecord>();
      SoundOutSegmentCopy(record.address(), Field(player, p.current));
      // Points the voice at the node that has just become current, whether the voice is the old
      // one or came from standby.
      if (p.voice != 0) SoundOutVoiceCall<uint32_t>(p.voice, kSoundNodeSlotSwitch, record.address(), Field(player, p.current));
    }
    SoundOutCallReset(p.segment_node);
    // Registers after the reset and stores the new source id, which the next segment end will
    // remove.
    RegisterCurrentVoice(player);
    if (p.voice != 0) SoundOutVoiceCall(p.voice, kSoundNodeSlotApplyParams, Field(player, p.settings), 0u);
  } else {
    p.previous = uint32_t(p.current);
    p.next = 0;
    p.pending = 0;
    p.base.sound_ref = 0;
    p.current = 0;
    SoundOutCallRemoveSource(p.segment_node, uint32_t(int32_t(p.source_id)));
    // The source is removed above before the voice that supplied it goes.
    DestroyVoice(p.voice);
  }
  // Opens a new round: the next prepare may post again, and SoundOutSeqSetNext goes back to just
  // noting its node.
  p.prepared = 0;
  p.segment_ended = 1;
}

// Ends the whole chain, dropping any nodes still waiting. The player and its segment node stay
// until the player is deleted.
void SoundOutSeqOnStopped(uint32_t player) {
  if (player == 0) return;
  SoundOutSequencePlayer& p = Player(player);
  p.playing = 0;
  p.prepared = 0;
  SoundOutCallRemoveSource(p.segment_node, uint32_t(int32_t(p.source_id)));
  DestroyVoice(p.voice);
  DestroyVoice(p.standby);
  p.previous = 0;
  p.current = 0;
  p.next = 0;
  p.pending = 0;
  // Called last, when the voices are gone and the node words are cleared, so the routine finds the
  // player already empty.
  if (p.end_routine != 0) bridge::GuestInvoke<void>(uint32_t(p.end_routine), uint32_t(p.end_user));
}

void SoundOutSeqOnFinished(uint32_t player) {
  if (player == 0) return;
  SoundOutSequencePlayer& p = Player(player);
  PostNotification(*g_sound_out_finish_notify_routine, p.notify_id);
  p.segment_ended = 0;
}

}  // namespace tarn::sound
