// The kinds a registry loads with one routine, for a caller that knows the loader of what it reads
// but not the kinds that loader was registered under.
#pragma once

#include <cstdint>
#include <optional>

#include "game/core/resource_registry.h"

namespace tarn::core {

// The kinds whose load handler is function (the first three found); none when no kind has it.
std::optional<RecordKinds> ResourceKindsLoadedBy(uint32_t registry, uint32_t function);

}  // namespace tarn::core
