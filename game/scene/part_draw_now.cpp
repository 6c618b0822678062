/*
 * Walks the elements of a mesh part and either draws each on the spot or appends it to a draw
 * list; a second entry point draws one given element inside the state-96 bracket. Both copy the
 * caller's key to a guest stack frame, fit the copy to the mesh and pass its address on in an
 * ElementDrawCall. A drawn element gets its transforms bound, then runs through its render
 * object's passes, with a vertex declaration and a primitive draw after each pass that reports
 * ready. The node index comes from the renderer's cur_node bytes, so it must be set before either
 * call.
 */
#include "game/scene/part_draw_now.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/flags_test.h"
#include "game/render/batches/material_pass.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kSpecialState = 96;
constexpr uint32_t kSpecialQueryState = 340;
constexpr uint32_t kMarkKinds = 3;
// What a per-light view sets after a pass drawn through the batch code.
constexpr uint32_t kBlendEnableState = 60;
constexpr uint32_t kBlendSrcState = 72;
constexpr uint32_t kBlendDestState = 76;

struct ElementDrawCall {
  uint32_t renderer;
  uint32_t mesh;
  uint32_t entry;
  uint32_t key;  // the local copy
  uint32_t device;
  uint32_t record;  // the device record
};

// A null device record counts as mode word 0, so the brackets then leave state 340 alone.
bool ModeWord(uint32_t record) { return record != 0 && GuestRef<render::DeviceRecord>(record).mode_word != 0; }

// A primitive type that ElementDraw refuses is logged and skipped; the remaining passes and
// elements still go on.
void IssueDraw(const ElementDrawCall& c, const SubMesh& s) {
  if (ElementDraw(c.device, c.mesh, s, s.first_index, s.primitive_count)) return;
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "PartDrawNow: primitive type {} of mesh {:#010x} is not drawn",
                           s.primitive_type, c.mesh);
}

// Each pass of the render object, and the element's draw after every pass that allows it.
void ElementPasses(const ElementDrawCall& c, uint32_t render_object, const SubMesh& s, bool after_batch_states) {
  SceneRenderer& r = GuestRef<SceneRenderer>(c.renderer);
  const uint32_t passes = GuestRef<render::MaterialSet>(render_object).record_count;
  for (uint32_t p = 0; p < passes; ++p) {
    uint8_t ready = 0;
    // A render object without a resource has its own pass record set up directly; one with a
    // resource goes through the batch code. Either way the answer decides whether this pass draws.
    if (render::RenderObjectResourceOrDefault(render_object) == 0) {
      ready = uint8_t(render::MaterialPassSetupOn(c.device, render::MaterialSetRecord(render_object, p), c.entry, c.key,
                                                  r.object_param));
      // Set after the pass setup, so in a per-light view these values replace whatever blend state
      // the setup left. They are set even when the pass turns out not to be ready.
      if (after_batch_states && WordMaskTest(c.renderer, kPerLightView) == 1) {
        render::DeviceStateSet(c.device, kBlendEnableState, 1);
        render::DeviceStateToggle408(c.record, 1);
        render::DeviceStateSet(c.device, kBlendSrcState, 1);
        render::DeviceStateSet(c.device, kBlendDestState, 1);
      }
    } else {
      const DrawKey& k = GuestRef<DrawKey>(c.key);
      ready = render::DrawObjectBatches(render_object, uint8_t(p), c.entry, c.key,
                                        c.renderer + uint32_t(offsetof(SceneRenderer, view_matrix)), k.zero_byte,
                                        r.object_param, 0);
    }
    // Skips this pass only; a later pass of the same object can still draw.
    if (ready == 0) continue;
    BindMeshVertexDecl(c.device, c.mesh, c.entry, c.key);
    IssueDraw(c, s);
  }
}

// Must be paired with SpecialBracketClose, which pops what is saved for state 96. State 340 is not
// saved: the close sets it to 0 whatever it was before.
void SpecialBracketOpen(const ElementDrawCall& c) {
  render::CallStateTableEntry(c.record, kSpecialState);
  if (ModeWord(c.record)) render::DeviceStateSet(c.device, kSpecialQueryState, 1);
}
void SpecialBracketClose(const ElementDrawCall& c) {
  render::RenderStateSavePop(c.record, kSpecialState);
  if (ModeWord(c.record)) render::DeviceStateSet(c.device, kSpecialQueryState, 0);
}

// The render object of the element: the part's at its slot, else the default one.
uint32_t ElementRenderObject(uint32_t part, const SubMesh& s) {
  // A slot past the part's count, a part without a table and a null table entry all fall through
  // to the default set. With element_count 3, slot 2 reads the word at elements + 8 and slot 3
  // takes the default. The result is 0 when the default is 0 too.
  const MeshPart& p = GuestRef<MeshPart>(part);
  if (s.object_slot < p.element_count && p.elements != 0) {
    if (const uint32_t m = GuestRef<orvix::be<uint32_t>>(p.elements + 4u * s.object_slot)) return m;
  }
  return *render::g_default_material_set;
}

// The first match wins: option A of record 0, option B of record 0, the entry's flag, then the
// renderer's default bucket. An object with both option bits therefore goes to the option A list,
// and one without records is decided by the entry alone.
uint32_t QueueList(const SceneRenderer& r, uint32_t entry, uint32_t render_object) {
  const render::MaterialSet& m = GuestRef<render::MaterialSet>(render_object);
  const uint32_t options =
      m.record_count != 0 ? uint32_t(GuestRef<render::MaterialRecord>(render::MaterialSetRecord(render_object, 0)).options) : 0u;
  if ((options & DrawListOptions::kDrawListA) != 0) return kDrawListOptionA;
  if ((options & DrawListOptions::kDrawListB) != 0) return kDrawListPrePass;
  if (natives::FlagsTestAt0(entry, kDrawListEntryFlag) != 0) return kDrawListEntry;
  return r.default_bucket;
}

void MarkElement(uint32_t renderer, uint32_t entry, uint32_t render_object, const SubMesh& s) {
  const uint8_t kind = GuestRef<SceneEntry>(entry).byte95;
  if (kind == 0) return;
  // An element the list does not take is not counted either, so the counters keep to what was
  // appended.
  if (!MarkedListAppend(renderer, entry, render_object, s.first_index, s.primitive_count)) return;
  if (kind > kMarkKinds) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "PartDrawNow: entry {:#010x} has mark kind {}; no counter counts it",
                             entry, kind);
    return;
  }
  render::SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // Kinds start at 1 and counters at 0: kind 1 raises counter 0 and kind 3 raises counter 2.
  r.mark_counters[kind - 1] = r.mark_counters[kind - 1] + 1;
}

ElementDrawCall Call(uint32_t renderer, uint32_t mesh, uint32_t entry, uint32_t key) {
  const uint32_t record = *render::g_device_record_pointer;
  return {.renderer = renderer,
          .mesh = mesh,
          .entry = entry,
          .key = key,
          .device = record != 0 ? uint32_t(GuestRef<render::DeviceRecord>(record).device) : 0u,
          .record = record};
}

}  // namespace

void PartDrawNow(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t, uint32_t) {
  const uint32_t mesh = GuestRef<MeshPart>(part).resource;
  if (mesh == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const MeshResource& m = GuestRef<MeshResource>(mesh);

  bridge::GuestStackFrame frame;
  auto local = frame.Local<DrawKey>();
  // Only the address of the key copy is stored here; the copy is filled below, before anything
  // reads it through c.key.
  const ElementDrawCall c = Call(renderer, mesh, entry, local.address());
  MeshBuffersBind(c.device, mesh);
  *local = GuestRef<DrawKey>(key);
  // The mesh bit is replaced, not just added, so a bit the caller's key carries from another mesh
  // cannot survive into this draw.
  local->flag_word = (uint32_t(local->flag_word) & ~DrawKeyWordB::kMeshFlag) |
                     ((m.flags & MeshResourceFlags::kQuantised) != 0 ? DrawKeyWordB::kMeshFlag : 0u);
  if ((m.flags & MeshResourceFlags::kLayoutAlternate) == 0) local->state_word = local->state_word | DrawKeyWordA::kEntryDeclaration;

  const bool per_node = (GuestRef<MeshPart>(part).part_flags & kPerNodeConstants) != 0;
  // The constants of the current node hold for the whole loop and are put back after it with
  // kNoPart, so the loop must not return early.
  if (per_node) ObjectVertexConstantsSet(renderer, entry, r.cur_node[kCurNodeNode]);

  const DrawKey& caller = GuestRef<DrawKey>(key);
  const bool forced = (caller.flag_byte & DrawKeyFlags::kImmediate) != 0 ||
                      (uint32_t(caller.state_word) & render::DrawKeyBits::kALightsPerPixel) != 0;
  for (uint32_t e = 0; e < m.sub_mesh_count; ++e) {
    r.cur_node[kCurNodeElement] = uint8_t(e);
    const SubMesh& s = GuestRef<SubMesh>(SubMeshAddress(mesh, e));
    if (s.primitive_count == 0) continue;
    const uint32_t ro = ElementRenderObject(part, s);
    if (ro == 0) continue;  // neither the part's nor a default one
    // Marking comes before the choice between queue and draw, so that it covers both.
    MarkElement(renderer, entry, ro, s);
    const uint8_t flags = GuestRef<render::MaterialSet>(ro).flags_byte;
    const bool special = (flags & ElementMaterialFlags::kSpecial) != 0;
    // Special takes precedence over blended: an element with both flags is drawn here in its
    // bracket. A blended one is queued only when the caller's key does not force immediate
    // drawing.
    if (!special && (flags & ElementMaterialFlags::kBlended) != 0 && !forced) {
      DrawListAppend(renderer, QueueList(r, entry, ro), entry, ro, local.address(), s.first_index, s.primitive_count,
                     r.cur_opacity);
      continue;
    }
    if (special) SpecialBracketOpen(c);
    NodeTransformBind(c.device, entry, SubMeshAddress(mesh, e), r.cur_node[kCurNodeNode], c.key);
    ElementPasses(c, ro, s, /*after_batch_states=*/true);
    if (special) SpecialBracketClose(c);
  }
  if (per_node) ObjectVertexConstantsSet(renderer, entry, kNoPart);
}

// Neither marks nor queues the element. mesh, render_object and element are used without a test
// for 0, so the caller must supply all three.
void SpecialPartDraw(uint32_t renderer, uint32_t entry, uint32_t mesh, uint32_t render_object, uint32_t element,
                     uint32_t key, uint32_t, uint32_t) {
  bridge::GuestStackFrame frame;
  auto local = frame.Local<DrawKey>();
  const ElementDrawCall c = Call(renderer, mesh, entry, local.address());
  SpecialBracketOpen(c);
  *local = GuestRef<DrawKey>(key);
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  local->flag_word = (uint32_t(local->flag_word) & ~DrawKeyWordB::kMeshFlag) |
                     ((m.flags & MeshResourceFlags::kQuantised) != 0 ? DrawKeyWordB::kMeshFlag : 0u);
  // Stricter than PartDrawNow: a key with kNoLight does not gain the entry declaration here, and
  // the node's own stream is then not bound either.
  if ((m.flags & MeshResourceFlags::kLayoutAlternate) == 0 && (local->state_word & GatherKeyA::kNoLight) == 0) {
    local->state_word = local->state_word | DrawKeyWordA::kEntryDeclaration;
    if (natives::FlagsTestAt0(entry, SceneEntryFlags::kNodeStreams) != 0 &&
        (local->flag_word & DrawKeyWordB::kFullDeclaration) == 0) {
      NodeStreamBind(c.device, entry, GuestRef<SceneRenderer>(renderer).cur_node[kCurNodeNode]);
    }
  }
  NodeTransformBind(c.device, entry, element, GuestRef<SceneRenderer>(renderer).cur_node[kCurNodeNode], c.key);
  MeshBuffersBind(c.device, mesh);
  // With false, a per-light view does not override the blend states of these passes.
  ElementPasses(c, render_object, GuestRef<SubMesh>(element), /*after_batch_states=*/false);
  SpecialBracketClose(c);
}

}  // namespace tarn::scene
