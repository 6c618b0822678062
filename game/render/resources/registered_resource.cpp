#include "game/render/resources/registered_resource.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/object_directory.h"
#include "game/render/builtin_shaders.h"
#include "game/render/resource_graphs.h"

namespace tarn::render {
namespace {

// The default parameters of a resource whose data carries none.
inline constexpr float kDefaultParameters[4] = {1.0f, 1.0f, 0.0f, 0.0f};

RegisteredResource& Resource(uint32_t resource) { return core::GuestRef<RegisteredResource>(resource); }

// Fills the layers and the default parameters; false when a layer's block cannot be had (the
// blocks taken so far are given back).
bool RegisteredResourceInit(uint32_t resource) {
  for (uint32_t i = 0; i < kResourceLayerCount; ++i) {
    const uint32_t block = core::NewLockedZeroed(kResourceLayerBlockSize);
    if (block == 0) {
      for (uint32_t j = 0; j < i; ++j) core::HeapFreeLocked(Resource(resource).layers[j].block);
      return false;
    }
    ResourceLayer& layer = Resource(resource).layers[i];
    layer.owner = resource;
    layer.block = block;
  }
  for (uint32_t i = 0; i < 4; ++i) Resource(resource).parameters[i] = kDefaultParameters[i];
  Resource(resource).header_word = 0u;
  return true;
}

}  // namespace

uint32_t RegisteredResourceCreate(uint32_t size, uint32_t unused) {
  core::LeastFormCallRecord("RegisteredResourceCreate", size, unused);
  const uint32_t resource = core::NewLockedZeroed(sizeof(RegisteredResource));
  if (resource == 0 || !RegisteredResourceInit(resource)) {
    if (resource != 0) core::HeapFreeLocked(resource);
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceCreate: no room for a registered resource");
    return 0;
  }
  Resource(resource).ref_count = 0;
  return resource;
}

void RegisteredResourceRelease(uint32_t resource) {
  core::LeastFormCallRecord("RegisteredResourceRelease", resource);
  if (resource == 0) return;
  orvix::be<uint16_t>& count = Resource(resource).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceRelease: {:#010x} holds no reference", resource);
    return;
  }
  count = uint16_t(count - 1);
  if (count != 0u) return;
  for (uint32_t i = 0; i < kResourceLayerCount; ++i) ResourceLayerRelease(ResourceLayerAddress(resource, i));
  if (const uint32_t directory = *core::g_object_directory; directory != 0) {
    core::RegistryReleaseById(directory, resource);
  }
  core::HeapFreeLocked(resource);
}

uint32_t ResourceLevelSelect(uint32_t resource, uint32_t object, uint32_t blend) {
  core::LeastFormCallRecord("ResourceLevelSelect", resource, object);
  core::GuestRef<orvix::be<float>>(blend) = kDeviceConstantA;
  return 0;
}

}  // namespace tarn::render
