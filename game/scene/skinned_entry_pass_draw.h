// The scene passes' draw of a scene entry whose mesh set has a bone table: behind its fade gate,
// every node heavy enough is drawn with its blend set (or the plain draw parameters), its node
// matrix and, per element, its skin palette; entries drawn without transforms merge runs of plain
// elements instead.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kSkinnedPassKeyWordA = 0x40000001;
inline constexpr uint32_t kFirstScenePass = 1;  // the pass that sets key word B's kPass1
// Draws the entry in scene pass pass. Only fully shown entries (fade level above kFadePartlyMost)
// are drawn. A slot entry naming a node past the mesh set's gives no node its blend set.
void SkinnedEntryPartsPassDraw(uint32_t renderer, uint32_t entry, uint32_t pass);

// Draws part (a MeshPart of the entry's set) under a copy of key: buffers, declaration, node
// matrix, then the per-element path (bone table and transforms) or the merged runs.
void EntryPartPassDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t pass);

}  // namespace tarn::scene
