// The code lists that other parts of the game fill each frame: three lists of 32-bit codes (kinds
// 1 to 3; bits 8-15 a user index, bits 0-7 the code) and a latch byte, in one record named by a
// global word. Scripts copy one kind's codes into result list 0 after its count (word 0 the full
// count, at most 127 codes after it), narrowed to the active user while g_active_user_follow is
// set, and take the latch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

struct CodeKindList {
  orvix::be<uint32_t> data;  // the codes
  uint8_t byte4;
  uint8_t count;
  uint8_t bytes6[2];
};
static_assert(offsetof(CodeKindList, count) == 5 && sizeof(CodeKindList) == 8);

struct CodeListRecord {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> slots[5];
  CodeKindList kinds[3];  // kinds 1, 2 and 3
  orvix::be<uint32_t> word48;
  uint8_t latch;
  uint8_t bytes53[3];
};
static_assert(offsetof(CodeListRecord, kinds) == 24 && offsetof(CodeListRecord, word48) == 48);
static_assert(offsetof(CodeListRecord, latch) == 52 && sizeof(CodeListRecord) == 56);

inline constexpr uint32_t kCodeListKinds = 3;
inline constexpr uint32_t kCodeListCopied = 127;
inline constexpr uint32_t kCodeNoUser = 0xFF;  // the code of another user's entry

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<CodeListRecord>> g_code_list_record;  // 0 while none
// Set while player numbers follow the active user (save::g_active_user_index).
extern bridge::PlacedGuestGlobal<uint8_t> g_active_user_follow;

// The count byte of kind 1 to 3, and its element i (0 when i is not below the count, or the codes
// cannot be read); 0 for another kind.
uint32_t CodeListCount(uint32_t record, uint32_t kind);
uint32_t CodeListGet(uint32_t record, uint32_t i, uint32_t kind);

uint32_t NativeCollectCodes1();
uint32_t NativeCollectCodes2();
uint32_t NativeCollectCodes3();
// The latch, then cleared; 0 without a record.
uint32_t NativeTakeCodeLatch();

}  // namespace tarn::natives
