#include "game/render/object_light_links.h"

#include "game/core/guest_ref.h"
#include "game/render/loaded_record.h"
#include "game/render/render_object.h"

namespace tarn::render {

using core::GuestRef;

bool LightCountFieldOf(uint8_t kind, LightCountField* field) {
  switch (kind) {
    case 1: *field = {5, 0x7}; return true;
    case 2: *field = {2, 0x7}; return true;
    case 3: *field = {8, 0x3}; return true;
    default: return false;
  }
}

void ObjectDetach(uint32_t object, uint32_t light) {
  if (object == 0 || light == 0) return;
  const uint8_t kind = GuestRef<LoadedRecordHead>(light).type;
  if (kind == kUnlinkedLightKind) return;
  RenderObject& o = GuestRef<RenderObject>(object);
  const uint32_t links = o.lights;
  const uint32_t count = links != 0 ? o.light_count : 0;
  uint32_t i = 0;
  while (i < count && GuestRef<LightLink>(links + i * sizeof(LightLink)).light != light) ++i;
  if (i == count) return;
  if (LightCountField f; LightCountFieldOf(kind, &f)) {
    const uint32_t bits = o.light_bits;
    const uint32_t n = ((bits >> f.shift) - 1) & f.mask;
    o.light_bits = (bits & ~(f.mask << f.shift)) | (n << f.shift);
  }
  for (; i + 1 < count; ++i) {
    GuestRef<LightLink>(links + i * sizeof(LightLink)) = GuestRef<LightLink>(links + (i + 1) * sizeof(LightLink));
  }
  o.light_count = uint8_t(count - 1);
}

}  // namespace tarn::render
