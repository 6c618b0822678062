// A world's sections (further world records loaded as parts of its level) and its mesh groups. The
// game frame update calls both: WorldSectionsReattach before the list rebuilds, and
// WorldBatchMeshRebuild near its end, inside the device lock.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn::app {

// Records section in the world's section table (refused, logged, when the table holds
// kWorldSectionCount sections already) and takes a reference on it; copies the section's live
// placed objects ({object, type word}) and area objects into the world's lists with one
// reference each. A null entry of the section's placed-object list is tagged out of that list.
// An object whose entry the world's list refuses (logged there) gains no reference. The third
// argument is not read.
void WorldSectionAttach(uint32_t world, uint32_t section, uint32_t unused);

// The frame update's section loop: empties the table and attaches every non-null section it held
// again, in order; after each attach drops the reference that it added. A section whose count
// reaches 0 leaves the table again and goes to destroy (the world destruction with its final
// step); later entries of the same section are passed over.
void WorldSectionsReattach(uint32_t world, const std::function<void(uint32_t section)>& destroy);

// The attach's copy of the area objects of every section in the world's table into the world's
// area list, one reference each: the world reset gives the world back the areas it has right
// after a world switch.
void WorldSectionAreasCopy(uint32_t world);

// Groups and merges the world's static objects anew: the world's mesh group list (created empty
// on the first rebuild and kept) is cleared, every live placed object offered to a builder over a
// grid of the world's bounds, the groups built into the list and merged. The builder and its grid
// are freed before the return. When the heap cannot supply the builder, its grid or the list,
// nothing is grouped (logged). The caller holds the device lock; the second argument is not read.
void WorldBatchMeshRebuild(uint32_t world, uint32_t unused);

}  // namespace tarn::app
