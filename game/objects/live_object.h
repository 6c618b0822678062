// Whether an address a script named is a live game object, and whether the records below it that
// a copy or a removal follows can be reached: a script can hand over any word, a freed object or a
// block filled to look like one, and its stores can rewrite an object's part words.
#pragma once

#include <cstdint>

namespace tarn::objects {

// A GameObject that AllocObjectRecord made and the heap has not taken back, its 64 bytes writable.
bool GameObjectIsLive(uint32_t object);

// A live object whose parts, the extension's records and the counted records they hold are each
// writable guest memory of their record's size (inside one heap block where they lie in the heap),
// and whose children are live objects of the same kind, down to kLiveTreeDepth levels and
// kLiveTreeObjects objects in all; a deeper or larger tree is refused.
inline constexpr uint32_t kLiveTreeDepth = 8;
inline constexpr uint32_t kLiveTreeObjects = 256;
bool GameObjectTreeReachable(uint32_t object);

}  // namespace tarn::objects
