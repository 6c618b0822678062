/*
 * Fills records of a guest-memory pool, either straight through EffectSpawnByKind or from a queue
 * that EffectSpawnQueueFlush drains. A spawn checks its guest addresses, lets Prepare turn the
 * request into a frame, then for each record allocates a slot, writes the common fields, runs the
 * kind's routine and applies the tail scaling. Two locks are involved: the queue lock covers the
 * request array, its count and the drop counter, and the random lock covers the shared cursor. The
 * flush holds the first while the spawner takes the second, so code that holds the random lock
 * must not wait for the queue lock.
 */
#include "game/render/effects/effect_spawn.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/trig.h"
#include "game/math/vec3.h"
#include "game/objects/game_object.h"
#include "game/render/node_matrices.h"
#include "orvix/memory/memory.h"

namespace tarn::render {

// One buffer serves every request of a flush, so its contents hold only until the next request is
// handled.
bridge::PlacedGuestGlobal<math::Matrix44> g_effect_flush_matrix{"render.effect_flush_matrix"};

namespace {

constexpr uint32_t kNoRecord = 0xFFFFFFFF;
constexpr uint32_t kTitleZero = 0x8209A474;
constexpr uint32_t kTitleOne = 0x8209A484;
constexpr uint32_t kDefaultSize = 0x82043FAC;
constexpr uint32_t kVectorThreshold = 0x82044CC0;
constexpr uint32_t kAngleScale = 0x8209B128;
constexpr uint32_t kStreakCountScale = 0x8209B54C;
constexpr uint32_t kGlobal825F9AF0 = 0x825F9AF0;
constexpr uint32_t kGlobal8264B4D4 = 0x8264B4D4;
constexpr uint32_t kGlobal82649900 = 0x82649900;

constexpr uint32_t kKindBurst = 1, kKindStreak = 2, kKindLaid = 3, kKindRing = 5, kKindParams = 42;
constexpr uint32_t kBurstCount = 90, kBurstShortCount = 30;
constexpr int32_t kLaidCountMax = 500;
constexpr uint32_t kQuadFlagKind5 = 0x80000000, kQuadFlagKind2 = 0x40000000;
constexpr uint32_t kDefaultLifeTicks = 10;

float GuestFloat(uint32_t address) { return *orvix::memory::Memory::active()->At<orvix::be<float>>(address); }

// Kind 3's count: saturating truncation (NaN gives INT32_MIN), then 1 … 500.
uint32_t LaidCount(float dirlen) {
  // A float outside the int32 range, or NaN, has no defined conversion in C++, so those cases are
  // settled before the cast.
  const float n = dirlen * TitleK(kStreakCountScale);
  int32_t c;
  if (std::isnan(n)) c = INT32_MIN;
  else if (n >= 2147483648.0f) c = INT32_MAX;
  else if (n <= -2147483648.0f) c = INT32_MIN;
  else c = int32_t(n);
  // Truncation comes first: 0.9 gives 0 and so 1, and 37.8 gives 37. A negative result matches
  // neither test and returns 500, as NaN does through INT32_MIN.
  if (c == 0 || c == 1) return 1;
  if (c >= 2 && c < kLaidCountMax) return uint32_t(c);
  return kLaidCountMax;
}

// Expects a zeroed record and runs before the kind routine, which may replace any of these
// defaults.
void CommonFields(const EffectSpawnFrame& f, const EffectRecordPool& pool, EffectRecord& rec) {
  const float one = TitleK(kTitleOne), zero = TitleK(kTitleZero), size = TitleK(kDefaultSize);
  // Copies the bytes without conversion. EffectRecordAlloc later compares this word to choose
  // which record to reuse.
  std::memcpy(&rec.animation_start, &pool.last_time, sizeof(rec.animation_start));
  rec.birth_frame = uint32_t(pool.frame_counter);
  rec.lifetime = one;
  for (int i = 0; i < 4; ++i) rec.colour[i] = one;
  rec.size[0] = size;
  rec.size[1] = size;
  rec.angle = zero;
  rec.unused_tail = std::bit_cast<uint32_t>(zero);
  rec.animation_period = one;
  rec.frame_count = rec.columns = rec.rows = 1;
  if (f.kind == kKindRing) rec.map_word = uint32_t(rec.map_word) | kQuadFlagKind5;
  if (f.kind == kKindStreak) rec.map_word = uint32_t(rec.map_word) | kQuadFlagKind2;
  for (int i = 0; i < 3; ++i) rec.position[i] = float(f.m.m[3][i]);
  rec.position[3] = one;
  for (int i = 0; i < 3; ++i) rec.sphere_centre[i] = float(rec.position[i]);
  // Prepare leaves dirlen at the zero constant except for kinds 2 and 3, so other kinds start with
  // that radius.
  rec.sphere_radius = f.dirlen;
}

// Runs after the kind routine so that it scales whatever the routine left. The angle is scaled
// before the sine and cosine are taken, which keeps the stored pair in step with the stored angle.
void Tail(const EffectSpawnFrame& f, EffectRecord& rec) {
  for (int i = 0; i < 3; ++i) rec.colour[i] = float(rec.colour[i]) * f.tx;
  rec.colour[3] = float(rec.colour[3]) * f.ta;
  rec.fade_rate = float(rec.fade_rate) * f.ta;
  rec.angle = float(rec.angle) * TitleK(kAngleScale);
  math::SinCosPair(&rec.angle_sine, &rec.angle_cosine, rec.angle);
}

// The spawn's matrix and vectors come from scripts and are read here. 0 is none (no matrix:
// nothing is spawned). The owner is only a word to the pool: the draw checks it.
template <typename T>
bool NoneOrReadable(uint32_t address) {
  return address == 0 || core::GuestRecordOrNull<const T>(address) != nullptr;
}
bool SpawnVectorsReadable(uint32_t matrix, uint32_t scale, uint32_t params) {
  return NoneOrReadable<math::Matrix44>(matrix) && NoneOrReadable<math::Vec3>(scale) &&
         NoneOrReadable<math::Vec3>(params);
}

// The request's parameters; false when nothing is spawned.
bool Prepare(EffectSpawnFrame& f, uint32_t& count, uint32_t matrix, uint32_t scale, uint32_t params) {
  const float t = TitleK(kVectorThreshold), d = TitleK(kTitleOne), zero = TitleK(kTitleZero);
  // A component at or below the threshold becomes the default. NaN does too, because the
  // comparison is then false.
  const auto pick = [t, d](float v) { return v > t ? v : d; };
  f.sx = f.sy = f.sz = d;
  if (scale != 0) {
    const auto& v = core::GuestRef<math::Vec3>(scale);
    f.sx = pick(v.x);
    f.sy = pick(v.y);
    f.sz = pick(v.z);
  }
  const math::Vec3* b = params != 0 ? &core::GuestRef<math::Vec3>(params) : nullptr;
  f.tx = b != nullptr ? pick(b->x) : d;
  // Only a second vector whose y is exactly zero shortens the burst; with no vector, kind 1 makes
  // the full 90 records.
  const bool full_burst = !(b != nullptr && float(b->y) == zero);
  if (matrix == 0) return false;
  f.m = core::GuestRef<math::Matrix44>(matrix);
  // Replaces the count the caller asked for, as LaidCount does for kind 3.
  if (f.kind == kKindBurst) count = full_burst ? kBurstCount : kBurstShortCount;
  f.dirlen = zero;
  if (f.kind == kKindStreak || f.kind == kKindLaid) {
    const math::Vec3f r1 = LoadRow3(f.m, 1);
    // Length of matrix row 1. For (2, 3, 6): 9, then 4 + 9 = 13, then 36 + 13 = 49, and the root
    // is 7.
    f.dirlen = std::sqrt(std::fma(r1.z, r1.z, std::fma(r1.x, r1.x, r1.y * r1.y)));
    if (f.kind == kKindLaid) count = LaidCount(f.dirlen);
    const math::Vec3 row{r1.x, r1.y, r1.z};
    f.ndir = row;
    math::Vec3NormalizeGuarded(&f.ndir, &row);
  }
  f.ta = d;
  f.ty = f.tz = d;
  // The second vector's y depends on the kind: kind 1 used it above to choose the burst length,
  // kinds 2, 3 and 42 take it as ty, and the rest take it as ta.
  if (f.kind == kKindStreak || f.kind == kKindLaid || f.kind == kKindParams) {
    if (b != nullptr) {
      f.ty = pick(b->y);
      f.tz = pick(b->z);
    }
  } else if (f.kind != kKindBurst && b != nullptr && float(b->y) != zero) {
    // Not passed through pick, so a tiny or negative y reaches Tail unchanged.
    f.ta = b->y;
  }
  return count != 0;
}

}  // namespace

// Takes the first clear bit of the live mask while the pool has room, and otherwise reuses a live
// record.
uint32_t EffectRecordAlloc(uint32_t pool_address) {
  EffectRecordPool& pool = core::GuestRef<EffectRecordPool>(pool_address);
  if (uint32_t(pool.live_count) < kEffectRecordCount) {
    for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) {
      const uint32_t bits = pool.live_mask[w];
      // Skipping full words also keeps the shift below 32. With bits 0 to 2 set in word 2, j is 3
      // and the index is 67.
      if (bits == ~0u) continue;
      const uint32_t j = uint32_t(std::countr_one(bits));
      pool.live_mask[w] = bits | (1u << j);
      const uint32_t index = 32 * w + j;
      pool.records[index].flags = 0;
      pool.live_count = uint32_t(pool.live_count) + 1;
      return index;
    }
    return kNoRecord;
  }
  // Full: the smallest spawn-time word, the lowest index among equals.
  uint32_t best = ~0u, index = 0;
  for (uint32_t k = 0; k < kEffectRecordCount; ++k) {
    const uint32_t key = orvix::load_be<uint32_t>(pool.records[k].animation_start.raw());
    // The strict comparison keeps the lowest index among equals, and index 0 if every word is
    // 0xFFFFFFFF.
    if (key < best) {
      best = key;
      index = k;
    }
  }
  // The reused record was already live, so the mask and live_count stay as they are.
  pool.records[index].flags = 0;
  return index;
}

void EffectSpawnByKind(uint32_t pool_address, uint32_t kind, uint32_t count, uint32_t value, uint32_t matrix,
                       uint32_t scale, uint32_t params) {
  if (pool_address == 0) return;
  if (!SpawnVectorsReadable(matrix, scale, params)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "EffectSpawnByKind: kind {} with matrix {:#010x}, scale {:#010x} and parameters {:#010x} "
                             "names memory that is no such record; nothing spawned",
                             kind, matrix, scale, params);
    return;
  }
  EffectSpawnFrame f;
  f.pool = pool_address;
  f.kind = kind;
  f.value = value;
  if (!Prepare(f, count, matrix, scale, params)) return;
  // Checked after Prepare, because Prepare may have replaced the count.
  if (count > kEffectSpawnCallLimit) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "EffectSpawnByKind: {} records of kind {} cut to {}", count, kind,
                            kEffectSpawnCallLimit);
    count = kEffectSpawnCallLimit;
  }
  f.g_825f9af0 = GuestFloat(kGlobal825F9AF0);
  f.g_8264b4d4 = GuestFloat(kGlobal8264B4D4);
  f.g_82649900 = GuestFloat(kGlobal82649900);
  f.kind3_distance = TitleK(kTitleZero);
  std::lock_guard hold(EffectRandomLock());  // the cursor is stored back after the loop
  f.cursor = *kEffectRandomCursor;
  EffectRecordPool& pool = core::GuestRef<EffectRecordPool>(pool_address);
  const EffectKindRoutine routine = kind >= 1 && kind <= kEffectKindCount ? kEffectKindRoutines[kind] : nullptr;
  // stop is tested before the next record, so the record that set it still gets its Tail.
  for (uint32_t i = 0; i < count && !f.stop; ++i) {
    const uint32_t index = EffectRecordAlloc(pool_address);
    if (index == kNoRecord) continue;
    pool.owners[index] = value;
    EffectRecord& rec = pool.records[index];
    // A reused slot still holds its previous record. The live mask lies outside the record and is
    // not affected.
    std::memset(&rec, 0, sizeof(rec));
    CommonFields(f, pool, rec);
    if (routine != nullptr) {
      routine(f, rec);
    } else {
      rec.frame_lifetime = kDefaultLifeTicks;
      rec.flags = uint32_t(rec.flags) | EffectFlagBits::kFrameLifetime;
    }
    Tail(f, rec);
  }
  *kEffectRandomCursor = f.cursor;
}

namespace {
std::mutex g_effect_spawn_queue_lock;
// Host-side, under the queue's lock: the queue itself has no room to say it overflowed.
uint32_t g_effect_spawn_drops = 0;
}  // namespace

// The caller must keep the returned object: the lock is released when it is destroyed.
std::unique_lock<std::mutex> EffectSpawnQueueLock() { return std::unique_lock(g_effect_spawn_queue_lock); }

// Takes no lock itself, since the mutex is not recursive and the caller already holds it.
void EffectSpawnQueueNoteDrop() { ++g_effect_spawn_drops; }

uint32_t EffectSpawnQueueDrops() {
  const std::lock_guard hold(g_effect_spawn_queue_lock);
  return g_effect_spawn_drops;
}

void EffectSpawnQueueFlush(uint32_t) {
  const std::lock_guard hold(g_effect_spawn_queue_lock);
  if (g_effect_spawn_drops != 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "EffectSpawnQueueFlush: {} requests found the queue full",
                            g_effect_spawn_drops);
    g_effect_spawn_drops = 0;
  }
  const uint32_t pool = *g_effect_pool;
  uint32_t n = *kEffectSpawnQueueCount;
  // Without a pool the requests are dropped, not kept for a later flush.
  if (pool == 0) {
    *kEffectSpawnQueueCount = 0;
    return;
  }
  const float one = TitleK(kTitleOne), zero = TitleK(kTitleZero);
  for (uint32_t i = 0; i < n && i < kEffectSpawnQueueCapacity; ++i) {
    EffectSpawnRequest& e = kEffectSpawnQueue->requests[i];
    const uint32_t object = e.object;
    if (object == 0) continue;
    // The matrix lives in guest memory: the update writes it and the spawner reads it there.
    const uint32_t matrix = g_effect_flush_matrix.address();
    math::Matrix44& m = *g_effect_flush_matrix;
    // Reset for each request; otherwise an object without a key would spawn with the previous
    // request's matrix.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? one : zero;
    const uint32_t row = uint32_t(sizeof(m.m[0]));
    // An object without a render object has no attachment point: the matrix keeps its pattern.
    if (e.object_key != 0u)
      ObjectWorldMatrixUpdate(e.object_key, core::GuestRef<objects::GameObject>(object).transform, e.node,
                            e.axis_code, e.attach_mode, matrix, matrix + row, matrix + 2 * row, matrix + 3 * row);
    // The spawner takes guest addresses, so the entry's own vectors are passed in place. Entry 3
    // starts at byte 156, with scale at 184 and params at 196.
    const uint32_t request = kEffectSpawnQueue.address() + i * uint32_t(sizeof(EffectSpawnRequest));
    EffectSpawnByKind(pool, e.kind, e.count, e.value, matrix, request + uint32_t(offsetof(EffectSpawnRequest, scale)),
                      request + uint32_t(offsetof(EffectSpawnRequest, params)));
    // Read again after each spawn, so the loop's bound follows the guest word.
    n = *kEffectSpawnQueueCount;
  }
  *kEffectSpawnQueueCount = 0;
}

// Clears the object word in place. The entry keeps its position and still uses capacity until the
// flush skips it.
void EffectSpawnQueueCancel(uint32_t object) {
  const std::lock_guard hold(g_effect_spawn_queue_lock);
  const uint32_t n = std::min<uint32_t>(*kEffectSpawnQueueCount, kEffectSpawnQueueCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    EffectSpawnRequest& e = kEffectSpawnQueue->requests[i];
    if (uint32_t(e.object) == object) e.object = 0;
  }
}

}  // namespace tarn::render
