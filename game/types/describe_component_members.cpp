// The describe members that take component lists from the context's occupancy table: pair lines
// into section 3 and the combined components into section 7.
#include "bridge/guest_function.h"
#include "game/types/describe_frame.h"
#include "game/types/describe_members.h"

namespace tarn::types {
namespace {

using render::AllocateInterpolatorComponents;
using render::EmitInterpolatorWrites;
using render::FormatInterpolatorRead;

// 0x1B4 is byte 436, the first added word of the class, so this ComponentList lies inside the
// object itself, not in the context.
constexpr uint32_t kOwnList = 0x1B4;
constexpr uint32_t kOwnComponents = 3;
constexpr uint32_t kContextComponents = 3;
constexpr uint32_t kFirstPairSlot = 8;
constexpr uint32_t kLoopCount = 2;
constexpr DescribeText kTypeNames[4] = {kTextTypeName1, kTextTypeName2, kTextTypeName3, kTextTypeName4};

// A list that already holds components is left as it is, even if its count differs from n, so a
// repeated describe reuses the allocation instead of taking more from the context's occupancy
// table.
void FillWhenEmpty(uint32_t list, uint32_t context, uint32_t n) {
  if (core::GuestRef<ComponentList>(list).count == 0) AllocateInterpolatorComponents(list, render::OccupancyAddress(context), n);
}

// Components of the mask byte: 0x1 or 0x2 one, both two, 0x4 or 0x8 four.
uint32_t MaskComponents(uint8_t m) {
  uint32_t n = 0;
  // The two low bits add up, while 0x4 or 0x8 replaces the sum: 0x3 gives 1 + 1 = 2, and 0x5 gives
  // 4. The result is 0, 1, 2 or 4, never 3, and bits above 0x8 count for nothing.
  if (m & 0x1) n = 1;
  if (m & 0x2) n += 1;
  if (m & 0x4) n = 4;
  if (m & 0x8) n = 4;
  return n;
}

// The object's own list: its value line (in the pixel body, where its input's value is known),
// the vertex's pair lines under the prefix printed from the object's name, then the read.
template <DescribeText value_id>
GuestText OwnListLines(const DescribeFrame& f, uint32_t o) {
  const GuestText t0 = Value4(o, 0, kConstantA, kConstantA, kConstantA, kConstantA);
  AppendText<value_id>(f.section(7), Name(o), t0);
  // The prefix gets a pool text of its own because EmitInterpolatorWrites takes it as an address.
  const uint32_t e = ScratchBufferNext(*g_scratch_text_pool_pointer);
  PrintText<kTextComponentPrefix>(e, kScratchTextSize, Name(o));
  EmitInterpolatorWrites(o + kOwnList, f.section(3), e);
  return {FormatInterpolatorRead(o + kOwnList)};
}

// The slot-pair members describe only when the mode and the context let them.
bool SlotPairBypassed(const DescribeFrame& f, uint32_t o, bool bypass_mode) {
  // Describing needs both bypass_mode false and the context's skip bit clear. Either one alone
  // leads to the bypass line, which still goes to section 7 under the object's name.
  if (!bypass_mode && (f.context().second_state & render::kSecondStateSkipSlotPairs) == 0) return false;
  AppendText<kTextSlotPairBypass>(f.section(7), Name(o));
  return true;
}

}  // namespace

uint32_t DescribeContextComponents(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const uint32_t list = render::ListAddress(c, render::kListContext);
  // The list belongs to the context, so the first object to find it empty asks for three
  // components and later ones in the same context reuse them.
  FillWhenEmpty(list, c, kContextComponents);
  EmitInterpolatorWrites(list, f.section(3), DescribeTextAddress(kTextContextPrefix));
  AppendText<kTextContextComponents>(f.section(7), Name(o), GuestText{FormatInterpolatorRead(list)});
  return 1;
}
TARN_GUEST_FUNCTION(DescribeContextComponents);

uint32_t DescribeOwnComponents(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  FillWhenEmpty(o + kOwnList, c, kOwnComponents);
  // OwnListLines appends the value line to section 7 itself, so the line below, which carries the
  // read, comes after it.
  const GuestText read = OwnListLines<kTextOwnComponentsValue>(f, o);
  AppendText<kTextOwnComponents>(f.section(7), Name(o), read);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeOwnComponents);

uint32_t DescribeMaskedComponents(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const uint32_t n = MaskComponents(core::GuestRef<MaskedComponentsNode>(o).use_mark);
  // Leaving here also keeps n - 1 from wrapping where it indexes kTypeNames below.
  if (n == 0) {
    // Its output is still read: without components it is zero.
    AppendText<kTextSlotFallback>(f.section(7), Name(o));
    return 1;
  }
  FillWhenEmpty(o + kOwnList, c, n);
  const GuestText read = OwnListLines<kTextMaskedValue>(f, o);
  // n is 1, 2 or 4 here, so the index is 0, 1 or 3.
  AppendText<kTextMaskedComponents>(f.section(7), GuestText{DescribeTextAddress(kTypeNames[n - 1])}, Name(o), read);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeMaskedComponents);

uint32_t DescribeSlotPairA(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  // ok() has to be tested first, because SlotPairBypassed uses the context, which may be null in a
  // failed frame. Any non-zero mode bypasses this member, while DescribeSlotPairB gives way only
  // to mode 1, so under mode 2 only that one can describe.
  if (!f.ok() || SlotPairBypassed(f, o, *render::g_describe_mode_word != 0)) return 1;
  DeclareSlot(f, kFirstPairSlot);
  DeclareSlot(f, kFirstPairSlot + 1);
  render::EmitPassedValueB(o, c);
  ShaderGenContext& x = f.context();
  // One bit serves both slot-pair members, so a context gets a single section-5 declaration from
  // them, that of whichever describes first.
  if ((x.state_flags_b & render::kStateSlotPairDeclared) == 0) {
    x.state_flags_b |= render::kStateSlotPairDeclared;
    AppendText<kTextSlotPairDeclA>(f.section(5));
  }
  const GuestText t0 = Value3(o, 0, kConstantA, kConstantA, kConstantB);
  const GuestText t2 = Value1(o, 2, kConstantB);
  const GuestText l4{FormatInterpolatorRead(render::ListAddress(c, render::kListPassedB))};
  const GuestText n = Name(o);
  AppendText<kTextSlotPairA>(f.section(7), n, l4, n, n, n, n, n, n, n, n, n, n, t2, n, t0, n, n, n, n, n, n, n, n, n, n,
                             n, n, n);
  // Each pass writes the text for one slot of the pair: i = 1 prints the number 2, the letter y
  // and slot 9.
  for (uint32_t i = 0; i < kLoopCount; ++i) {
    const GuestText t1 = Value1(o, 1, kConstantA);
    AppendText<kTextSlotPairLoopA>(f.section(7), i + 1, n, i, Letter(i), n, n, i, n, i + kFirstPairSlot, n, n, n, t1, n,
                                   n);
  }
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotPairA);

uint32_t DescribeSlotPairB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || SlotPairBypassed(f, o, *render::g_describe_mode_word == 1)) return 1;
  DeclareSlot(f, kFirstPairSlot);
  DeclareSlot(f, kFirstPairSlot + 1);
  ShaderGenContext& x = f.context();
  if ((x.state_flags_b & render::kStateSlotPairDeclared) == 0) {
    x.state_flags_b |= render::kStateSlotPairDeclared;
    AppendText<kTextSlotPairDeclB>(f.section(5));
  }
  const GuestText t0 = Value3(o, 0, kConstantA, kConstantA, kConstantB);
  const GuestText n = Name(o);
  AppendText<kTextSlotPairB>(f.section(7), n, n, t0, n, n, n, n, n, n, n, n, n);
  // Unlike the loop in DescribeSlotPairA, this one emits the passed value and reads its list again
  // on each pass, with the emit ahead of the read.
  for (uint32_t i = 0; i < kLoopCount; ++i) {
    render::EmitPassedValueB(o, c);
    const GuestText t1 = Value1(o, 1, kConstantE);
    const GuestText l4{FormatInterpolatorRead(render::ListAddress(c, render::kListPassedB))};
    AppendText<kTextSlotPairLoopB>(f.section(7), i + 1, n, i, n, i, i, l4, n, i, n, i, n, i, n, i, n, i, n, i, n, i,
                                   Letter(i), n, i, n, i, n, i, n, n, i, t1, n, n, i, n, i + kFirstPairSlot, n, i);
  }
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotPairB);

}  // namespace tarn::types
