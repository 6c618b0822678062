/*
 * Plays several streams in step through one inner voice and starts them again as a group at the
 * end of a pass. Creation runs in a fixed order: the constructor clears the state, the arrays are
 * allocated, formats and settings are copied in, and only then are the inner voice and the segment
 * nodes built from them. From there the segment nodes drive the player through two callbacks, one
 * when a stream prepares and one when its segment ends. The callbacks share the per-stream
 * prepared and looped flags and one loop_queued word, which let the first stream to arrive act for
 * the group.
 */
#include "game/sound/output/sound_multi_loop_player.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRecordOrNull;
using core::GuestRef;

// Constructor and destructor store this table's address in the player, and even the failure path
// of creation calls through it, so its slots must be filled before a player is created.
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_multi_player_table{"sound.out_multi_player_table"};

TARN_GUEST_FUNCTION(SoundOutMultiDelete);
TARN_GUEST_FUNCTION(SoundOutMultiIsFormatSupported);
TARN_GUEST_FUNCTION(SoundOutMultiHold);
TARN_GUEST_FUNCTION(SoundOutMultiUnhold);
TARN_GUEST_FUNCTION(SoundOutMultiPosition);
TARN_GUEST_FUNCTION(SoundOutMultiFwd9);
TARN_GUEST_FUNCTION(SoundOutMultiGetSource);
TARN_GUEST_FUNCTION(SoundOutMultiApplySettings);
// The two segment routines have no slot in the class table; their addresses are handed to the
// segment nodes during init.
TARN_GUEST_FUNCTION(SoundOutMultiOnPrepare);
TARN_GUEST_FUNCTION(SoundOutMultiOnSegmentEnd);

// Slots not assigned here, such as seek, keep whatever the table already holds.
void SoundOutMultiPlayerTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_multi_player_table;
  t.slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundOutMultiDelete);
  t.slots[kSoundOutVoiceSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutMultiIsFormatSupported);
  t.slots[kSoundOutVoiceSlotHold] = TARN_GUEST_ADDRESS(SoundOutMultiHold);
  t.slots[kSoundOutVoiceSlotUnhold] = TARN_GUEST_ADDRESS(SoundOutMultiUnhold);
  t.slots[kSoundOutVoiceSlotPosition] = TARN_GUEST_ADDRESS(SoundOutMultiPosition);
  t.slots[kSoundOutVoiceSlotGetLevels] = TARN_GUEST_ADDRESS(SoundOutMultiFwd9);
  t.slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(SoundOutMultiGetSource);
  t.slots[kSoundOutVoiceSlotApplySettings] = TARN_GUEST_ADDRESS(SoundOutMultiApplySettings);
}
TARN_GUEST_FUNCTION(SoundOutMultiPlayerTableStaticInit);

namespace {

SoundOutMultiLoopPlayer& Player(uint32_t player) { return GuestRef<SoundOutMultiLoopPlayer>(player); }

template <typename Field>
uint32_t At(uint32_t player, const Field& field) {
  return GuestFieldAddress<SoundOutMultiLoopPlayer>(player, field);
}

// Element n of one of the player's arrays of `width`-byte entries.
uint32_t Entry(uint32_t array, uint32_t n, uint32_t width) { return array + n * width; }
// Entries are 4 bytes wide, so entry 3 lies at array + 12. The count is not checked here; callers
// stay below stream_count.
be<uint32_t>& Word(uint32_t array, uint32_t n) { return GuestRef<be<uint32_t>>(Entry(array, n, 4)); }

// An empty array counts as all set.
bool AllSet(uint32_t array, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    if (Word(array, n) == 0) return false;
  }
  return true;
}

bool AnySet(uint32_t array, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    if (Word(array, n) != 0) return true;
  }
  return false;
}

// Registers stream n of the inner voice at its segment node; the id, -1 on refusal.
int32_t RegisterStream(uint32_t player, uint32_t n) {
  SoundOutMultiLoopPlayer& p = Player(player);
  // The stream's segment node slot must already be filled and the inner voice must exist.
  const int32_t id = SoundOutCallAddSource(Word(p.segment_nodes, n), SoundOutVoiceCallGetSource(p.inner, n));
  // One word serves all streams, so each registration overwrites the id of the one before, a
  // refusal's -1 included.
  p.source_id = id;
  return id;
}

// Allocates an array of count entries into the word; zeroed when asked. false when out of memory.
bool AllocArray(be<uint32_t>& word, uint32_t count, uint32_t width, bool zeroed) {
  const uint32_t block = SoundHeapAlloc(count * width);
  // Stored even when the allocation failed, so the word is then 0 and FreeArray skips it.
  word = block;
  if (block != 0 && zeroed) orvix::console::GuestMemset(block, 0, count * width);
  return block != 0;
}

void FreeArray(be<uint32_t>& word) {
  if (word != 0) SoundHeapFree(word);
  // Clearing the word makes a second call do nothing.
  word = 0;
}

}  // namespace

// Reads the node without a null check, so the caller must have validated the slot and the node in
// it.
void SoundOutMultiCtor(uint32_t player, uint32_t node_slot) {
  const uint32_t node = GuestRef<be<uint32_t>>(node_slot);
  const uint32_t count = GuestRef<SoundMgrNodeType6>(node).stream_count;
  SoundOutVoiceBaseCtor(player, count);
  SoundOutMultiLoopPlayer& p = Player(player);
  p.base.vtable = g_sound_out_multi_player_table.address();
  SoundOutSegmentCopy(At(player, p.loop), node_slot);
  SoundOutSegmentCopy(At(player, p.intro), node_slot);
  // A byte length of 0 marks the intro as absent: init then picks the loop record for the inner
  // voice.
  p.intro.bytes = 0;
  p.intro.frames = 0;
  p.intro_seconds = kSoundOutDefaultIntroSeconds;
  p.source_id = -1;
  p.base.sound_ref = node;
  p.stream_count = count;
  p.loop_queued = 0;
  // The array words and the inner voice must be 0 before anything is allocated, because the
  // destructor may run on a half-built player and tells by them what exists.
  p.inner = 0;
  p.formats = 0;
  p.settings = 0;
  p.segment_nodes = 0;
  p.looped = 0;
  p.contexts = 0;
  p.prepared = 0;
}

// Needs the formats array allocated. Entries are checked and copied one at a time, so a refusal at
// stream 2 leaves streams 0 and 1 already copied.
uint32_t SoundOutMultiSetFormats(uint32_t player, uint32_t formats) {
  SoundOutMultiLoopPlayer& p = Player(player);
  for (uint32_t n = 0; n < p.stream_count; ++n) {
    const uint32_t format = Entry(formats, n, sizeof(SoundOutFormat));
    if (GuestRecordOrNull<SoundOutFormat>(format) == nullptr) return 0;
    if (SoundOutVoiceCallIsFormatSupported(player, format) == 0) return 0;
    GuestRef<SoundOutFormat>(Entry(p.formats, n, sizeof(SoundOutFormat))) = GuestRef<SoundOutFormat>(format);
  }
  return 1;
}

uint32_t SoundOutMultiInit(uint32_t player) {
  SoundOutMultiLoopPlayer& p = Player(player);
  const uint32_t record = p.intro.bytes != 0 ? At(player, p.intro) : At(player, p.loop);
  // Creation reports success as 0, unlike this function, which returns 1. The formats and settings
  // arrays must be filled by now, as the voice is built from them.
  if (SoundMultiTrackOutNodeCreate(At(player, p.inner), record, p.formats, At(player, p.base.sound_ref), p.settings) != 0) {
    return 0;
  }
  for (uint32_t n = 0; n < p.stream_count; ++n) {
    const uint32_t slot = Entry(p.segment_nodes, n, 4);
    if (SoundOutSegmentNodeCreate(slot, Entry(p.formats, n, sizeof(SoundOutFormat))) != 0) return 0;
    const uint32_t node = GuestRef<be<uint32_t>>(slot);
    GuestRef<SoundOutSegmentNode>(node).delay_off = 1;
    const uint32_t context = Entry(p.contexts, n, sizeof(SoundOutMultiContext));
    // The context is filled before its address goes to the node. It lives in the player's array,
    // so that array has to outlive the segment nodes.
    GuestRef<SoundOutMultiContext>(context) = SoundOutMultiContext{n, player};
    SoundOutSegmentNodeSetOnPrepare(node, TARN_GUEST_ADDRESS(SoundOutMultiOnPrepare), context);
    SoundOutSegmentNodeSetOnEnd(node, TARN_GUEST_ADDRESS(SoundOutMultiOnSegmentEnd), context);
    if (RegisterStream(player, n) == -1) return 0;
  }
  return 1;
}

int32_t SoundOutMultiCreate(uint32_t result_slot, uint32_t formats, uint32_t node_slot, uint32_t settings) {
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(node_slot);
  const SoundMgrNodeType6* node = held == nullptr ? nullptr : GuestRecordOrNull<SoundMgrNodeType6>(*held);
  if (node == nullptr || node->stream_count < 2) return -1;
  const uint32_t player = SoundHeapAlloc(sizeof(SoundOutMultiLoopPlayer));
  if (player == 0) return -1;
  SoundOutMultiCtor(player, node_slot);
  SoundOutMultiLoopPlayer& p = Player(player);
  const uint32_t count = p.stream_count;
  // The chain stops at the first failure, leaving later words at 0 from the constructor. The
  // zeroed arrays are those read before each entry has been written: node slots and flags.
  // Formats, settings and contexts are filled entry by entry before use.
  const bool built =
      AllocArray(p.formats, count, sizeof(SoundOutFormat), false) &&
      AllocArray(p.settings, count, sizeof(SoundPlayParams), false) &&
      AllocArray(p.segment_nodes, count, 4, true) && AllocArray(p.looped, count, 4, true) &&
      AllocArray(p.contexts, count, sizeof(SoundOutMultiContext), false) && AllocArray(p.prepared, count, 4, true) &&
      SoundOutMultiSetFormats(player, formats) != 0;
  if (built) {
    for (uint32_t n = 0; n < count; ++n) {
      // No inner voice exists yet, so this only fills the player's copies, which init then passes
      // on.
      SoundOutMultiApplySettings(player, Entry(settings, n, sizeof(SoundPlayParams)), n);
    }
  }
  if (!built || SoundOutMultiInit(player) == 0) {
    // The deleting slot releases whatever was built and frees the player too, so nothing remains
    // for the caller to clean up.
    SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(result_slot) = player;
  return 0;
}

// The segment nodes go first, while the inner voice whose sources were added to them still exists.
// The arrays themselves stay allocated.
void SoundOutMultiReleaseParts(uint32_t player) {
  SoundOutMultiLoopPlayer& p = Player(player);
  if (p.segment_nodes != 0) {
    for (uint32_t n = 0; n < p.stream_count; ++n) SoundReleaseObjectRef(Entry(p.segment_nodes, n, 4));
  }
  if (p.inner != 0) SoundOutVoiceCallDelete(p.inner, kSoundOutDeleteFree);
  p.inner = 0;
}

void SoundOutMultiDtor(uint32_t player) {
  SoundOutMultiLoopPlayer& p = Player(player);
  p.base.vtable = g_sound_out_multi_player_table.address();
  // Has to precede the frees below, since it walks the segment_nodes array.
  SoundOutMultiReleaseParts(player);
  FreeArray(p.formats);
  FreeArray(p.settings);
  FreeArray(p.segment_nodes);
  FreeArray(p.looped);
  FreeArray(p.contexts);
  FreeArray(p.prepared);
  SoundOutVoiceBaseDtor(player);
}

uint32_t SoundOutMultiDelete(uint32_t player, uint32_t flags) {
  SoundOutMultiDtor(player);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(player);
  // The address comes back even when the block was just freed, so it is then only a value, not
  // something to read through.
  return player;
}

uint32_t SoundOutMultiIsFormatSupported(uint32_t player, uint32_t format) {
  return SoundOutNodeAcceptsPcm16(player, format);
}

void SoundOutMultiHold(uint32_t player) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  // Both the array and its single slots can still be 0 on a partly built player, hence the two
  // tests.
  for (uint32_t n = 0; p.segment_nodes != 0 && n < p.stream_count; ++n) {
    if (Word(p.segment_nodes, n) != 0) SoundOutNodeHold(Word(p.segment_nodes, n));
  }
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotHold);
}

void SoundOutMultiUnhold(uint32_t player) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  for (uint32_t n = 0; p.segment_nodes != 0 && n < p.stream_count; ++n) {
    if (Word(p.segment_nodes, n) != 0) SoundOutNodeUnhold(Word(p.segment_nodes, n));
  }
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotUnhold);
}

float SoundOutMultiPosition(uint32_t player) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  if (p.inner == 0) return kSoundUnsetMarker;
  const float position = SoundOutVoiceCall<float>(p.inner, kSoundOutVoiceSlotPosition);
  // With two streams and looped flags {1, 0} the plain position is returned; only {1, 1} lets the
  // intro length be added.
  if (p.stream_count != 0 && (p.looped == 0 || !AllSet(p.looped, p.stream_count))) return position;
  // The markers are compared by exact value, so an added length could make them unrecognisable to
  // the caller.
  if (position == kSoundUnsetMarker || position == kSoundEndMarker) return position;
  return position + float(p.intro_seconds);
}

void SoundOutMultiFwd9(uint32_t player, uint32_t first, uint32_t second) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotGetLevels, first, second);
}

uint32_t SoundOutMultiGetSource(uint32_t player, uint32_t index) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  if (p.segment_nodes == 0 || index >= p.stream_count) return 0;
  return Word(p.segment_nodes, index);
}

void SoundOutMultiApplySettings(uint32_t player, uint32_t block, uint32_t index) {
  const SoundOutMultiLoopPlayer& p = Player(player);
  // The index comes from the caller: a block past the array would be written outside it.
  if (p.settings == 0 || index >= p.stream_count) return;
  const uint32_t copy = Entry(p.settings, index, sizeof(SoundPlayParams));
  // Copied first because the ratio check changes the block it is given. With above_only false, a
  // limited node has both 0.5 and 2.0 turned into 1.0 in the copy.
  orvix::console::GuestMemcpy(copy, block, sizeof(SoundPlayParams));
  SoundOutRatioCheck(p.base.sound_ref, copy, false,
                     "sound {:#x}: frequency ratio {:#x} of a limited multi-stream sound, held to 1.0");
  if (p.inner != 0) SoundOutVoiceCall<void>(p.inner, kSoundOutVoiceSlotApplySettings, block, index);
}

void SoundOutMultiOnPrepare(uint32_t context) {
  const SoundOutMultiContext c = GuestRef<SoundOutMultiContext>(context);
  SoundOutMultiLoopPlayer& p = Player(c.player);
  // A set flag means another stream has already prepared the restart for this pass, so this one
  // only marks itself.
  if (AnySet(p.prepared, p.stream_count)) {
    Word(p.prepared, c.stream) = 1;
    return;
  }
  // The loop is queued once the source has opened its request again.
  if (SoundMultiTrackOutNodePrepareRestart(p.inner) == 0) return;
  p.loop_queued = 1;
  Word(p.prepared, c.stream) = 1;
}

// With two streams, prepare 0 queues the loop and gives prepared {1, 0}; prepare 1 gives {1, 1}.
// End 0 restarts the voice, clears loop_queued and both prepared flags, and rebuilds track 0. End
// 1 finds nothing queued and rebuilds only track 1.
void SoundOutMultiOnSegmentEnd(uint32_t context) {
  const SoundOutMultiContext c = GuestRef<SoundOutMultiContext>(context);
  SoundOutMultiLoopPlayer& p = Player(c.player);
  if (p.loop_queued != 0) {
    // A refused restart leaves loop_queued set and the stream's node, track and flags untouched,
    // so the next segment end tries again.
    if (SoundMultiTrackOutNodeRestart(p.inner) == 0) return;
    p.loop_queued = 0;
  }
  // Tested at each segment end, not just the one that restarts: if stream 0 ends before stream 1
  // has prepared, the flags are cleared when stream 1 ends. Left set, they would keep the next
  // pass from preparing its restart.
  if (AllSet(p.prepared, p.stream_count)) {
    for (uint32_t n = 0; n < p.stream_count; ++n) Word(p.prepared, n) = 0;
  }
  SoundOutCallReset(Word(p.segment_nodes, c.stream));
  if (SoundMultiTrackOutNodeRebuildTrack(p.inner, c.stream) != 0) {
    // The rebuilt track's source is added to the node again, after the reset above.
    RegisterStream(c.player, c.stream);
    Word(p.looped, c.stream) = 1;
  }
}

}  // namespace tarn::sound
