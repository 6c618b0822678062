#include "game/physics/object_create.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "game/app/world.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/ref_counted16.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/child_table_sync.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_clone.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/physics/text_meshes.h"
#include "game/physics/transform_reset.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::physics {

namespace {

using objects::GameObject;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

// What an object made from a description is: placed with a full transform, shown through a render
// object, with a bounds box.
constexpr uint32_t kDescribedObjectBits = Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kBoundsBox;
// The state bits that a description's object starts without.
constexpr uint16_t kDescribedStateCleared = State::kCreated | State::kDormant | State::kHidden;

GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

// What a text object shows and how: the 16-bit text, the font id, the build context's flag word,
// character scale and style, and the box (0: measured).
struct TextDescription {
  uint32_t text;
  int32_t font_id;
  uint32_t flags;
  float scale;
  float width;
  float height;
  uint8_t style;
  uint32_t style_values;  // TextStyleValues, read only for a non-zero style
  bool wrapped;           // laid out by the wrapped builder
};

// The two style values a caller points to: the reference vertical scale of the styles that shift
// glyphs, and the scale a ramp ends at.
struct TextStyleValues {
  orvix::be<float> reference;
  orvix::be<float> second;
};
static_assert(offsetof(TextStyleValues, second) == 4 && sizeof(TextStyleValues) == 8);

const TextStyleValues* ReadableStyleValues(uint32_t values) {
  if (values == 0) return nullptr;
  const TextStyleValues* v = core::GuestRecordOrNull<TextStyleValues>(values);
  if (v == nullptr) {
    ORVIX_LOG_WARN(core::CoreLog(), "text style values at {:08X} are not readable: no style", values);
    return nullptr;
  }
  return v;
}

// The font, flags, scale and style of the text into the build context; false when no font is
// current after the selection (the text then shows nothing). The text's font id is a key of the
// current world's font table, which the activation made the state's style.
bool TextContextSetUp(uint32_t state, const TextDescription& d) {
  render::TextMeshSelectFont(state, d.font_id);
  const bool font = core::GuestRef<render::TextMeshState>(state).font != 0;
  if (!font) ORVIX_LOG_WARN(core::CoreLog(), "font key {} selects no font: the text shows nothing", d.font_id);
  render::TextMeshState& s = core::GuestRef<render::TextMeshState>(state);
  s.advance_mode = d.flags;
  s.spacing = d.scale;
  const TextStyleValues* values = d.style != 0 ? ReadableStyleValues(d.style_values) : nullptr;
  s.ramp_mode = values != nullptr ? d.style : render::TextRampMode::kNone;
  s.ramp_start = values != nullptr ? float(values->reference) : 0.0f;
  s.ramp_end = values != nullptr ? float(values->second) : 0.0f;
  return font;
}

// A new text set for the description: laid out by its builder, or empty without a font.
uint32_t TextSetBuild(uint32_t state, bool font, std::u16string_view text, const TextDescription& d) {
  if (font) {
    return d.wrapped ? WrappedTextMeshBuild(state, text, d.width, d.height)
                     : render::TextMeshBuild(state, text, d.width, d.height);
  }
  uint32_t mesh = 0;
  const uint32_t set = render::TextMeshSetCreate(&mesh);
  if (set != 0) render::TextMeshFillEmpty(mesh, d.width, d.height);
  return set;
}

void TextSetRebuild(uint32_t state, bool font, uint32_t mesh, std::u16string_view text, const TextDescription& d) {
  if (!font) {
    render::TextMeshFillEmpty(mesh, d.width, d.height);
  } else if (d.wrapped) {
    WrappedTextMeshRebuild(state, mesh, text, d.width, d.height);
  } else {
    render::TextMeshFill(state, mesh, text, d.width, d.height);
  }
}

// The object's render object, made for it when its type word names one it does not have yet;
// 0 without the type bit or room in the heap.
uint32_t RenderObjectFor(uint32_t object) {
  GameObject& o = Object(object);
  if (!(o.type & Bits::kRenderObject)) return 0;
  if (o.render != 0) return o.render;
  const uint32_t render = NewZeroed(uint32_t(sizeof(render::RenderObject)));
  if (render == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its render object", object);
    return 0;
  }
  render::RenderObject& r = core::GuestRef<render::RenderObject>(render);
  r.transform = o.transform;
  r.bounds = o.bounds;
  if (!(o.type & Bits::kFullTransform)) r.flags = r.flags | render::RenderObjectFlags::kPositionOnly;
  o.render = render;
  return render;
}

// The text mesh of a set that the object alone shows, or 0: another mesh (or one that other sets
// share) is not laid out over.
uint32_t OwnTextMesh(uint32_t set) {
  if (set == 0) return 0;
  const render::MeshSet& s = core::GuestRef<render::MeshSet>(set);
  if (s.part_count == 0 || s.ref_count > 1) return 0;
  const uint32_t mesh = core::GuestRef<render::MeshPart>(render::MeshPartAddress(set, 0)).resource;
  if (mesh == 0) return 0;
  const scene::MeshResource& m = core::GuestRef<scene::MeshResource>(mesh);
  const bool text = (m.flags & render::kTextMeshFlag) != 0 && m.sub_mesh_count != 0 && m.ref_count <= 1;
  return text ? mesh : 0u;
}

// Gives the render object a mesh set showing the text: laid out again into the set it holds, or a
// new one that replaces it.
void ShowText(uint32_t object, uint32_t render, const TextDescription& d) {
  const uint32_t state = *render::g_text_mesh_state;
  if (state == 0) ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no text mesh state for its text", object);
  const bool font = state != 0 && TextContextSetUp(state, d);
  const std::u16string text = TextRead16(d.text);
  render::RenderObject& r = core::GuestRef<render::RenderObject>(render);
  const uint32_t old = r.mesh_set;
  if (const uint32_t mesh = OwnTextMesh(old); mesh != 0) {
    render::TextMeshPartClearElement(render::MeshPartAddress(old, 0));
    TextSetRebuild(state, font, mesh, text, d);
    return;
  }
  const uint32_t set = TextSetBuild(state, font, text, d);
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its text mesh", object);
    return;
  }
  core::GuestRef<render::MeshSet>(set).ref_count = 1;
  r.mesh_set = set;
  if (old != 0) render::MeshSetRelease(old);
}

void CreateFromDesc(uint32_t result, const TextDescription& source) {
  const uint32_t object = objects::AllocObjectRecord();
  core::GuestRef<orvix::be<uint32_t>>(result) = object;
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room for an object made from a description");
    return;
  }
  objects::SetObjectFlags(object, (Object(object).state & ~kDescribedStateCleared) | State::kCreated);
  objects::GameObjectApplyTypeWord(object, Object(object).type | kDescribedObjectBits);
  Object(object).flags8 = uint8_t(Object(object).flags8 & ~objects::ObjectFlagBits::kBoundsEligible);
  // The text stands at its object's origin, whatever the new transform part holds.
  ObjectTransformReset(object);
  if (const uint32_t render = RenderObjectFor(object); render != 0) {
    ShowText(object, render, source);
    render::RenderObject& r = core::GuestRef<render::RenderObject>(render);
    r.flags2 = uint16_t(r.flags2 | render::RenderObjectFlags2::kFromDescription);
  }
  math::ObjectMarkAndUpdate(object);
  if (const uint32_t world = *app::kCurrentWorld; world != 0) {
    app::WorldInsertObject(world, object);
  } else {
    Object(object).count = uint16_t(Object(object).count + 1);
  }
}

void RebindFromDesc(uint32_t object, const TextDescription& source) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return;
  ShowText(object, o.render, source);
  math::ObjectMarkAndUpdate(object);
}

}  // namespace

void TextObjectCreateA(uint32_t result, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                       float height, uint8_t style, uint32_t style_values) {
  CreateFromDesc(result, {text, font_id, flags, scale, width, height, style, style_values, false});
}

void TextObjectCreateB(uint32_t result, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                       float height, uint8_t style, uint32_t style_values) {
  CreateFromDesc(result, {text, font_id, flags, scale, width, height, style, style_values, true});
}

void TextObjectSetTextA(uint32_t object, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                        float height, uint8_t style, uint32_t style_values) {
  RebindFromDesc(object, {text, font_id, flags, scale, width, height, style, style_values, false});
}

void TextObjectSetTextB(uint32_t object, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                        float height, uint8_t style, uint32_t style_values) {
  RebindFromDesc(object, {text, font_id, flags, scale, width, height, style, style_values, true});
}

}  // namespace tarn::physics
