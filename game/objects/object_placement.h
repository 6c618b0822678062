// An object's placement taken from another object together with its instance sub-objects, its
// scale, and points carried between its local frame and the world. An object is in matrix form
// while type bit 0x2 is set and it has a transform record, else in position form.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Target takes source's form and placement as its stored transform, keeps its own current
// placement, and re-places its instance sub-objects: each takes its source counterpart's placement
// carried from source's placement to target's. Only as many sub-objects as both lists hold are
// walked.
void ObjectAdoptPlacement(uint32_t target, uint32_t source);

// Gives the object a matrix (type bit 0x2) and rescales its three axis rows to lengths sx, sy and
// sz. The position row and the stored matrix stay. An object that gets no matrix (no room on the
// heap) is left as it is. A zero-length axis gives non-finite factors, as the division does.
void GameObjectSetScale(uint32_t object, float sx, float sy, float sz);

// out = point (both three floats at guest addresses) carried from the object's local frame to the
// world, or back from the world into the local frame. out may be point.
void ObjectLocalToWorld(uint32_t object, uint32_t out, uint32_t point);
void ObjectWorldToLocal(uint32_t object, uint32_t out, uint32_t point);

}  // namespace tarn::objects
