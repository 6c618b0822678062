// The work record of one half of the character pass (AnimPassWork): the character being evaluated,
// its rate and step, one node slot per node position and one link cell per link position, the
// sample list of the pose evaluation, the phase stack, the mask stack and mask cache, and the five
// layout counts of the character's model. Allocated once per half; the stages fill and read it
// for one character at a time. Also the walk state that the walking stages build on the stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_manager.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kPassNodeSlots = 128;
inline constexpr uint32_t kPassLinkCells = 256;  // link positions are 8-bit
inline constexpr uint32_t kPassSampleRequests = 80;
inline constexpr uint32_t kPassPhaseStackRoom = 19;
inline constexpr uint32_t kPassMaskStackRoom = 16;
inline constexpr uint32_t kPassMaskCacheBlocks = 256;  // one per link byte
inline constexpr uint32_t kPassMaskValidWords = kPassMaskCacheBlocks / 32;
inline constexpr uint32_t kPassLayoutCounts = kAnimFloatCounts;
inline constexpr uint32_t kPassWalkPositions = 256;
inline constexpr uint16_t kNodeSlotNoIndex = 0xFFFF;

// The passes' "small threshold": rates, weights and phase differences whose magnitude lies below
// it count as zero.
inline constexpr float kPassSmallThreshold = 1.0e-4f;

struct AnimNodeSlot {
  be<float> duration;
  be<float> weight;
  be<uint16_t> index;  // kNodeSlotNoIndex = none
  uint8_t padding10[6];
  AnimFloatBlock weight_mask;
};
static_assert(offsetof(AnimNodeSlot, weight) == 4 && offsetof(AnimNodeSlot, index) == 8);
static_assert(offsetof(AnimNodeSlot, weight_mask) == 16 && sizeof(AnimNodeSlot) == 1312);

struct AnimLinkCell {
  be<float> weight;
  uint8_t flags;
  uint8_t padding5[3];
};
static_assert(offsetof(AnimLinkCell, flags) == 4 && sizeof(AnimLinkCell) == 8);

struct AnimSampleRequest {
  be<uint16_t> clip_id;
  uint8_t leaf_number;  // in the entry's leaf list
  uint8_t padding3;
  be<float> phase;  // normalized, mirrored for backward play
  uint8_t padding8[8];
  AnimFloatBlock weight_mask;
};
static_assert(offsetof(AnimSampleRequest, leaf_number) == 2 && offsetof(AnimSampleRequest, phase) == 4);
static_assert(offsetof(AnimSampleRequest, weight_mask) == 16 && sizeof(AnimSampleRequest) == 1312);

struct AnimSampleList {
  be<uint16_t> count;
  uint8_t padding2[14];
  AnimSampleRequest requests[kPassSampleRequests];
  uint8_t motion_mask_flag;  // 1 when the motion record's mask holds the motion nodes' sum
  uint8_t padding104977[15];
  AnimSampleRequest motion;  // only its weight mask is used
};
static_assert(offsetof(AnimSampleList, requests) == 16 && offsetof(AnimSampleList, motion_mask_flag) == 104976);
static_assert(offsetof(AnimSampleList, motion) == 104992 && sizeof(AnimSampleList) == 106304);

struct AnimPhaseStack {
  be<uint16_t> count;
  uint8_t padding2[2];
  be<float> values[kPassPhaseStackRoom];
};
static_assert(offsetof(AnimPhaseStack, values) == 4 && sizeof(AnimPhaseStack) == 80);

// The mask stack followed by the mask cache and its valid set (bit b & 31 of word b >> 5).
struct AnimMaskStore {
  be<uint16_t> depth;
  uint8_t padding2[14];
  AnimFloatBlock stack[kPassMaskStackRoom];
  AnimFloatBlock cache[kPassMaskCacheBlocks];
  be<uint32_t> valid[kPassMaskValidWords];
};
static_assert(offsetof(AnimMaskStore, stack) == 16 && offsetof(AnimMaskStore, cache) == 20752);
static_assert(offsetof(AnimMaskStore, valid) == 352528 && sizeof(AnimMaskStore) == 352560);

// AnimPassWork::layout_counts, in this order.
inline constexpr uint32_t kLayoutModelCount = 0;
inline constexpr uint32_t kLayoutNodeCount = 1;
inline constexpr uint32_t kLayoutModelCount2 = 2;
inline constexpr uint32_t kLayoutAttachmentCount = 3;
inline constexpr uint32_t kLayoutModelCount3 = 4;

// Starts on a 16-byte boundary (its float blocks do).
struct AnimPassWork {
  be<uint32_t> character;         // game object, 0 between characters
  be<uint32_t> anim_record;       // AnimRecord, 0 between characters
  be<uint32_t> playback_record;   // AnimPlaybackRecord, 0 between characters
  be<uint32_t> entry;             // AnimEntry of the playback record's slot, 0 = none
  be<float> rate;
  be<float> inverse_rate;
  be<float> step;
  be<uint32_t> eval_record;  // the half's CharacterEvalRecord
  be<uint32_t> root_cursor;  // an AnimLeafState on the heap, 0 = none
  uint8_t padding36[12];
  AnimNodeSlot node_slots[kPassNodeSlots];
  AnimLinkCell link_cells[kPassLinkCells];
  AnimSampleList samples;
  AnimPhaseStack phases;
  AnimMaskStore masks;
  be<uint32_t> layout_counts[kPassLayoutCounts];
  uint8_t padding628996[12];
};
static_assert(offsetof(AnimPassWork, inverse_rate) == 20 && offsetof(AnimPassWork, eval_record) == 28);
static_assert(offsetof(AnimPassWork, root_cursor) == 32 && offsetof(AnimPassWork, node_slots) == 48);
static_assert(offsetof(AnimPassWork, link_cells) == 167984 && offsetof(AnimPassWork, samples) == 170032);
static_assert(offsetof(AnimPassWork, phases) == 276336 && offsetof(AnimPassWork, masks) == 276416);
static_assert(offsetof(AnimPassWork, layout_counts) == 628976 && sizeof(AnimPassWork) == 629008);
static_assert(offsetof(AnimPassWork, node_slots) % 16 == 0 && offsetof(AnimPassWork, samples) % 16 == 0);
static_assert(offsetof(AnimPassWork, masks) % 16 == 0 && sizeof(AnimPassWork) % 16 == 0);

// Built on the guest stack for one walk of the entry; every position unvisited at the start.
struct AnimEntryWalk {
  be<uint32_t> entry;  // AnimEntry
  uint8_t visited[kPassWalkPositions];  // bit 0 of byte p: position p visited
  be<uint32_t> work;             // AnimPassWork
  be<uint32_t> playback_record;  // AnimPlaybackRecord
  be<float> step;                // set for the link weight and phase walks
};
static_assert(offsetof(AnimEntryWalk, visited) == 4 && offsetof(AnimEntryWalk, work) == 260);
static_assert(offsetof(AnimEntryWalk, playback_record) == 264 && offsetof(AnimEntryWalk, step) == 268);
static_assert(sizeof(AnimEntryWalk) == 272);

// Clears the references and counts of every float block, the sample count, the mask stack depth
// and the valid set, then gives the record its root cursor (0 when the heap has no room). The
// pose evaluation record is left 0 for the creator to set. Returns work.
uint32_t AnimPassWorkInit(uint32_t work);
// Request count 0, every request's mask and the motion mask cleared, the motion-mask flag 0.
void AnimSlotAreaClear(uint32_t sample_list);
// Every stack and cache block cleared, the valid set empty, depth 0.
void AnimMaskStoreClear(uint32_t mask_store);
// The collector's routine: every reference of the record and every float block inside it that is
// in use follows its block.
void AnimPassWorkRelocate(uint32_t work);

}  // namespace tarn::characters
