#include "game/render/resources/registered_resource.h"

#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"

namespace tarn::render {

void RegisteredResourceRelease(uint32_t resource) {
  core::LeastFormCallRecord("RegisteredResourceRelease", resource);
  core::RefCounted16Release(resource);
}

}  // namespace tarn::render
