// What the part draws share: one call's working record, an element's material and class, its
// value for state 56, and the alpha-tested binding with its undoing.
#pragma once

#include <cstdint>
#include <optional>

#include "game/core/guest_ref.h"

namespace tarn::scene {

inline constexpr uint32_t kIndicesPerTriangle = 3;
// MeshPart::part_flags bits that draw the part with its node's own object constants.
inline constexpr uint32_t kPerNodeConstants = 0xC0;

enum class ElementClass : uint8_t { kPlain, kAlphaTested, kResource, kBlended };

struct PartDraw {
  uint32_t renderer;
  uint32_t part;
  uint32_t mesh;
  uint32_t entry;
  uint32_t caller_key;  // the caller's DrawKey, read only
  uint32_t key;         // the call's own copy
  uint32_t mode;
  uint32_t device;
  uint32_t batch;  // the pass material's record 0, or 0 when it has none
  bool fading;
  uint8_t tracker;  // 0 while the draw holds state 48 off
};

// The start of a part draw of the mesh: key (a local DrawKey) is the caller's key with the mesh's
// kMeshFlag, the mesh's buffers and vertex declaration are bound.
PartDraw PartDrawOpen(uint32_t renderer, uint32_t part, uint32_t mesh, uint32_t entry, uint32_t caller_key, uint32_t key,
                      uint32_t mode);
// The node matrix of node, unless the entry draws without transforms or the weight record has no
// such matrix, and key word B's transform bits to match (what the declaration set gives way).
void PartNodeMatrixBind(const PartDraw& d, uint8_t node);

// The material of the element: the part's material at its slot, or the default material set for
// a slot past the part's materials; 0 when there is neither.
uint32_t ElementMaterial(const PartDraw& d, uint32_t sub_mesh);
// The same for a walk over the part's elements: the part's table and the default material read
// once, as the draws of the walk change neither.
class ElementMaterials {
 public:
  explicit ElementMaterials(const PartDraw& d);
  // Inline: the merged runs ask it once an element.
  uint32_t Of(uint8_t object_slot) const {
    if (object_slot < count_) {
      const uint32_t m = table_ != nullptr ? uint32_t(table_[object_slot])
                                           : uint32_t(core::GuestRef<orvix::be<uint32_t>>(elements_ + 4u * object_slot));
      if (m != 0) return m;
    }
    return default_;
  }

 private:
  uint32_t elements_ = 0;  // the part's materials, 0 for none
  uint32_t count_ = 0;
  const orvix::be<uint32_t>* table_ = nullptr;  // the materials in host memory, when in one span
  uint32_t default_ = 0;
};
ElementClass ElementClassify(const PartDraw& d, uint32_t material);
// The first render-state binding of the material's record 0, when it has one.
struct StateBinding {
  uint32_t state;
  uint32_t value;
};
std::optional<StateBinding> FirstBinding(uint32_t material);

// The batch code's answer for the pass material under the call's key.
uint8_t PartDrawBatch(const PartDraw& d);
// Binds what an alpha-tested element needs: key word B without kTargetMode, states 96, 340 (with
// the device record's mode word) and 100, the alpha reference, the batch mode, the material's
// sampler-0 stage. AlphaUnbind undoes it, taking kTargetMode back from the caller's key.
void AlphaBind(PartDraw& d, uint32_t material);
void AlphaUnbind(PartDraw& d);
// State 48 to value, tracked.
void DepthWrites(PartDraw& d, uint8_t on);

inline constexpr uint32_t kMatrixBytes = 64;
// The console buffer of a GpuBufferRecord, 0 for no record.
uint32_t BufferObject(uint32_t record);
// Uploads the transpose's first three rows of the node matrix at matrix to the node registers.
void NodeMatrixUpload(uint32_t device, uint32_t matrix);
// Uploads, for each slot b of the palette (a SubMeshBlob), the first three rows of the entry's
// palette matrix of that slot to the skin registers of b. Slots past the palette matrices and
// palettes past the vertex registers upload nothing; so does an entry without palette matrices.
void SkinPaletteUpload(uint32_t device, uint32_t entry, uint32_t palette);

// Binds stream 1 to the node's own vertex buffer from the entry's part buffers (stride 4; a null
// slot binds nothing with stride 0). Nothing when the entry has no part buffers or the node lies
// past the array's block or the mesh set's nodes.
void NodeStreamBind(uint32_t device, uint32_t entry, uint32_t node);
// The material's first stage on sampler 0, bound to sampler 0; nothing when it has no such stage.
void Sampler0StageBind(uint32_t device, uint32_t material);
// The binding mode (bits 16 and 17) of the pass material's record 0 options.
void BatchModeSet(const PartDraw& d, uint32_t mode);
// Whether the device record asks for state 340 around alpha-tested draws.
bool State340Enabled();
// The element's skin palette, when it and the entry's palette matrices exist: key word B's
// transform bits, and slot b's matrix (its first three rows) at the skin registers of b; a slot
// past the matrices uploads nothing.
void PaletteUpload(PartDraw& d, uint32_t sub_mesh);
// The element as its primitive type draws it; a type past kPrimitiveCountTable draws nothing.
void ElementPrimitivesDraw(const PartDraw& d, uint32_t sub_mesh);
// State 56 to value, then primitives triangles from index start.
void TrianglesDraw(const PartDraw& d, uint32_t value, uint32_t start, uint32_t primitives);

// The merged-run element loop.
void DepthMergedRuns(PartDraw& d);

// The scene passes' element loops: one draw per element with its skin palette, and merged runs.
void PassElementsDraw(PartDraw& d);
void PassMergedRuns(PartDraw& d);

}  // namespace tarn::scene
