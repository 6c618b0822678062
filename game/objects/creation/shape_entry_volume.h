// The volume of a collision volume of a ShapeList, from which an entry without a stored mass takes
// one.
#pragma once

#include <cstdint>

namespace tarn::objects {

// By the entry's kind: a sphere's (4/3 π r³), a box's by corners (the product of the corner
// differences, sign and all) or by half extents (8 times their product), a capsule's (its cylinder
// between the two end points plus the two caps); 0 for the other kinds. entry: a ShapeEntry.
float ShapeEntryVolume(uint32_t entry);

}  // namespace tarn::objects
