/*
 * Gives each curve record the storage its kind needs, and frees, copies, relocates and loads that
 * storage. Copying always goes through CurvePrepare, and so does reading without an external
 * block. A failed allocation there leaves the record at kind 0, so both compare the kind again
 * before they touch the block. Freeing, copying, relocating and reading then switch on the kind
 * and pass the block on to the code for it. Reading is split: kinds 0 and 1 are read here, while
 * the other readers open the load stream themselves after this code has committed its position.
 */
#include "game/math/curves/curve_storage.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_path.h"
#include "orvix/console/memory_routines.h"

namespace tarn::math {

using core::GuestRef;

namespace {

CurveRecord& Record(uint32_t record) { return GuestRef<CurveRecord>(record); }

uint32_t NewBlock(uint32_t size) { return core::NewLocked(size); }

// Returns 0 both for a failed allocation and for kind 0, which has no block; CurvePrepare rules
// kind 0 out first, so it can take 0 to mean failure. A wave block gets no initial values here,
// whereas the other blocks start out empty.
uint32_t NewKindBlock(CurveKind kind) {
  switch (kind) {
    case CurveKind::kWave: return NewBlock(sizeof(CurveWave));
    case CurveKind::kKeyTable: {
      const uint32_t table = NewBlock(sizeof(CurveKeyTable));
      if (table != 0) GuestRef<CurveKeyTable>(table) = {0, 0, 0};
      return table;
    }
    case CurveKind::kSplinePath: {
      const uint32_t path = NewBlock(sizeof(SplinePath));
      if (path != 0) {
        orvix::console::GuestMemset(path, 0, sizeof(SplinePath));
        // The record that asked for the path is its first holder, so a single SplinePathRelease
        // brings the count from 1 to 0 and frees it.
        GuestRef<SplinePath>(path).reference_count = 1;
      }
      return path;
    }
    case CurveKind::kTrack: {
      const uint32_t track = NewBlock(sizeof(CurveTrack));
      if (track != 0) CurveTrackPrepare(track);
      return track;
    }
    case CurveKind::kConstant: break;
  }
  return 0;
}

void CopyTrack(uint32_t dst, uint32_t src) {
  const CurveTrack& s = GuestRef<CurveTrack>(src);
  // Frees the old keys of dst and allocates new ones, so it has to come before the count check and
  // the key copy. The search cache is not copied: evaluation checks the value it finds against the
  // key count and the key's time before using it.
  CurveTrackSetKeyCount(dst, s.count);
  CurveTrack& d = GuestRef<CurveTrack>(dst);
  if (d.count != s.count) return;  // the heap could not supply the keys: dst stays empty
  if (d.count > 0) orvix::console::GuestMemcpy(d.keys, s.keys, uint32_t(int32_t(d.count)) * sizeof(CurveTrackKey));
  d.has_time_minimum = s.has_time_minimum;
  d.has_value_minimum = s.has_value_minimum;
  d.has_time_maximum = s.has_time_maximum;
  d.has_value_maximum = s.has_value_maximum;
  d.time_minimum = s.time_minimum;
  d.value_minimum = s.value_minimum;
  d.time_maximum = s.time_maximum;
  d.value_maximum = s.value_maximum;
  d.span = s.span;
  d.inverse_span = s.inverse_span;
}

void ReadWave(core::LoadStream& s, uint32_t wave) {
  CurveWave& w = GuestRef<CurveWave>(wave);
  w.shape = s.U32();
  w.phase = s.F32();
  w.offset = s.F32();
  w.amplitude = s.F32();
  w.rate = s.F32();
}

// Leaves owned and spare_flag alone; a caller that needs other values there sets them itself.
void ClearToConstantZero(CurveRecord& r) {
  r.kind = uint8_t(CurveKind::kConstant);
  r.data = 0;
}

}  // namespace

void CurvePrepare(uint32_t record, uint32_t kind) {
  CurveRecord& r = Record(record);
  // An owned block of the right kind is kept with its contents. A record of the same kind with
  // owned = 0 goes on and gets a new block.
  if (r.kind == kind && r.owned == 1) return;
  // Must run while kind, owned and data still describe the old block, because they decide how it
  // is freed.
  CurveFreeData(record);
  const CurveKind k = kind < kCurveKindCount ? CurveKind(kind) : CurveKind::kConstant;
  if (k != CurveKind::kConstant) {
    const uint32_t block = NewKindBlock(k);
    if (block == 0) {
      r.owned = 1;
      r.spare_flag = 0;
      return;  // the heap has logged it; the record stays kind 0 with value 0
    }
    r.data = block;
  }
  // The kind is set only once the block exists, so a record never names a kind whose block could
  // not be allocated.
  r.kind = uint8_t(k);
  r.spare_flag = 0;
  r.owned = 1;
}

void CurveFreeData(uint32_t record) {
  CurveRecord& r = Record(record);
  const uint32_t block = r.data;
  if (r.owned == 1 && block != 0) {
    // Whatever a block points to is released before the block itself, since the pointer to it is
    // stored in the block.
    switch (CurveKind(r.kind)) {
      case CurveKind::kWave: core::HeapFreeLocked(block); break;
      case CurveKind::kKeyTable:
        ShortArrayFree(block);
        core::HeapFreeLocked(block);
        break;
      // A path is counted, so this gives up one reference; the block survives while other
      // references remain.
      case CurveKind::kSplinePath: SplinePathRelease(block); break;
      case CurveKind::kTrack:
        CurveTrackSetKeyCount(block, 0);
        core::HeapFreeLocked(block);
        break;
      case CurveKind::kConstant: break;
    }
  }
  ClearToConstantZero(r);
}

uint32_t CurveCopy(uint32_t dst, uint32_t src) {
  if (dst == src) return dst;
  const uint8_t kind = Record(src).kind;
  if (kind >= kCurveKindCount) {
    CurveRecord& d = Record(dst);
    if (d.kind != uint8_t(CurveKind::kConstant)) {
      CurveFreeData(dst);
      d.owned = 1;
      d.spare_flag = 0;
    }
    d.data = 0;
    return dst;
  }
  CurvePrepare(dst, kind);
  const CurveRecord& d = Record(dst);
  if (d.kind != kind) return dst;  // no block: dst stays kind 0 with value 0
  const uint32_t from = Record(src).data;
  const uint32_t to = d.data;
  switch (CurveKind(kind)) {
    // For kind 0 the data word is the value itself, not an address, so copying the word is the
    // whole copy.
    case CurveKind::kConstant: Record(dst).data = from; break;
    case CurveKind::kWave: orvix::console::GuestMemcpy(to, from, sizeof(CurveWave)); break;
    case CurveKind::kKeyTable: ShortArrayCopy64(to, from); break;
    case CurveKind::kSplinePath: SplinePathCopy(to, from); break;
    case CurveKind::kTrack: CopyTrack(to, from); break;
  }
  return dst;
}

void CurveRelocate(uint32_t record) {
  CurveRecord& r = Record(record);
  const CurveKind kind = CurveKind(r.kind);
  // A kind 0 record holds the bits of a float in data, and the collector must not take them for an
  // address.
  if (kind == CurveKind::kConstant || r.kind >= kCurveKindCount) return;
  if (r.data < core::kGcPlainNumberLimit) return;
  // The block is relocated first, and its inner pointers are then reached through the address
  // returned here.
  const uint32_t block = core::GcRelocateField(r.data, r.owned != 0 ? 1 : 0);
  switch (kind) {
    case CurveKind::kKeyTable: core::GcRelocateField(GuestRef<CurveKeyTable>(block).data); break;
    case CurveKind::kTrack: core::GcRelocateField(GuestRef<CurveTrack>(block).keys); break;
    case CurveKind::kSplinePath: SplinePathRelocate(block); break;
    case CurveKind::kWave:
    case CurveKind::kConstant: break;
  }
}

void CurveReadFromStream(uint32_t record, uint32_t external) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t kind = s.U32();
  if (external == 0) {
    CurvePrepare(record, kind);
    // A known kind that did not take hold means its block could not be allocated. The curve's data
    // then has nowhere to go, so the stream is ended instead of being read on from the middle of a
    // curve.
    if (kind < kCurveKindCount && Record(record).kind != kind) {
      s.End("a curve without memory for its data");
      s.Commit();
      return;
    }
  } else {
    CurveFreeData(record);
    CurveRecord& r = Record(record);
    r.kind = uint8_t(kind);
    r.data = external;
    r.owned = 0;
    r.spare_flag = 0;
  }
  CurveRecord& r = Record(record);
  if (r.kind >= kCurveKindCount) {
    ClearToConstantZero(r);
    s.Commit();
    return;
  }
  if (r.kind == uint8_t(CurveKind::kConstant)) r.data = s.U32();
  if (r.kind == uint8_t(CurveKind::kWave)) ReadWave(s, r.data);
  // The kinds with readers of their own read on from here.
  s.Commit();
  switch (CurveKind(r.kind)) {
    case CurveKind::kConstant:
    case CurveKind::kWave: break;
    case CurveKind::kKeyTable: CurveKeyTableRead(r.data); break;
    case CurveKind::kSplinePath: SplinePathRead(r.data); break;
    case CurveKind::kTrack: CurveTrackRead(r.data); break;
  }
}

void CurveKeyTableRead(uint32_t table) {
  core::LoadStream s = core::LoadStream::Open();
  uint16_t n = s.U16();
  // A count that the rest of the stream cannot satisfy is treated as 0, which leaves an empty
  // table.
  if (!s.Holds(n, sizeof(CurveKey), "a key table")) n = 0;
  ShortArrayFree(table);
  ShortArrayReserve64(table, n);
  for (uint32_t i = 0; i < n; ++i) {
    // Both floats are read before the capacity check, so a key that finds no room is dropped while
    // the stream still moves on by a whole pair.
    const float key = s.F32();
    const float value = s.F32();
    const CurveKeyTable& t = GuestRef<CurveKeyTable>(table);
    ShortArrayEnsure64(table, uint16_t(t.count + 1));
    if (t.count >= t.capacity) continue;
    GuestRef<CurveKey>(t.data + uint32_t(t.count) * sizeof(CurveKey)) = {key, value};
    GuestRef<CurveKeyTable>(table).count = uint16_t(t.count + 1);
  }
  s.Commit();
}

}  // namespace tarn::math
