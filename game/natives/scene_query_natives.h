// The natives that cast rays and spheres into the physics scene: whether anything lies on a
// segment, the owner and tag of the nearest shape, ray scans that keep every hit, and a sphere scan,
// whose hits and entries scripts read back by index from the value stack. The queries and their
// single global reports are the physics side's; the next scan of a kind overwrites its report.
//
// Points are script Vec3 addresses; a point that cannot be read casts nothing (0, or the nearest
// record as the scan left it). Record pushes go through the VM's stack rules: a record that does
// not fit is refused whole, the run stops and the native returns 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kRayScanHitBytes = 68;
inline constexpr uint32_t kSphereScanEntryBytes = 8;
// The filter word that the any-hit ray passes.
inline constexpr uint32_t kRayHitAnyMask = 1;

// Nonzero when any shape lies on the segment from to to.
uint32_t NativeRayHitAny(uint32_t from, uint32_t to);
// The owner object (tag byte) of the record of the nearest shape on the segment, 0 when nothing is
// hit; the impact is written to hit (0 for none; zeroed first, as the query does).
uint32_t NativeRayClosestOwner(uint32_t from, uint32_t to, uint32_t ignored, uint32_t hit);
uint32_t NativeRayClosestTag(uint32_t from, uint32_t to, uint32_t ignored, uint32_t hit);
// The tag byte of the record of the shape of the last closest hit; 0 without a shape or record.
uint32_t NativeLastRayHitTag();

// Ray scans keep in the ray report every hit that passes the filter words and whose object is not
// among the first filter-byte objects of the list at filter object. The fifth argument names the
// list, the filter byte counts it (0 without a list); the For forms take both from a script array
// (its elements and the low byte of its count), and a handle that names no array filters nothing.
uint32_t NativeRayScan(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t filter_object,
                       uint32_t filter_byte);
uint32_t NativeRayScanFor(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t handle);
// The same scans, then the nearest hit pushed (68 bytes); 68, or 0 when the stack had no room.
uint32_t NativeRayScanNearest(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t filter_object,
                              uint32_t filter_byte);
uint32_t NativeRayScanNearestFor(uint32_t from, uint32_t to, uint32_t a, uint32_t b, uint32_t handle);
// Pushes hit i of the last ray scan (a zero record past its hits); 68, or 0 when it did not fit.
uint32_t NativeRayScanHit(uint32_t i);

// The number of entries of the sphere report after a scan around centre.
uint32_t NativeSphereScan(uint32_t centre, float radius, uint32_t a, uint32_t b, uint32_t filter_byte);
// Pushes entry i of the last sphere scan (a zero record past its entries); 8, or 0.
uint32_t NativeSphereScanEntry(uint32_t i);

}  // namespace tarn::natives
