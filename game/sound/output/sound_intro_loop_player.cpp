/*
 * Plays a sound as an intro followed by a repeating loop part, through one inner voice whose
 * source is registered at a segment node. Creation splits the node's data into an intro and a loop
 * segment, builds the segment node and starts the inner voice on the intro. From then on the
 * node's callbacks drive playback: the prepare callback queues the loop segment, and the
 * segment-end callback switches the inner voice to it and registers its source again. The flags
 * looped and loop_queued carry that progress, and seek and position use looped to correct for the
 * intro.
 */
#include "game/sound/output/sound_intro_loop_player.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_node.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRecordOrNull;
using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_loop_player_table{"sound.out_loop_player_table"};

TARN_GUEST_FUNCTION(SoundOutLoopDelete);
TARN_GUEST_FUNCTION(SoundOutLoopIsFormatSupported);
TARN_GUEST_FUNCTION(SoundOutLoopHold);
TARN_GUEST_FUNCTION(SoundOutLoopUnhold);
TARN_GUEST_FUNCTION(SoundOutLoopSeek);
TARN_GUEST_FUNCTION(SoundOutLoopPosition);
TARN_GUEST_FUNCTION(SoundOutLoopGetSource);
TARN_GUEST_FUNCTION(SoundOutLoopNodeFinished);
TARN_GUEST_FUNCTION(SoundOutLoopApplySettings);
TARN_GUEST_FUNCTION(SoundOutLoopFwd13);
TARN_GUEST_FUNCTION(SoundOutLoopFwd14);
TARN_GUEST_FUNCTION(SoundOutLoopOnPrepare);
TARN_GUEST_FUNCTION(SoundOutLoopOnSegmentEnd);

// The table holds guest addresses, so these routines are reached by slot. The init slot takes the
// base voice's format routine directly, since this class adds nothing to it; SoundOutLoopInit is a
// separate step that SoundOutLargeCreate calls afterwards.
void SoundOutLoopPlayerTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_loop_player_table;
  t.slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundOutLoopDelete);
  t.slots[kSoundOutVoiceSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutLoopIsFormatSupported);
  t.slots[kSoundOutVoiceSlotInit] = TARN_GUEST_ADDRESS(SoundOutVoiceBaseSetFormat);
  t.slots[kSoundOutVoiceSlotHold] = TARN_GUEST_ADDRESS(SoundOutLoopHold);
  t.slots[kSoundOutVoiceSlotUnhold] = TARN_GUEST_ADDRESS(SoundOutLoopUnhold);
  t.slots[kSoundOutVoiceSlotSeek] = TARN_GUEST_ADDRESS(SoundOutLoopSeek);
  t.slots[kSoundOutVoiceSlotPosition] = TARN_GUEST_ADDRESS(SoundOutLoopPosition);
  t.slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(SoundOutLoopGetSource);
  t.slots[kSoundOutVoiceSlotFinished] = TARN_GUEST_ADDRESS(SoundOutLoopNodeFinished);
  t.slots[kSoundOutVoiceSlotApplySettings] = TARN_GUEST_ADDRESS(SoundOutLoopApplySettings);
  t.slots[kSoundOutVoiceSlotType6A] = TARN_GUEST_ADDRESS(SoundOutLoopFwd13);
  t.slots[kSoundOutVoiceSlotType6B] = TARN_GUEST_ADDRESS(SoundOutLoopFwd14);
}
TARN_GUEST_FUNCTION(SoundOutLoopPlayerTableStaticInit);

namespace {

SoundOutLoopPlayer& Player(uint32_t player) { return GuestRef<SoundOutLoopPlayer>(player); }

template <typename Field>
uint32_t At(uint32_t player, const Field& field) {
  return GuestFieldAddress<SoundOutLoopPlayer>(player, field);
}

// The node the player's slot holds, 0 when none.
uint32_t NodeOf(uint32_t player) { return Player(player).base.sound_ref; }

// Takes the address of a slot that holds the node, not the node itself. A null answer covers an
// unreadable slot, an unreadable node and a node of another type, so callers treat these alike as
// a sound without an intro.
const SoundMgrNodeType1* Type1Node(uint32_t node_slot) {
  const be<uint32_t>* slot = GuestRecordOrNull<be<uint32_t>>(node_slot);
  const SoundMgrNodeType1* n = slot == nullptr ? nullptr : GuestRecordOrNull<SoundMgrNodeType1>(*slot);
  return n != nullptr && n->h.type == kSoundMgrNodeSegmentType1 ? n : nullptr;
}

uint32_t NodeType(uint32_t node) {
  const SoundMgrNodeType1* n = GuestRecordOrNull<SoundMgrNodeType1>(node);
  return n == nullptr ? 0u : uint32_t(n->h.type);
}

// Re-registers the inner voice's stream 0 at the segment node; the id, -1 on refusal.
int32_t RegisterInner(uint32_t player) {
  SoundOutLoopPlayer& p = Player(player);
  // The id is stored even when it is -1; SoundOutLoopOnSegmentEnd later hands the stored id back
  // to remove this source.
  const int32_t id = SoundOutCallAddSource(p.segment_node, SoundOutVoiceCallGetSource(p.inner, 0));
  p.source_id = id;
  return id;
}

}  // namespace

// Copies the whole segment, then cuts the intro off its front. With 1000 bytes and an intro of
// 300, the loop part has 700 bytes and its stream offset or memory address moves on by 300. A node
// that is not type 1 keeps the full segment as its loop.
uint32_t SoundOutLoopLoopSegment(uint32_t player, uint32_t node_slot) {
  SoundOutLoopPlayer& p = Player(player);
  SoundOutSegmentCopy(At(player, p.loop), node_slot);
  const SoundMgrNodeType1* n = Type1Node(node_slot);
  if (n == nullptr) return 0;
  SoundOutSegmentRecord& r = p.loop;
  // Taken before the intro is skipped, so memory_word keeps the address of the segment's start.
  p.memory_word = uint32_t(r.memory);
  const uint32_t intro_bytes = n->intro_bytes;
  // The intro lengths come with the bank's data: a loop part never runs backwards.
  r.bytes = r.bytes - std::min<uint32_t>(intro_bytes, r.bytes);
  r.frames = r.frames - std::min<uint32_t>(n->intro_frames, r.frames);
  if (r.stream != 0) {
    r.stream_offset = r.stream_offset + intro_bytes;
  } else if (r.memory != 0) {
    r.memory = r.memory + intro_bytes;
  } else {
    return kSoundOutLoopNoData;
  }
  return 0;
}

// The counterpart of the loop cut: the start stays and the lengths shrink to the intro's, at most
// the segment's own. Without a type 1 node both lengths are 0, which makes SoundOutLoopInit begin
// with the loop segment.
uint32_t SoundOutLoopIntroSegment(uint32_t destination, uint32_t node_slot) {
  SoundOutSegmentCopy(destination, node_slot);
  SoundOutSegmentRecord& r = GuestRef<SoundOutSegmentRecord>(destination);
  const SoundMgrNodeType1* n = Type1Node(node_slot);
  r.bytes = n == nullptr ? 0u : std::min<uint32_t>(n->intro_bytes, r.bytes);
  r.frames = n == nullptr ? 0u : std::min<uint32_t>(n->intro_frames, r.frames);
  return 0;
}

// The handles are zeroed before the segments are read, so a player whose construction stops early
// can still be deleted. The outcome goes to status: negative when the loop segment was refused,
// otherwise 0.
void SoundOutLoopCtor(uint32_t player, uint32_t node_slot, uint32_t status) {
  SoundOutVoiceBaseCtor(player, 1);
  SoundOutLoopPlayer& p = Player(player);
  p.base.vtable = g_sound_out_loop_player_table.address();
  p.memory_word = 0;
  p.intro_seconds = kSoundOutDefaultIntroSeconds;
  p.looped = 0;
  p.source_id = -1;
  p.segment_node = 0;
  p.loop_queued = 0;
  p.inner = 0;
  SoundOutSettingsDefaults(At(player, p.settings));
  be<int32_t>& s = GuestRef<be<int32_t>>(status);
  s = int32_t(SoundOutLoopLoopSegment(player, node_slot));
  if (s < 0) return;
  s = int32_t(SoundOutLoopIntroSegment(At(player, p.intro), node_slot));
  if (const SoundMgrNodeType1* n = Type1Node(node_slot)) {
    // Frames over rate: 22050 intro frames at 44100 give 0.5 seconds. Position and seek use this
    // once the sound has looped.
    p.intro_seconds = float(uint32_t(n->intro_frames)) / float(uint32_t(n->frame_rate));
  }
  p.base.sound_ref = GuestRef<be<uint32_t>>(node_slot);
  s = 0;
}

// Needs the format set and the segments filled in, since the node and the inner voice are both
// made from them. Answers 1 on success; on failure it undoes what was built and answers 0, leaving
// the player itself to the caller.
uint32_t SoundOutLoopInit(uint32_t player) {
  SoundOutLoopPlayer& p = Player(player);
  bool ok = SoundOutSegmentNodeCreate(At(player, p.segment_node), At(player, p.base.format)) == 0;
  if (ok) {
    SoundOutSegmentNodeSetOnPrepare(p.segment_node, TARN_GUEST_ADDRESS(SoundOutLoopOnPrepare), player);
    SoundOutSegmentNodeSetOnEnd(p.segment_node, TARN_GUEST_ADDRESS(SoundOutLoopOnSegmentEnd), player);
    SoundOutSegmentNodeSetOnStop(p.segment_node, TARN_GUEST_ADDRESS(SoundNoOp), player);
    // An intro of 0 bytes has nothing to play, so the inner voice is created on the loop segment
    // at once.
    const uint32_t record = p.intro.bytes != 0 ? At(player, p.intro) : At(player, p.loop);
    ok = SoundOutVoiceCreateForNode(At(player, p.inner), record, At(player, p.base.format),
                                    At(player, p.base.sound_ref), At(player, p.settings)) == 0;
  }
  if (ok) ok = RegisterInner(player) != -1;
  if (ok) {
    GuestRef<SoundOutSegmentNode>(p.segment_node).delay_off = 1;
    return 1;
  }
  SoundReleaseObjectRef(At(player, p.segment_node));
  if (p.inner != 0) SoundOutVoiceCallDelete(p.inner, kSoundOutDeleteFree);
  // Cleared so that the caller's delete of the player does not delete the inner voice a second
  // time.
  p.inner = 0;
  return 0;
}

// Answers 0 with the player in result_slot, or -1 with the slot unwritten.
int32_t SoundOutLargeCreate(uint32_t result_slot, uint32_t format, uint32_t node_slot, uint32_t settings) {
  const be<uint32_t>* node = GuestRecordOrNull<be<uint32_t>>(node_slot);
  if (node == nullptr || *node == 0) return -1;
  bridge::GuestStackFrame frame;
  auto status = frame.Local<be<int32_t>>();
  *status = 0;
  const uint32_t player = SoundHeapAlloc(sizeof(SoundOutLoopPlayer));
  if (player == 0) return -1;
  SoundOutLoopCtor(player, node_slot, status.address());
  // The order matters: SoundOutLoopInit reads the format that the base routine stores, and neither
  // runs after a refused constructor.
  const bool built = *status >= 0 && SoundOutVoiceBaseSetFormat(player, format) != 0 && SoundOutLoopInit(player) != 0;
  if (!built) {
    SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
    return -1;
  }
  // The inner voice was created with default settings; this hands it the caller's.
  SoundOutLoopApplySettings(player, settings, 0);
  GuestRef<be<uint32_t>>(result_slot) = player;
  return 0;
}

void SoundOutLoopReleaseParts(uint32_t player) {
  SoundOutLoopPlayer& p = Player(player);
  if (p.inner != 0) SoundOutVoiceCallDelete(p.inner, kSoundOutDeleteFree);
  p.inner = 0;
  SoundReleaseObjectRef(At(player, p.segment_node));
}

// The class table is put back first, so slot calls made during the teardown find this class's
// routines. The address is returned even when the memory has been freed, and is then no longer
// usable as a player.
uint32_t SoundOutLoopDelete(uint32_t player, uint32_t flags) {
  Player(player).base.vtable = g_sound_out_loop_player_table.address();
  SoundOutLoopReleaseParts(player);
  SoundOutVoiceBaseDtor(player);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(player);
  return player;
}

uint32_t SoundOutLoopIsFormatSupported(uint32_t player, uint32_t format) {
  return SoundOutNodeAcceptsPcm16(player, format);
}

void SoundOutLoopHold(uint32_t player) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.segment_node != 0) SoundOutNodeHold(p.segment_node);
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotHold);
}

// Reverses the order of SoundOutLoopHold: the inner voice resumes before the node that it feeds.
void SoundOutLoopUnhold(uint32_t player) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotUnhold);
  if (p.segment_node != 0) SoundOutNodeUnhold(p.segment_node);
}

// Saturation keeps a very long intro at the int32 limit instead of overflowing the conversion.
int32_t SoundOutLoopIntroPositionUnits(float intro_seconds) {
  return math::TruncateToInt32Saturated(double(intro_seconds * kSoundOutSecondsToPosition));
}

// Callers count from the start of the intro. If the intro is 500 units long, a seek to 1200
// reaches the inner voice as 1200 before the first loop and as 700 after it. The subtraction is
// done unsigned because signed overflow would be undefined.
void SoundOutLoopSeek(uint32_t player, int32_t position, uint32_t a, uint32_t b, uint32_t c) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.inner == 0) return;
  // Once looped the inner voice's time starts at the loop, past the intro.
  if (p.looped != 0) position = int32_t(uint32_t(position) - uint32_t(SoundOutLoopIntroPositionUnits(p.intro_seconds)));
  SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotSeek, position, a, b, c);
}

float SoundOutLoopPosition(uint32_t player) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.inner == 0) return kSoundUnsetMarker;
  const float position = SoundOutVoiceCall<float>(p.inner, kSoundOutVoiceSlotPosition);
  // The markers are codes, not times, and must pass unchanged: with a 0.5 second intro, the end
  // marker of -2.0 would become -1.5 and no longer be recognised. A real inner time of 2.0 becomes
  // 2.5.
  if (p.looped == 0 || position == kSoundUnsetMarker || position == kSoundEndMarker) return position;
  return position + float(p.intro_seconds);
}

// The outside sees the segment node as the source, not the inner voice's own, so the source stays
// the same while the inner one is swapped at a segment end.
uint32_t SoundOutLoopGetSource(uint32_t player, uint32_t) { return Player(player).segment_node; }

uint32_t SoundOutLoopNodeFinished(uint32_t player, uint32_t a, uint32_t b) {
  const uint32_t node = Player(player).segment_node;
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotFinished);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, a, b) : 0;
}

// Answers 1 when it has changed the pitch in the block, else 0. Only a node with a stream is
// limited. With above_only a ratio below unity is left alone; without it any ratio other than
// unity is reset. The format text receives the node's id and then the ratio.
uint32_t SoundOutRatioCheck(uint32_t node, uint32_t block, bool above_only, const char* format) {
  const SoundMgrNodeType1* n = GuestRecordOrNull<SoundMgrNodeType1>(node);
  SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
  if (n == nullptr || n->segment.stream == 0) return 0;
  const uint32_t ratio = b.pitch;
  if (above_only ? ratio <= kSoundOutRatioUnity : ratio == kSoundOutRatioUnity) return 0;
  ORVIX_LOG_WARN(orvix::log::core(), fmt::runtime(format), uint32_t(n->h.id), ratio);
  SoundSlotFlagSettle(kSoundOutRatioWarningChannel);
  b.pitch = kSoundOutRatioUnity;
  return 1;
}

// The limit is applied to the player's own copy, so the caller's block keeps its pitch. Without an
// inner voice the settings are only stored.
void SoundOutLoopApplySettings(uint32_t player, uint32_t block, uint32_t) {
  SoundOutLoopPlayer& p = Player(player);
  const uint32_t copy = At(player, p.settings);
  SoundMemCopy(copy, block, sizeof(SoundPlayParams));
  SoundOutRatioCheck(NodeOf(player), copy, true,
                     "sound {:#x}: frequency ratio {:#x} is above 1.0 for a limited sound, held to 1.0");
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotApplySettings, copy, 0u);
}

// Passed on only for a multi-stream node; for other node types the call does nothing.
// SoundOutLoopFwd14 follows the same rule for the second slot.
void SoundOutLoopFwd13(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.inner != 0 && NodeType(NodeOf(player)) == kSoundMgrNodeMultiStream) {
    SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotType6A, a, b, c, d, e);
  }
}

void SoundOutLoopFwd14(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const SoundOutLoopPlayer& p = Player(player);
  if (p.inner != 0 && NodeType(NodeOf(player)) == kSoundMgrNodeMultiStream) {
    SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotType6B, a, b, c, d, e);
  }
}

// Queues the loop segment behind the one now playing. loop_queued turns repeated calls away until
// SoundOutLoopOnSegmentEnd clears it, so each pass of the loop is queued once.
void SoundOutLoopOnPrepare(uint32_t player) {
  SoundOutLoopPlayer& p = Player(player);
  if (p.inner == 0 || p.loop_queued != 0) return;
  bridge::GuestStackFrame frame;
  auto none = frame.Local<be<uint32_t>>();
  *none = 0;
  SoundOutVoiceCall<int32_t>(p.inner, kSoundOutVoiceSlotQueueSegment, At(player, p.loop), none.address());
  p.loop_queued = 1;
}

// The old source leaves the node under its stored id before the switch, and the node is reset
// before the inner voice's source is added again. RegisterInner stores the new id for the next
// segment end.
void SoundOutLoopOnSegmentEnd(uint32_t player) {
  SoundOutLoopPlayer& p = Player(player);
  if (p.inner != 0) {
    SoundOutCallRemoveSource(p.segment_node, uint32_t(int32_t(p.source_id)));
    SoundOutVoiceCall<uint32_t>(p.inner, kSoundOutVoiceSlotSwitchSegment, At(player, p.loop),
                                At(player, p.base.sound_ref));
    SoundOutCallReset(p.segment_node);
    RegisterInner(player);
  }
  // From here the inner voice's time counts from the loop's start, so seek and position begin to
  // correct for the intro. Later passes set the same value again.
  p.looped = 1;
  p.loop_queued = 0;
}

}  // namespace tarn::sound
