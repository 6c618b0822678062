/*
 * Prepares the render core's starting data. TextureSlotTableCreate returns an empty slot table in
 * guest memory, and RenderReadersRegister enters a reader for each resource type it lists, then
 * continues with the interface owner, the effect record pool, the display scale, the placeholder
 * texture and the default material set. ShortArrayPush192 stands apart from these as the append
 * step for lists of PanelRectRecord. Addresses of 0 stand for failure throughout.
 */
#include "game/render/render_core_setup.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/interface_startup.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_template.h"
#include "game/render/frame_step_records.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_part_buffers.h"
#include "game/render/renderer.h"
#include "game/render/resources/cube_texture_set.h"
#include "game/render/resources/font_load.h"
#include "game/render/resources/material_resource.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/resource_readers.h"
#include "game/render/resources/resource_ref_list.h"
#include "game/render/resources/shader_set_load.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_slot.h"
#include "bridge/guest_function.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<float>> g_scaled_display{"render.scaled_display"};

namespace {

using core::GuestRef;

// One registration: a resource type and its reader. The reader is kept as a 32-bit guest address,
// not a host function pointer, because that is the form ResourceHandlerRegister takes.
struct ReaderRow {
  uint16_t type;
  uint32_t reader;
};

}  // namespace

uint32_t TextureSlotTableCreate() {
  uint32_t table;
  {
    // The heap lock covers only the allocation. The fill can run outside it, because the table's
    // address has not been given to anyone yet.
    core::HeapLockScope lock;
    table = core::HeapNew(sizeof(TextureSlotTable));
  }
  if (table == 0) return 0;
  TextureSlotTable& t = GuestRef<TextureSlotTable>(table);
  t.used_count = 0;
  t.high_water = 0;
  // Each entry is written in full, since the fill does not count on the heap returning cleared
  // memory. The key, both links and the list id take their own constants for none instead of a
  // plain 0, so an entry starts without a key and linked to no other.
  for (TextureSlotEntry& e : t.entries) {
    e.texture = 0;
    e.bindings = 0;
    e.key = kTextureSlotNoKey;
    e.previous = kNoTextureSlotEntry;
    e.next = kNoTextureSlotEntry;
    e.stamp = 0;
    e.use_count = 0;
    e.list_id = kTextureSlotNoList;
  }
  t.request_count = 0;
  for (auto& word : t.allocated) word = 0;
  for (auto& word : t.loaded) word = 0;
  // The address is stored nowhere here; keeping the table is the caller's task.
  return table;
}

void RenderReadersRegister() {
  const ReaderRow rows[] = {
      {kTextureResourceType, TARN_GUEST_ADDRESS(TextureLoadFromStream)}, {kResourceRefListType, TARN_GUEST_ADDRESS(ResourceRefListLoad)},
      {kNodeTableType, TARN_GUEST_ADDRESS(NodeTableRead)}, {kMeshSetType, TARN_GUEST_ADDRESS(MeshSetRead)},
      {kFontResourceType, TARN_GUEST_ADDRESS(FontLoadFromStream)}, {kMaterialResourceType, TARN_GUEST_ADDRESS(MaterialLoadFromStream)},
      {kPartsObjectType, TARN_GUEST_ADDRESS(PartsObjectLoadFromStream)}, {kPartBufferType, TARN_GUEST_ADDRESS(PartBufferLoad)},
      {kMaterialSetType, TARN_GUEST_ADDRESS(MaterialSetLoad)}, {0x4D04, TARN_GUEST_ADDRESS(ResourceReader4D04)},
      {kBatchSourceTypeId, TARN_GUEST_ADDRESS(BatchSourceCreate)}, {kCubeTextureSetType, TARN_GUEST_ADDRESS(TextureDataLoadFromStream)},
      {kShaderSetType, TARN_GUEST_ADDRESS(ShaderSetLoadFromStream)}, {kMeshResourceType, TARN_GUEST_ADDRESS(MeshResourceLoadFromStream)},
      {kRegisteredResourceType, TARN_GUEST_ADDRESS(RegisteredResourceLoad)},
  };
  for (const ReaderRow& row : rows) {
    // The registry is looked up for every row. When it is missing, each type is logged by itself
    // and the set-up after the loop still runs.
    const uint32_t registry = *core::g_resource_registry;
    if (registry == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "RenderReadersRegister: no resource registry for the reader of {:#06x}",
                      row.type);
      continue;
    }
    // The handler table is embedded in the registry, so its guest address is the registry's plus
    // the field offset.
    core::ResourceHandlerRegister(registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers)), row.type,
                                  row.reader);
  }
  // The interface start-up runs once: a second registration keeps the owner it made.
  if (*g_element_owner == 0) InterfaceOwnerStartup();
  EffectRecordPoolCreate(0);
  // The scale comes from the device's largest point size. Without a device record g_scaled_display
  // keeps the value it had.
  if (const uint32_t record = *g_device_record_pointer; record != 0) {
    *g_scaled_display = float(GuestRef<DeviceRecord>(record).max_point_size) * kScaledDisplayFactor;
  }
  PlaceholderTextureGet();
  DefaultMaterialSetEnsure();
}

// Only makes room for one entry of sizeof(PanelRectRecord) bytes and returns its address; the
// caller fills it in. A failed append is logged and still returned as 0, so the caller has to test
// the result before writing.
uint32_t ShortArrayPush192(uint32_t array) {
  const uint32_t entry = core::ShortArrayAppend(array, sizeof(PanelRectRecord));
  if (entry == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ShortArrayPush192: the list at {:#010x} cannot take another entry ({} held)",
                    array, uint32_t(GuestRef<core::ShortArray>(array).count));
  }
  return entry;
}

}  // namespace tarn::render
