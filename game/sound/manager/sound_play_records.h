// The manager's descriptions as far as the sequence player reads them, its per-track parameter
// record and its play records: the voices on which the sequence player plays its entries. A play
// record's voice is the node the node factory makes for its description; the records whose
// voices play are the manager's active outputs that the stem broadcasts reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/voices/sound_description.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The last type word a description may carry.
inline constexpr uint32_t kSoundDescTypeLast = 9;

// One item of a sequence description.
struct SoundSequenceItem {
  be<uint32_t> description;  // the SoundDescription to play
  be<uint32_t> repeat;
  be<uint32_t> group_end;
  be<int32_t> repeat_count;
  be<uint32_t> reserved;
};
static_assert(offsetof(SoundSequenceItem, repeat_count) == 12 && sizeof(SoundSequenceItem) == 20);

// A SoundDescription of type 5: the words every description begins with, then its own.
struct SoundSequenceDescription {
  SoundNodeHeader h;
  be<uint16_t> loop_start;
  be<uint16_t> pass_count;      // 0 loops for ever
  be<uint32_t> stem_immediate;
  int8_t mode;                  // 3 switches in step
  int8_t curve;
  be<uint16_t> reserved;
  be<uint32_t> follow_up;       // SoundSequenceItem, or 0
  be<uint32_t> stem_mask;       // bit i for track i
  be<int32_t> fade_in;          // engine time
  be<int32_t> lead;             // engine time
  be<uint32_t> items;           // SoundSequenceItem array
  be<int32_t> item_count;
};
static_assert(offsetof(SoundSequenceDescription, h) == offsetof(SoundDescription, h));
static_assert(offsetof(SoundSequenceDescription, loop_start) == 16 && offsetof(SoundSequenceDescription, mode) == 24);
static_assert(offsetof(SoundSequenceDescription, follow_up) == 28 && offsetof(SoundSequenceDescription, lead) == 40);
static_assert(offsetof(SoundSequenceDescription, item_count) == 48 && sizeof(SoundSequenceDescription) == 52);

inline constexpr uint32_t kSoundNoSequenceStart = 4095;

inline constexpr uint32_t kSoundNoPlayRecord = 0xFFFFFFFF;

struct SoundPlayRecord {
  be<uint32_t> released;
  be<uint32_t> active;
  be<uint32_t> voice;        // the node playing the description
  be<uint32_t> description;  // the description being played
  be<uint32_t> paused;
  be<uint32_t> user;         // handed back with the voice's requests
  be<uint32_t> in_use;       // the pool's word: the record is given out
  be<uint32_t> node_slot;    // the description slot the node was made with
  be<uint32_t> queued_slot;  // the description slot handed with a queued request
};
static_assert(offsetof(SoundPlayRecord, paused) == 16 && offsetof(SoundPlayRecord, node_slot) == 28);
static_assert(sizeof(SoundPlayRecord) == 36);

// Records come from a fixed pool and go back to it once released: their users drop a record
// whose update or release answered that it is gone.
inline constexpr uint32_t kSoundPlayRecordPoolSize = 32;
// The pool's record at record, or nullptr for any other word (the range test cannot wrap).
SoundPlayRecord* SoundPlayRecordAt(uint32_t record);
uint32_t SoundPlayRecordsInUse();

// The description's length in seconds (the no-end sentinel for a sound without an end): a type-6
// sound with tracks is measured (SoundNodeRatioType6), a type-5 definition answers its float
// property (SoundMgrType5Float), a layer its one child's length (SoundLayerLength), silence (type
// 8) the float of its sixth word, the types 2, 3, 4 and 9 the no-end sentinel, the others read
// their length word; other type words are reported and give 0.
float SoundNodeTypeDispatchB(uint32_t description);
// The time word of a sequence handle.
float SoundReadTimeField(uint32_t record);

// A new record playing description for the parent (a sequence description), or
// kSoundNoPlayRecord: for types 1, 6 and 8 whose data is present.
uint32_t SoundPlayRecordStart(uint32_t parent, uint32_t description, uint32_t zero, uint32_t params, uint32_t a,
                              uint32_t b, uint32_t user, uint32_t c);
uint32_t SoundPlayRecordUpdate(uint32_t record, uint32_t params, uint32_t c);
uint32_t SoundPlayRecordQueueNext(uint32_t record, uint32_t description);
// Releases the record's voice; the record itself is freed with it.
void SoundPlayRecordRelease(uint32_t record);
void SoundPlayRecordPause(uint32_t record);
void SoundPlayRecordResume(uint32_t record);
float SoundPlayRecordTime(uint32_t record);
int32_t SoundPlayRecordCommand(uint32_t record, uint32_t argument);
int32_t SoundPlayRecordEntryDone(uint32_t record, uint32_t info);

// RampTrackOutput on the node of every active play record, under lock B: a node acts only on its
// own tracks and only when id is its mix-table id.
void SoundStemBroadcast(int32_t target, int32_t duration, int32_t curve, uint32_t track, uint32_t id);

}  // namespace tarn::sound
