/*
 * Builds, reads and releases reference-counted resources made of four material graphs and four
 * parameters. RegisteredResourceLoad fetches a registry element's block, creates an empty record,
 * fills it through RegisteredResourceRead and prepares the variants of the larger graphs. The
 * result starts with count 0, so its user must take a reference before RegisteredResourceRelease
 * can drop one; the last drop removes the registry entry and frees the record.
 */
#include "game/render/resources/registered_resource.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/render/builtin_shaders.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"

namespace tarn::render {
namespace {

// The default parameters of a resource whose data carries none.
inline constexpr float kDefaultParameters[4] = {1.0f, 1.0f, 0.0f, 0.0f};

// A header whose format byte is at least this carries a 64-byte block that is skipped.
inline constexpr uint8_t kFormatWithExtraBlock = 2;
// Skipped unread, but it must be stepped over, since the first parameter or graph comes after it.
inline constexpr uint32_t kExtraBlockSize = 64;
// A layer with at least this many nodes has variants to prepare after the load.
inline constexpr uint32_t kPreparedNodeCount = 2;

RegisteredResource& Resource(uint32_t resource) { return core::GuestRef<RegisteredResource>(resource); }

void DefaultParametersSet(uint32_t resource) {
  for (uint32_t i = 0; i < 4; ++i) Resource(resource).parameters[i] = kDefaultParameters[i];
}

// The teardown of the last reference: the layers' graphs and the record.
void RegisteredResourceDestroy(uint32_t resource) {
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) MaterialGraphRelease(MaterialGraphAddress(resource, i));
  core::HeapFreeLocked(resource);
}

// Fills the layers and the default parameters; false when a layer's block cannot be had (the
// blocks taken so far are given back).
bool RegisteredResourceInit(uint32_t resource) {
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
    const uint32_t block = core::NewLockedZeroed(sizeof(VariantEntry));
    if (block == 0) {
      // Gives back only the blocks of the layers before this one; the record itself is freed by
      // RegisteredResourceCreate.
      for (uint32_t j = 0; j < i; ++j) core::HeapFreeLocked(Resource(resource).graphs[j].variants.entries);
      return false;
    }
    MaterialGraph& layer = Resource(resource).graphs[i];
    layer.owner = resource;
    layer.variants.entries = block;
  }
  DefaultParametersSet(resource);
  Resource(resource).header_word = 0u;
  return true;
}

}  // namespace

uint32_t RegisteredResourceCreate(uint32_t /*size*/, uint32_t /*unused*/) {
  const uint32_t resource = core::NewLockedZeroed(sizeof(RegisteredResource));
  if (resource == 0 || !RegisteredResourceInit(resource)) {
    if (resource != 0) core::HeapFreeLocked(resource);
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceCreate: no room for a registered resource");
    return 0;
  }
  Resource(resource).ref_count = 0;
  return resource;
}

// Accepts 0 as nothing to release. A count of 0 is refused because a further decrement would wrap
// to 65535 and the record would never be freed.
void RegisteredResourceRelease(uint32_t resource) {
  if (resource == 0) return;
  orvix::be<uint16_t>& count = Resource(resource).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceRelease: {:#010x} holds no reference", resource);
    return;
  }
  count = uint16_t(count - 1);
  if (count != 0u) return;
  // The registry entry goes first, so that the registry does not name a record that is already
  // freed.
  if (const uint32_t directory = *core::g_object_directory; directory != 0) {
    core::RegistryReleaseById(directory, resource);
  }
  RegisteredResourceDestroy(resource);
}

// The stream and MaterialGraphRead advance the same cursor word, which lets parameters and graphs
// alternate in the data. A header of 0x102 gives format 2: 64 bytes are skipped, then each graph
// is preceded by its parameter. A header of 0 has no parameters stored, and the defaults are used.
uint8_t RegisteredResourceRead(uint32_t resource, uint32_t data, uint32_t size, uint32_t cursor) {
  GraphStream stream(data, size, cursor);
  uint32_t header = 0;
  if (!stream.Read(header)) return 0;
  Resource(resource).header_word = header;
  const uint8_t format = uint8_t(header & 0xFF);
  if (format >= kFormatWithExtraBlock && !stream.Skip(kExtraBlockSize)) return 0;
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
    if (header != 0) {
      uint32_t parameter = 0;
      if (!stream.Read(parameter)) return 0;
      // The word holds the bits of a float: 0x3F800000 becomes 1.0.
      Resource(resource).parameters[i] = std::bit_cast<float>(parameter);
    }
    if (MaterialGraphRead(MaterialGraphAddress(resource, i), data, size, cursor, format) == 0) return 0;
  }
  if (header == 0) DefaultParametersSet(resource);
  // Set again after the reads, so each graph points at this record whatever the reader left there.
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) Resource(resource).graphs[i].owner = resource;
  return 1;
}

uint32_t RegisteredResourceLoad(uint32_t id) {
  const uint32_t directory = *core::g_object_directory;
  if (directory == 0) return 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(directory, id);
  if (entry == nullptr) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceLoad: element {} is outside the registry", id);
    return 0;
  }
  const uint32_t entry_word = entry->id;
  // Lives to the end of the function, because both the length and the cursor that the reader
  // advances are kept in it.
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  if (core::RegistryBlockFetch(directory, id, length.address()) == 0) return 0;
  const core::IdRegistry& registry = core::GuestRef<core::IdRegistry>(directory);
  // Valid only after the fetch above, which opens the block these two fields describe.
  const uint32_t data = registry.block_cursor;
  const uint32_t size = registry.block_remainder;
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  if (resource == 0) return 0;
  Resource(resource).entry_word = entry_word;
  auto cursor = frame.Local<orvix::be<uint32_t>>();
  *cursor = 0u;
  if (RegisteredResourceRead(resource, data, size, cursor.address()) == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredResourceLoad: element {} does not read as a resource", id);
    // Destroyed directly: the count is still 0, so RegisteredResourceRelease would refuse and leak
    // the record.
    RegisteredResourceDestroy(resource);
    return 0;
  }
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
    const MaterialGraph& layer = Resource(resource).graphs[i];
    // An empty graph or one with a single node has no variants to prepare.
    if (layer.root != 0u && layer.node_count >= kPreparedNodeCount) {
      GraphVariantPrepare(MaterialGraphAddress(resource, i), id);
    }
  }
  return resource;
}
TARN_GUEST_FUNCTION(RegisteredResourceLoad);

}  // namespace tarn::render
