// What the main object pass needs of the view renderer's projector drawing before it is built: the
// per-projector effects of the projectors that ask for them, under a view that allows them. It
// draws nothing and changes no state; it records the renderer and each projector it would draw.
#pragma once

#include <cstdint>

namespace tarn::render {

// The projector's flag (LoadedRecord::flags) that asks for its effects.
inline constexpr uint16_t kProjectorEffects = 0x4000;
// The view's leading u16 (its two flag bytes) bit that allows the effects.
inline constexpr uint16_t kViewAllowsProjectorEffects = 0x100;

// Records ("ProjectorEffectsDraw", renderer, projector) for each projectorList entry with
// kProjectorEffects, when the renderer's cameraAux view has kViewAllowsProjectorEffects; nothing
// without a renderer or a cameraAux view.
void ProjectorEffectsDraw(uint32_t renderer);

}  // namespace tarn::render
