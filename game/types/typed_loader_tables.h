// What the render core needs of the typed loaders before they are built: their tables made,
// freed and marked, and the media manager emptied. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::types {

void TypedLoaderTablesCreate();
void TypedLoaderTablesFree();
void GcMarkTypedLoaderTables();
void MediaManagerClear(uint32_t mode);

}  // namespace tarn::types
