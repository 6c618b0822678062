// The release of what a world section record (a view slot record) holds: its view and the
// objects of its four lists.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Deletes the record's view and clears the field; releases each live entry's object of the four
// lists once, first dropping its id from the global object id list when it is listed there (its
// id field is left as it is). The lists' storage and counts are their owner's to free or reuse.
void WorldSectionReleaseObjects(uint32_t record);

}  // namespace tarn::physics
