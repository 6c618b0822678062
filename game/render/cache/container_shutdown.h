// The end of the shader cache and its collector support: every cached shader and program object
// released, the cache's blocks and the engine object freed, and the heap pointers it holds
// relocated and marked after a compaction.
#pragma once

#include <cstdint>

namespace tarn::render::cache {

// Releases every shader and program object of the engine object in g_engine; the directories and
// microcode arrays are left empty (their blocks kept).
void ContainerReleaseObjects();
// Frees the cache's blocks and the engine object in g_engine, and clears g_engine.
void EngineObjectDestroy();
void EngineObjectGcRelocate(uint32_t object);
void MicrocodeArrayGcRelocate(uint32_t array);
// Relocates a program entry's object word and marks the pair it holds.
void ProgramObjectGcRelocate(uint32_t field);

}  // namespace tarn::render::cache
