// What the parameter system needs of the definition elements and their items: the sizes of an
// element's state, its release and collector mark, and the action an item runs on its user object.
// Until the element kinds are part of the program an element's state is its type's state followed
// by its ports' binding states, and an item's action records its call only.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The phase an item runs in, from its update record.
enum class ItemPhase : uint32_t {
  kRise = 0,
  kFall = 1,
  kReset = 2,
  kSame = 3,
};

// The bytes of an element's data block, and of its area in an entry's block.
uint32_t ParamElementSize(uint32_t element);
uint32_t ParamElementBlockSize(uint32_t element);
// Releases what the element holds (its ports and their array) before it is freed.
void ParamElementRelease(uint32_t element);
// The collector's mark of an element: its block, its port array and port pointers.
void GcMarkParamElement(uint32_t element);

ItemPhase ItemPhaseOf(uint32_t update_record);
// Runs an item's action on the update record's user object.
void ItemAction(uint32_t item, uint32_t update_record);

}  // namespace tarn::characters
