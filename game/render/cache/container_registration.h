// Registration of new shaders and programs in the shader cache: their microcode gets an id (or
// keeps the one the index file gave its key), one microcode record per distinct microcode, the
// directory entry is filled or made, and what is new goes to the cache files.
#pragma once

#include <cstdint>

namespace tarn::render::cache {

// Registers the shader record under the key (kind 7 or 8): 1 when registered, 0 when nothing was
// done (no shader, an entry with an object already, another kind, or a full directory).
uint32_t ShaderRegister(uint32_t ignored, uint32_t key, uint32_t shader, uint32_t unused = 0);
// The program object of the key, made from the two microcodes when the key is new; 0 when it
// cannot be made. Only the low byte of save_flag counts.
uint32_t ProgramRegister(uint32_t ignored, uint32_t key, uint32_t vertex_code, uint32_t vertex_size,
                         uint32_t pixel_code, uint32_t pixel_size, uint32_t save_flag);
// Replaces a known key's program object by one made from the two microcodes; 0 for an unknown key.
uint32_t ProgramReplace(uint32_t ignored, uint32_t key, uint32_t vertex_code, uint32_t vertex_size,
                        uint32_t pixel_code, uint32_t pixel_size, uint32_t carried_word);
// Releases the shaders of every program of the kind that holds both (entries and records stay).
void ProgramsReleaseByKind(uint32_t ignored, uint32_t kind);

}  // namespace tarn::render::cache
