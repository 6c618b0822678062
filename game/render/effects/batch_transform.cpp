/*
 * Records each call under its name with both arguments and draws nothing itself.
 */
#include "game/render/effects/batch_transform.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void BatchTransformUpdate(uint32_t effect, uint32_t flag) { core::LeastFormCallRecord("BatchTransformUpdate", effect, flag); }

}  // namespace tarn::render
