/*
 * Passes the record's fixed size to the locked, zeroing heap allocator.
 */
#include "game/physics/zero_record.h"

#include "game/core/heap.h"

namespace tarn::physics {

uint32_t ZeroRecord12Create() { return core::NewLockedZeroed(kZeroRecord12Bytes); }

}  // namespace tarn::physics
