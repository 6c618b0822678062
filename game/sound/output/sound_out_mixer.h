// The output layer's mixing node: any number of source nodes attached to one SoundOutMixer, whose
// pull pulls every source and delivers their saturated sum as big-endian 16-bit interleaved
// samples. One of three fill routines does the summing, chosen by the number of sources: the
// single routine writes straight into the caller's buffer, the pair routine adds the second source
// from a scratch block, and three or more sum through a 32-bit accumulator so that partial sums
// do not clip. The mixer owns its entries and both work blocks, never the source nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutMixerBytes = 88;
inline constexpr uint32_t kSoundOutMixerWorkAlign = 4;

// The running status of a fill also takes these further pull codes (SoundOutMixStatus).
inline constexpr int32_t kSoundOutPullCode4 = 4;
inline constexpr int32_t kSoundOutPullCode5 = 5;
inline constexpr int32_t kSoundOutPullCode6 = 6;
inline constexpr int32_t kSoundOutPullCode7 = 7;
inline constexpr int32_t kSoundOutPullCode8 = 8;

// The mixer's slot for replacing a source: the first one past the base's.
inline constexpr uint32_t kSoundOutMixerSlotReplaceSource = kSoundOutSlotFirstSubclass;

// One attached source; its list header is {first, last, count} at mixer +32.
struct SoundOutMixerSource {
  be<uint32_t> node;  // 0: skipped when mixing
  be<uint32_t> id;
  SoundOutFormat format;  // the source's format when it was attached
  be<uint32_t> next;
  be<uint32_t> previous;
  be<uint32_t> owner;  // mixer + 32
};
static_assert(offsetof(SoundOutMixerSource, id) == 4 && offsetof(SoundOutMixerSource, format) == 8);
static_assert(offsetof(SoundOutMixerSource, next) == 24 && offsetof(SoundOutMixerSource, previous) == 28);
static_assert(offsetof(SoundOutMixerSource, owner) == 32 && sizeof(SoundOutMixerSource) == 36);

struct SoundOutMixer {
  SoundOutNode base;
  be<uint32_t> first;
  be<uint32_t> last;
  be<uint32_t> count;        // equal to base.source_count
  be<uint32_t> channels;     // of the accepted 16-bit format
  be<uint32_t> frame_bytes;  // 2 x channels
  be<uint32_t> next_id;      // 1 after construction; ids are never reused
  SoundOutPullRequest scratch;      // 16-bit samples of the second and later sources
  SoundOutPullRequest accumulator;  // 32-bit sums of the many-source routine
  be<uint32_t> scratch_capacity;      // bytes
  be<uint32_t> accumulator_capacity;  // bytes
  be<uint32_t> fill;         // SoundOutMixerFillOne, SoundOutMixerFillPair or SoundOutMixerFillMany
  be<uint32_t> fill_adjust;  // this-adjustment of the fill routine, always 0
};
static_assert(offsetof(SoundOutMixer, first) == 32 && offsetof(SoundOutMixer, count) == 40);
static_assert(offsetof(SoundOutMixer, channels) == 44 && offsetof(SoundOutMixer, frame_bytes) == 48);
static_assert(offsetof(SoundOutMixer, next_id) == 52 && offsetof(SoundOutMixer, scratch) == 56);
static_assert(offsetof(SoundOutMixer, accumulator) == 64 && offsetof(SoundOutMixer, scratch_capacity) == 72);
static_assert(offsetof(SoundOutMixer, accumulator_capacity) == 76 && offsetof(SoundOutMixer, fill) == 80);
static_assert(offsetof(SoundOutMixer, fill_adjust) == 84 && sizeof(SoundOutMixer) == kSoundOutMixerBytes);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_mixer_table;
// Fills the mixer's class table; a start-up initialiser.
void SoundOutMixerTableStaticInit();

// Makes a mixer into the slot and initialises it (slot 5) with the format: 0, or -1 with the slot 0
// (or untouched when there was no memory).
int32_t SoundOut88Create(uint32_t slot, uint32_t format);
void SoundOutMixerCtor(uint32_t mixer);
void SoundOutMixerDtor(uint32_t mixer);
void SoundOutMixerSelectFill(uint32_t mixer);

// Slot 5: the format through the mixer's own slot 3, until the first source sets its own; its
// answer.
uint32_t SoundOutMixerInit(uint32_t mixer, uint32_t format);
// Slot 0: the source's id (from 1), or -1 when its format is refused, its channel count differs
// from that of the sources already attached, or there is no memory.
int32_t SoundOutMixerAddSource(uint32_t mixer, uint32_t node);
// Slot 2: 1 removed, 0 when no entry has the id.
uint32_t SoundOutMixerRemoveSource(uint32_t mixer, uint32_t id);
// The entry with the id plays node from now on: 1, or 0 when the format is refused, no entry has
// the id, or the channel count differs while other sources remain.
uint32_t SoundOutMixerReplaceSource(uint32_t mixer, uint32_t node, uint32_t id);
// Slot 3: 1 when the base takes the format and it is 16-bit, else 0.
uint32_t SoundOutMixerSetFormat(uint32_t mixer, uint32_t format);
// Slot 14: the folded status; nothing is written while the mixer is held or ended.
int32_t SoundOutMixerPull(uint32_t mixer, uint32_t request, uint32_t produced, uint32_t requester);
// Slot 16: the destructor, freeing the object when flag bit 0 is set; the object.
uint32_t SoundOutMixerDelete(uint32_t mixer, uint32_t flags);

// The fill routines, reached only through the mixer's fill word: (mixer, request, produced) ->
// status.
int32_t SoundOutMixerFillOne(uint32_t mixer, uint32_t request, uint32_t produced);
int32_t SoundOutMixerFillPair(uint32_t mixer, uint32_t request, uint32_t produced);
int32_t SoundOutMixerFillMany(uint32_t mixer, uint32_t request, uint32_t produced);

// Pulls the entry's node into the request (the mixer as requester) and folds its code into
// status: 1 when what it delivered must be ignored, else 0.
uint32_t SoundOutPullSource(uint32_t mixer, uint32_t entry, uint32_t request, uint32_t produced, int32_t& status);

// bytes / 2 big-endian 16-bit samples: destination += source, saturated.
void SoundOutMixAdd16(uint32_t destination, uint32_t source, uint32_t bytes);
// bytes / 2 big-endian 32-bit sums stored saturated as 16-bit samples.
void SoundOutClamp32To16(uint32_t destination, uint32_t source, uint32_t bytes);

}  // namespace tarn::sound
