// The collector's mark of a game object: the object's block once, then every slot that its type
// word owns, relocated, and each owned record handed to that record's own mark.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Marks the object once and visits its slots in the type word's order; the extension's counted
// record (+32) and the object's word +56 are relocated whatever the type word says.
void GcMarkChildren(uint32_t object);

// The slot holding the object's ObjectRecord216 (ObjectExtension +28): rewritten, the record's
// block marked.
void GcMarkRecord216Slot(uint32_t slot);

}  // namespace tarn::objects
