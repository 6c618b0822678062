// The load steps that turn archive entries into script classes, field tables, code records and
// the value lists of one component set, registered by resource kind in the resource registry.
// Archive data is little-endian; everything kept is converted. Every count, size and offset read
// is bounded by the entry's data before anything is built: a damaged record is refused (0, logged).
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::script {

// Resource kinds.
struct ScriptResourceKind {
  static constexpr uint16_t kClass = 13445;
  static constexpr uint16_t kFieldTableA = 22949;
  static constexpr uint16_t kFieldTableB = 22821;
  static constexpr uint16_t kCodeRecordA = 2309;
  static constexpr uint16_t kCodeRecordB = 6245;
  static constexpr uint16_t kValueLists = 1334;
};

// Largest class-level or per-object data block a class may declare.
inline constexpr uint32_t kMaxClassDataBytes = 1u << 20;

// The start-up's registration of the load steps; false (logged) when a bucket is full.
bool ScriptClassLoadersRegister(uint32_t registry);

// Load steps: (entry, argument of the acquisition) -> the record built, or 0.
uint32_t DescriptorLoad(uint32_t entry, uint32_t argument);
uint32_t FieldTableLoad(uint32_t entry, uint32_t argument);
uint32_t LinkedRecordLoad(uint32_t entry, uint32_t argument);
// argument: the ComponentSet whose value-list slots hold the tables to read the lists with.
uint32_t ValueListsLoad(uint32_t entry, uint32_t set);

// Deferred completion of a class load: the classes it uses gain a reference, its base a use.
void DescriptorAddRefs(uint32_t d);
// Acquire step of a value-list bundle read already: a set that asked for it (set) but is not the
// one it was read for (lists is that set's list array) keeps no field table in its list slots.
void ValueListsAcquired(uint32_t lists, uint32_t set);
// Acquires id with argument as hook argument, without a reference or an output word.
void AcquireWithArg(uint32_t argument, uint32_t id);

// Reads one value list for table at the stream's cursors; 0 (logged) when its count does not fit
// the data or the heap has no room.
uint32_t ValueListRead(core::LoadStream& stream, uint32_t table);

}  // namespace tarn::script
