// Spawning effect records by kind: the request queue that scripts fill during a frame, the frame
// every kind routine receives (request parameters, the record, draws from the shared random table)
// and the kind table. Title constants are read from guest memory where the title image keeps them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bridge/guest_global.h"
#include "game/math/float_util.h"
#include "game/math/types.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_random.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::render {

// One queued request; object 0 marks a request cancelled by the object's release.
struct EffectSpawnRequest {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> object_key;  // the object's word +20 when queued
  uint8_t node;                    // attachment node
  uint8_t unused[3];
  uint8_t attach_state;  // not read
  uint8_t attach_mode;
  orvix::be<uint16_t> axis_code;
  orvix::be<uint32_t> kind;
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> value;
  orvix::be<float> scale[3];   // first vector
  orvix::be<float> params[3];  // second vector
};
static_assert(offsetof(EffectSpawnRequest, node) == 8 && offsetof(EffectSpawnRequest, attach_state) == 12);
static_assert(offsetof(EffectSpawnRequest, attach_mode) == 13 && offsetof(EffectSpawnRequest, axis_code) == 14);
static_assert(offsetof(EffectSpawnRequest, kind) == 16 && offsetof(EffectSpawnRequest, value) == 24);
static_assert(offsetof(EffectSpawnRequest, scale) == 28 && offsetof(EffectSpawnRequest, params) == 40);
static_assert(sizeof(EffectSpawnRequest) == 52);

inline constexpr uint32_t kEffectSpawnQueueCapacity = 128;
struct EffectSpawnQueue {
  EffectSpawnRequest requests[kEffectSpawnQueueCapacity];
};
static_assert(sizeof(EffectSpawnQueue) == 0x1A00);
inline constexpr bridge::GuestGlobal<EffectSpawnQueue> kEffectSpawnQueue{0x828F2800};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectSpawnQueueCount{0x828F13C4};
// The flush's matrix buffer: the attachment point's axes and position.
extern bridge::PlacedGuestGlobal<math::Matrix44> g_effect_flush_matrix;

// K_XXXXXXXX: the title image's float at that guest address.
inline float TitleK(uint32_t address) {
  return *orvix::memory::Memory::active()->At<orvix::be<float>>(address);
}

// Kinds 1 to 47 have a routine; any other kind spawns the default ten-tick record.
inline constexpr uint32_t kEffectKindCount = 47;
// Records one call writes at most: more would only overwrite the call's own records.
inline constexpr uint32_t kEffectSpawnCallLimit = kEffectRecordCount;

struct EffectSpawnFrame {
  uint32_t pool = 0;  // guest address of the EffectRecordPool
  uint32_t kind = 0;
  uint32_t value = 0;
  math::Matrix44 m{};  // a copy of the spawn matrix M
  float sx = 0, sy = 0, sz = 0;
  float tx = 0, ty = 0, tz = 0, ta = 0;
  float dirlen = 0;
  math::Vec3 ndir{};  // M.r1 normalised (kinds 2 and 3)
  // The game's globals as they were before the first record.
  float g_825f9af0 = 0, g_8264b4d4 = 0, g_82649900 = 0;
  uint32_t cursor = 0;          // c: the running cursor
  uint32_t kind1_count = 0;     // n of kind 1
  float kind3_distance = 0;     // d of kind 3
  bool stop = false;            // set by a kind to end the call after this record

  // Rk of the current record.
  float R(uint32_t k) const {
    return EffectRandomEntry(cursor + k);
  }
  // After a record's draws: the cursor moves on by n, stored to the shared word.
  void Advance(uint32_t n) {
    cursor += n;
    *kEffectRandomCursor = cursor;
  }
};

// b + a×r, a×r − b, b − a×r: one rounding each, where the console fuses.
inline float FusedAdd(float a, float r, float b) { return std::fma(a, r, b); }
inline float FusedSub(float a, float r, float b) { return std::fma(a, r, -b); }
// The console's negated fused subtract: an exact cancellation gives -0, not +0.
inline float FusedNegSub(float a, float r, float b) { return math::FusedNegativeMultiplySubtract(a, r, b); }

// Rotates the record's velocity by b (upper 3×3, row vectors): by f.m in most kinds.
void EffectVelocityRotate(EffectRecord& rec, const math::Matrix44& b);

using EffectKindRoutine = void (*)(EffectSpawnFrame& f, EffectRecord& rec);
// Entry k is kind k's routine; entry 0 is unused.
extern const std::array<EffectKindRoutine, kEffectKindCount + 1> kEffectKindRoutines;

// The kind routines, one per kind: 1 to 9 in effect_kinds.cpp, 10 to 28 in effect_kinds_10_28.cpp,
// 29 to 47 in effect_kinds_29_47.cpp.
void EffectKind1(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind2(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind3(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind4(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind5(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind6(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind7(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind8(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind9(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind10(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind11(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind12(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind13(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind14(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind15(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind16(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind17(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind18(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind19(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind20(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind21(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind22(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind23(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind24(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind25(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind26(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind27(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind28(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind29(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind30(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind31(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind32(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind33(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind34(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind35(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind36(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind37(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind38(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind39(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind40(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind41(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind42(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind43(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind44(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind45(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind46(EffectSpawnFrame& f, EffectRecord& rec);
void EffectKind47(EffectSpawnFrame& f, EffectRecord& rec);

// EffectRecordAlloc: the index of the record to fill, or 0xFFFFFFFF for an inconsistent pool.
uint32_t EffectRecordAlloc(uint32_t pool);
// Spawns count records of kind at matrix; scale and params are guest vectors or 0.
void EffectSpawnByKind(uint32_t pool, uint32_t kind, uint32_t count, uint32_t value, uint32_t matrix,
                       uint32_t scale, uint32_t params);
// The spawn queue's lock: scripts queue requests on the script job's thread while the effect job's
// flush may run on another. Held by a request's append, the flush and a cancel.
std::unique_lock<std::mutex> EffectSpawnQueueLock();
// Turns the frame's queued requests into records and empties the queue.
void EffectSpawnQueueFlush(uint32_t unused);
// Cancels the queued requests of a released object.
void EffectSpawnQueueCancel(uint32_t object);
// Counts a request refused by the full queue (under the queue's lock); the next flush logs the
// frame's number once.
void EffectSpawnQueueNoteDrop();
// Requests refused since the last flush.
uint32_t EffectSpawnQueueDrops();

// The sample title's values of the spawner's title constants and game globals.
void EffectTitleConstantsStaticInit();

}  // namespace tarn::render
