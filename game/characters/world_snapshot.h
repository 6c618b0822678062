// The world state snapshot of a save: for every non-persistent object of the world, the fields its
// classes mark as saved (script::FieldFlags::kSaved), stored big-endian without padding:
//   u32 object record count
//   object record: u32 object id (kNoSnapshotId: skipped), u8 part record count
//   part record:   u32 part id (kNoSnapshotId: its fields skipped), u16 group A count, u16 group B count
//   field record:  u32 key, u32 size n, n bytes (a reference field: n / 4 u32 object ids)
// Group A fields are an object's own (the component's data block), group B its class's shared
// ones (class data along the base chain), written with the first object that uses the class.
// The world keeps the buffer in WorldRecord::owned_buffer, owned when buffer_owned is 1; the
// objects are those of WorldRecord::registration_list.
#pragma once

#include <cstdint>

namespace tarn::characters {

inline constexpr uint32_t kSnapshotCapacity = 0x80000;
inline constexpr uint32_t kNoSnapshotId = 0xFFFFFFFF;

// Writes the snapshot into buffer (0: a buffer of kSnapshotCapacity bytes that the world then
// owns) and its size in bytes into the u32 at size_out. Never writes past capacity bytes: an
// object record that does not fit is left out with every later one, and the result is false
// (logged); the snapshot written stays whole.
bool WorldSnapshotWrite(uint32_t world, uint32_t buffer, uint32_t size_out, uint32_t capacity);

// Applies the snapshot at buffer (0: the world's own buffer, kSnapshotCapacity bytes), reading
// nothing past length bytes, then drops the world's buffer. Records that name nothing, unsaved
// or resized fields are skipped; data that ends inside a record stops the reading there (logged).
void WorldSnapshotRead(uint32_t world, uint32_t buffer, uint32_t length);

// Frees the world's buffer when the world owns it; clears the buffer and the owner flag.
void WorldSnapshotDiscard(uint32_t world);

}  // namespace tarn::characters
