// The physics-side record an object's extension holds at +16: what the object's release and
// collector mark need of it until the physics interface builds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

// The record's head, as far as the object code reads it.
struct PhysicsSideRecordHead {
  orvix::be<uint16_t> count;
  uint8_t entry_count;
  uint8_t byte3;
  orvix::be<uint32_t> source;   // the record whose pieces this one restores on reset, or 0
  orvix::be<uint32_t> entries;  // entry_count PhysicsPiece addresses (or 0)
};
static_assert(offsetof(PhysicsSideRecordHead, source) == 4 && sizeof(PhysicsSideRecordHead) == 12);

// Back to its initial state when its object leaves the world.
void PhysicsSideRecordReset(uint32_t record, uint32_t extension);
void GcMarkPhysicsSideRecord(uint32_t record);

// The record's 12-byte header: a counted list of PhysicsPiece records.
struct PhysicsSideRecord {
  orvix::be<uint16_t> count;
  uint8_t entry_count;
  uint8_t byte3;
  orvix::be<uint32_t> source;   // the record whose pieces a reset restores, or 0
  orvix::be<uint32_t> entries;  // entry_count words, each a PhysicsPiece or 0
};
static_assert(offsetof(PhysicsSideRecord, source) == 4 && offsetof(PhysicsSideRecord, entries) == 8);
static_assert(sizeof(PhysicsSideRecord) == 12);

// Drops one count; the last releases each piece (RefCounted16ReleaseJ), frees the entry array and
// ends the record (its registry entry, then its block).
void PhysicsSideRecordRelease(uint32_t record);

}  // namespace tarn::physics
