// Stable least-significant-digit radix sort of fixed-size records by a 32-bit key that a guest
// routine (SortKeyFunc: record address -> u32) supplies. The key routine is called twice per
// record in every pass and must give the same key each time; one that does not still gets every
// record back exactly once, placed by its first answer. Records are count × size bytes from
// data; the sorts take a temporary buffer of that size from the runtime library's heap.
//
// A sort that cannot run leaves the records as they were and logs why: count × size beyond 4 GiB,
// records outside writable guest memory, or no temporary buffer.
#pragma once

#include <cstdint>

namespace tarn::core {

// The key of the record at a guest address, from host code.
using HostSortKey = uint32_t (*)(uint32_t record);

// Reorders the records of source into destination by the digit (key >> shift) & 0xFF, stably; a
// shift of 32 or more gives digit 0. The ranges must not overlap.
void CountingSortPassBy(uint32_t shift, uint32_t count, uint32_t size, uint32_t source, uint32_t destination,
                        HostSortKey key);
// The same with a guest key routine (SortKeyFunc); shift: 0, 8, 16 or 24.
void CountingSortPass(uint32_t shift, uint32_t count, uint32_t size, uint32_t source, uint32_t destination,
                      uint32_t key);

// Ascending by the whole unsigned key, equal keys in their input order.
void ArraySortCopy(uint32_t data, uint32_t size, uint32_t count, uint32_t key);
// By the low 16 bits of the key only.
void ArraySortCopy16(uint32_t data, uint32_t size, uint32_t count, uint32_t key);
// By the low 8 bits of the key only.
void ArraySortCopy8(uint32_t data, uint32_t size, uint32_t count, uint32_t key);

}  // namespace tarn::core
