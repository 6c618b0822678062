// The engine's state file beside the resource containers.
#pragma once

#include <cstdint>

namespace tarn::render {

// Makes the current state file the backup and writes it anew, unless the engine's dirty or
// writer-disabled byte is set. Until the resource containers are part of the program it records
// its call only.
void ContainerFileRotate(uint32_t engine);

}  // namespace tarn::render
