// What the render core needs of the typed loaders before they are built: the media manager
// emptied. It records its call.
#pragma once

#include <cstdint>

namespace tarn::types {

void MediaManagerClear(uint32_t mode);

}  // namespace tarn::types
