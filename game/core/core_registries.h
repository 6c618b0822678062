// Creation of the four objects through which the game reaches its data archive, each in its
// global slot: the archive reader, the resource registry, the object directory and the (empty)
// location table. A failed allocation leaves its slot 0 and the others are still made.
#pragma once

namespace tarn::core {

void CoreRegistriesCreate();

}  // namespace tarn::core
