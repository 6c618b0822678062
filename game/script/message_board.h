// The script message board: delayed and repeated calls into script objects. Natives stage up to
// four parameter lists and post a message; once per frame MessagesDeliver hands each message whose
// gate allows it to its recipient's entry, counts its repetitions down and ages its lifetime. The
// parameters of every message live in the board's own pool of words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/script/value_type.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kMessageKinds = 128;
inline constexpr uint32_t kMessageCapacity = 512;
inline constexpr uint32_t kMessagePoolWords = 2048;
inline constexpr uint32_t kStagedScalars = 6;
inline constexpr uint32_t kStagedVectorCount = 4;
// Absent staged floats, and the lifetime of the null message.
inline constexpr float kMessageAbsentFloat = -1.0e30f;
// Only a lifetime above this ages; at or below it a message lives until it is removed.
inline constexpr float kMessageLifetimeLimit = 0.0f;
// Lifetimes age by the clamped frame step (core::ClampedFrameStep): a stall ages them by the
// fallback step.
inline constexpr uint8_t kNoStateRequest = 255;
inline constexpr uint8_t kMessageGroupLimit = 8;  // sets of group 8 or more take no messages

// MessageRecord::delivery_flags.
struct MessageDelivery {
  static constexpr uint8_t kEvenInactive = 0x01;
  static constexpr uint8_t kKeepWhenDropped = 0x02;
};

// The parameter counts in pool order: integers, floats, objects, vectors.
struct MessageCounts {
  uint8_t ints;
  uint8_t floats;
  uint8_t objects;
  uint8_t vectors;
  uint32_t Words() const { return uint32_t(ints) + floats + objects + kVectorWords * vectors; }
};
static_assert(sizeof(MessageCounts) == 4);

struct MessageRecord {
  be<int32_t> kind;
  be<uint32_t> recipient;
  uint8_t entry_index;
  uint8_t run_state;
  be<int16_t> repeat_count;  // 1 or more counts down; 0 or less = no limit
  be<float> lifetime;
  be<uint16_t> delay_frames;
  be<uint16_t> param_start;
  MessageCounts counts;
  be<uint16_t> extra_start;
  uint8_t extra_count;
  uint8_t delivery_flags;  // MessageDelivery
  be<int32_t> message_id;
};
static_assert(offsetof(MessageRecord, entry_index) == 8);
static_assert(offsetof(MessageRecord, lifetime) == 12);
static_assert(offsetof(MessageRecord, counts) == 20);
static_assert(offsetof(MessageRecord, extra_start) == 24);
static_assert(offsetof(MessageRecord, message_id) == 28);
static_assert(sizeof(MessageRecord) == 32);

// The result lists: what a gate routine hands to the delivered call and what natives that find
// several things hand back, by kind (words, floats, objects, points), each counted by its byte of
// gate_counts. They keep their contents until the next gate routine or native writes them.
inline constexpr uint32_t kResultWordCapacity = 128;
inline constexpr uint32_t kResultFloatCapacity = 64;
inline constexpr uint32_t kResultObjectCapacity = 64;
inline constexpr uint32_t kResultPointCapacity = 32;
struct MessageGateValues {
  be<uint32_t> ints[kResultWordCapacity];
  be<float> floats[kResultFloatCapacity];
  be<uint32_t> objects[kResultObjectCapacity];  // relocated by the collector step
  be<float> vectors[kResultPointCapacity][kVectorWords];
};
static_assert(offsetof(MessageGateValues, floats) == 512);
static_assert(offsetof(MessageGateValues, objects) == 768);
static_assert(offsetof(MessageGateValues, vectors) == 1024);
static_assert(sizeof(MessageGateValues) == 1408);

struct MessageBoard {
  be<uint32_t> gate_routines[kMessageKinds];  // 0 = the kind is not guarded
  MessageCounts staged;
  be<int32_t> staged_ints[kStagedScalars];
  be<float> staged_floats[kStagedScalars];
  be<uint32_t> staged_objects[kStagedScalars];
  be<float> staged_vectors[kStagedVectorCount][kVectorWords];
  MessageCounts gate_counts;
  MessageGateValues gate_values;
  be<uint32_t> message_count;
  MessageRecord messages[kMessageCapacity];  // oldest first
  be<int32_t> next_message_id;
  be<uint32_t> current_message;  // the message being delivered, or null_message
  be<int32_t> current_message_index;
  MessageRecord null_message;
  uint8_t state_on_entry;
  uint8_t state_request;  // kNoStateRequest, or the state a native leaves in the entry
  uint8_t padding18482[2];
  be<uint32_t> pool_top;
  be<uint32_t> pool_bits[kMessagePoolWords / 32];
  be<uint32_t> pool[kMessagePoolWords];
};
static_assert(offsetof(MessageBoard, staged) == 512);
static_assert(offsetof(MessageBoard, staged_objects) == 564);
static_assert(offsetof(MessageBoard, gate_counts) == 636);
static_assert(offsetof(MessageBoard, gate_values) == 640);
static_assert(offsetof(MessageBoard, message_count) == 2048);
static_assert(offsetof(MessageBoard, messages) == 2052);
static_assert(offsetof(MessageBoard, next_message_id) == 18436);
static_assert(offsetof(MessageBoard, null_message) == 18448);
static_assert(offsetof(MessageBoard, state_on_entry) == 18480);
static_assert(offsetof(MessageBoard, pool_top) == 18484);
static_assert(offsetof(MessageBoard, pool) == 18744);
static_assert(sizeof(MessageBoard) == 26936);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_message_board;  // MessageBoard

// A new board in the game heap, initialised; 0 (logged) without heap.
uint32_t MessageBoardCreate();
void MessageBoardInit(uint32_t board);
// The game reset: every message and pool word goes, the gates and staged lists stay.
void MessageBoardReset(uint32_t board);

void MessageSetInts(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5);
void MessageSetFloats(float a0, float a1, float a2, float a3, float a4, float a5);
void MessageSetObjects(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
void MessageSetVectors(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3);
int32_t MessagePost(uint32_t recipient, uint8_t entry, uint8_t state, int32_t kind, int16_t repeat, uint8_t flags,
                    float lifetime);
void MessageRemoveAt(uint32_t board, int32_t index);
uint32_t MessageWordsAlloc(uint32_t board, uint32_t count, uint32_t start_out);
void MessageWordsFree(uint32_t board, uint16_t start, uint32_t count);
void MessagesDeliver();
void GcMarkMessageBoard(uint32_t board);

}  // namespace tarn::script
