// The API group's client records and the removal of geometries: a client owns an engine-core
// sound object described by the engine's own callbacks; a geometry goes with its portals first.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A listed client of the nine callback words, with its engine-core object; 0 without an engine
// or a block.
uint32_t SoundClientCreate(uint32_t description, uint32_t owner);
// Unlists and deletes a listed record; a record the engine does not list is left alone (a second
// delete would free it twice).
void SoundClientDelete(uint32_t record);
// 1 when the listed geometry and every portal of it went; a portal that cannot be destroyed keeps
// the geometry (0). Sources and listeners that lay in it lie in none until their next poll.
uint32_t SoundGeometryRemove(uint32_t geometry);
// 1 when the list became empty.
uint32_t SoundGeometryRemoveAll();

}  // namespace tarn::sound
