/*
 * Only records that it was called, with a zero argument.
 */
#include "game/render/map/map_resources.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void MapResourcesCreate() { core::LeastFormCallRecord("MapResourcesCreate", 0); }

}  // namespace tarn::render
