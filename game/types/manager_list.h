// The manager-list record an object's extension holds at +52 (type bit 0x10000) is the object's
// InstanceLayer (instance_layer.h): InstanceLayerCreate makes it, ManagerListRemoveObject releases
// what it holds before its owner frees it. Here: the collector's step for the extension's slot.
#pragma once

#include <cstdint>

namespace tarn::types {

// Rewrites the slot holding the record and marks the record (GcMarkGridResource).
void GcMarkManagerListSlot(uint32_t slot);

}  // namespace tarn::types
