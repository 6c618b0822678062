#include "game/natives/element_table_natives.h"

#include <algorithm>
#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/scene/format_size.h"
#include "game/script/field_table.h"

namespace tarn::natives {
namespace {

using orvix::be;

// The title's header templates of the two elements.
inline constexpr bridge::GuestGlobal<scene::ParamElement> kTableHeaderTemplate{0x82605B50};
inline constexpr bridge::GuestGlobal<scene::ParamElement> kRowHeaderTemplate{0x82605B4C};

using Table = std::array<be<float>, 16>;
using Row = std::array<be<float>, 8>;

// Writes values into the element of id in the list (an existing vector element's data in place),
// or adds it from the template with its register; an element of curves is converted by the build.
template <typename Values>
void StoreElement(uint32_t part, uint32_t list, uint8_t id, const Values& values, const scene::ParamElement& header_template,
                  uint8_t reg) {
  const uint32_t element =
      list == render::kVertexParamList ? render::FindElementAt20(part, id) : render::FindElementAt24(part, id);
  if (element != 0 && !scene::ElementHasCurves(core::GuestRef<scene::ParamElement>(element))) {
    // A loaded element may hold fewer vectors than the table: only what it holds is written.
    const uint32_t words = std::min<uint32_t>(scene::FormatSizeLookup(element), sizeof(Values)) / 4;
    for (uint32_t w = 0; w < words; ++w) core::GuestRef<be<float>>(render::ParamElementPayload(element) + 4 * w) = values[w];
    return;
  }
  bridge::GuestStackFrame frame;
  auto header = frame.Local<scene::ParamElement>();
  auto source = frame.Local<Values>();
  *header = header_template;
  header->reg = reg;
  *source = values;
  render::ElementListBuild(part, list, header.address(), source.address());
}

}  // namespace

void NativeSetObjectElementTables(uint32_t object, uint32_t a, uint32_t b) {
  // Only an engine object has the part at +68: any other record's words there would be taken for
  // element lists.
  if (script::ObjectKindOf(object) != script::ObjectKind::kEngineObject) {
    RefuseScriptAddress("NativeSetObjectElementTables", object);
    return;
  }
  if (!GuestWritable(object, render::kEngineObjectParamBlock + sizeof(render::MaterialRecord))) return;
  if (!GuestReadable(a, sizeof(Table)) || !GuestReadable(b, sizeof(Row))) return;
  const uint32_t part = object + render::kEngineObjectParamBlock;
  const Table& at = core::GuestRef<Table>(a);
  const Row& bt = core::GuestRef<Row>(b);
  const float sa = kOne / float(at[14]), sb = kOne / float(at[15]), sc = kOne / float(bt[7]);
  Table t8;
  for (int k = 0; k < 7; ++k) {
    t8[2 * k] = float(at[2 * k]) * sa;
    t8[2 * k + 1] = float(at[2 * k + 1]) * sb;
  }
  t8[14] = at[14];
  t8[15] = at[15];
  Row t7;
  for (int k = 0; k < 7; ++k) t7[k] = float(bt[k]) * sc;
  t7[7] = bt[7];
  StoreElement(part, render::kVertexParamList, kScaledTableId, t8, *kTableHeaderTemplate, kScaledTableRegister);
  StoreElement(part, render::kPixelParamList, kScaledRowId, t7, *kRowHeaderTemplate, kScaledRowRegister);
  render::MaterialRecord& r = core::GuestRef<render::MaterialRecord>(part);
  r.word16 = 0;
  r.options = kScaledTableOptions;
}
TARN_GUEST_FUNCTION(NativeSetObjectElementTables, 820FDDE0);

}  // namespace tarn::natives
