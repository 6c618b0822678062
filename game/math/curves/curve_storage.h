// Storage of CurveRecords: giving a record a block of its kind, freeing, copying and relocating
// it, and reading a curve from the load stream. A record either owns its block (owned = 1, made by
// CurvePrepare) or holds an external block that belongs to someone else (owned = 0), which it never
// frees and never writes through: preparing such a record, for any kind, gives it a block of its own.
//
// Stream form (the load stream, little-endian): u32 kind, then kind 0: f32 value; kind 1: shape,
// phase, offset, amplitude, rate (32 bits each); kind 2: u16 n and n × {f32 key, f32 value};
// kind 3: a spline path (spline_path.h); kind 4: a keyframe track (curve_track.h).
#pragma once

#include <cstdint>

namespace tarn::math {

// Gives the record a fresh owned block of kind (a kind above 4 becomes kind 0, no block), unless
// it already owns a block of that kind.
void CurvePrepare(uint32_t record, uint32_t kind);
// Frees owned data; the record becomes kind 0 with value 0 either way.
void CurveFreeData(uint32_t record);
// dst becomes a copy of src in a block of its own; returns dst.
uint32_t CurveCopy(uint32_t dst, uint32_t src);
// Collector relocation of the record's block and of the pointers inside it.
void CurveRelocate(uint32_t record);
// Reads a curve into the record: into a prepared owned block, or, when external is not 0, into
// that block (of the kind read), which the record then holds without owning it.
void CurveReadFromStream(uint32_t record, uint32_t external);
void CurveKeyTableRead(uint32_t table);

}  // namespace tarn::math
