// The render-to-texture video pass: once a frame, for every node of the movie list, the movie's
// current frame is drawn into the movie's own texture when the scene object it is bound to shows
// the bound level. The per-frame video job calls it for each node while it holds the list's lock
// (taken without waiting) and the device lock.
#pragma once

#include <cstdint>

namespace tarn::render {

// Draws the node's movie into its texture: nothing for a node without a movie or a bound scene
// object, an object without levels, a hidden level (the bound one, or the last when it is past
// them) or a movie without a texture.
void RenderVideoToTexture(uint32_t node);

// The port's probes at the pass's entry, before the target is set up and after the resolve.
void TarnRttEnter(uint32_t node);
void TarnRttBegin(uint32_t node, uint32_t texture, uint32_t movie);
void TarnRttEnd(uint32_t node, uint32_t texture, uint32_t movie);

}  // namespace tarn::render
