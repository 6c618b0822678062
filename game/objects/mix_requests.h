// The mix request manager: script natives place full and partial requests on the game's sound
// mix; the first request moves the sound manager's two mix targets to the request level and the
// last of a kind returns them to the rest level. Requests and plain entries share one id counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kMixFirstAtRest = 0x1;   // MixRequestManager::state
inline constexpr uint32_t kMixSecondAtRest = 0x2;
inline constexpr uint32_t kMixRequestPartial = 0x1;  // MixRequest::flags
inline constexpr float kMixRestLevel = 1.0f;  // game data

struct MixRequestManager {
  be<float> request_level;
  be<uint32_t> state;
  be<uint32_t> handle_a;
  be<uint32_t> handle_b;
  be<uint32_t> next_id;
  core::ShortArray requests;  // MixRequest
  core::ShortArray entries;   // MixRequest-shaped, third word unset
  uint8_t unknown36[16];
  uint8_t byte52;
  uint8_t padding53[3];
};
static_assert(offsetof(MixRequestManager, next_id) == 16 && offsetof(MixRequestManager, requests) == 20);
static_assert(offsetof(MixRequestManager, entries) == 28 && offsetof(MixRequestManager, byte52) == 52);
static_assert(sizeof(MixRequestManager) == 56);

struct MixRequest {
  be<uint32_t> value;
  be<uint32_t> id;
  be<uint32_t> flags;
};
static_assert(sizeof(MixRequest) == 12);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_mix_request_manager;  // 0 when there is none

// The first argument of each request operation is not read.
uint32_t MixRequestPush(uint32_t ignored, uint32_t value, uint8_t partial);
void MixRequestRemove(uint32_t ignored, uint32_t id);
void MixRequestSetPartial(uint32_t ignored, uint32_t id, uint32_t partial);
uint32_t MixEntryAdd(uint32_t ignored, uint32_t value);
// Appends a copy of the 12 bytes at item; false (nothing appended, logged) when the array holds
// 0xFFFF items or cannot grow.
bool ShortArrayPush12(uint32_t array, uint32_t item);
// Collector step of a list of 12-byte items: its data and each item's first word.
void GcRelocateItem12Array(uint32_t array);
void MixRequestManagerDestroy();

}  // namespace tarn::objects
