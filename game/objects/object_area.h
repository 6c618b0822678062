// What the world's area pass asks of the game objects: the owner link, the comparison its sort
// uses, and the object's area step.
#pragma once

#include <cstdint>

namespace tarn::objects {

// GameObject::flags11, the link flag byte: which link GetOwnerLink answers with.
struct ObjectLinkBits {
  static constexpr uint8_t kOwnLink = 0x02;     // the object's own link word (GameObject::owner)
  static constexpr uint8_t kOwnersLink = 0x04;  // the link word of the object's owner
};

// The object's own link word with kOwnLink, else its owner's link word with kOwnersLink (0 when
// it has no owner), else 0.
uint32_t GetOwnerLink(uint32_t object);

// The comparison routine of the area pass's sort, reached as a guest routine: a and b are the
// addresses of two 4-byte object entries; the entries order by their words, unsigned. The order
// is the least that a sort needs (a total one); the game objects' own order comes with their
// subsystem.
int32_t GameObjectCompare(uint32_t a, uint32_t b);

// The object's area step with the pass's list of area-linked objects. The object's area handling
// is not built yet: a least form that records the call (game/core/least_form_calls.h).
void ObjectAreaStep(uint32_t object, uint32_t linked_objects, uint32_t zero);

}  // namespace tarn::objects
