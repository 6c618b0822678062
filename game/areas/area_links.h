// The area records' link steps that the world's area pass runs for the objects linked to an area
// record. The area records are not built yet: both steps are least forms that record their calls
// (game/core/least_form_calls.h) and change nothing.
#pragma once

#include <cstdint>

namespace tarn::areas {

// link: the object's own link word (its area record); mode 1 before the area steps of the
// frame's other objects, 0 after them.
void AreaLinkUpdate(uint32_t link, uint32_t object, uint32_t mode);
void AreaLinkRemove(uint32_t link, uint32_t object);

}  // namespace tarn::areas
