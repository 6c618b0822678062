// Input values: V (four components, defaults 0, 0, 0, 1), V1 (one, default 1) and V2 (two,
// defaults 0.5). Allocation records: the eight describer lists and the field record's list.
#include "game/render/describe/describers.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/render/device_values.h"
#include "game/types/definition_object.h"
#include "game/types/describe_frame.h"
#include "game/types/image_data.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

using types::AppendText;
using types::DescribeFrame;
using types::GuestText;
using types::Name;
using types::Name1;

// The builder's flag bit of the short forms.
constexpr uint32_t kShortForms = kSecondStateSkipSlotPairs;
// Once-flags 1 (emitter_flags): the wide node's and the full node's shared declarations.
constexpr uint8_t kOnceWide = 0x01;
// The full node sets this together with kOnceWide, so a wide node described after it adds no
// shared declarations. The reverse does not hold: kOnceWide alone does not keep the full node from
// adding its own.
constexpr uint8_t kOnceFull = 0x02;
// Once-flags 2 (state_flags_b): set by the full node; read by the link node.
constexpr uint8_t kFullNodeDescribed = 0x08;
// Tested in the same byte as kFullNodeDescribed. When it is set, the link node appends one more
// line, which reads the field record's list.
constexpr uint8_t kLinkPassed = 0x80;
// Once-flags 3 (state_flags_c): the mixed node's shared declarations.
constexpr uint8_t kOnceMixed = 0x01;
// Above this render mode the named describers write no vertex lines.
constexpr uint32_t kNamedVertexModeLimit = 12;

// The allocation records by their order in the builder.
enum DescribeList : uint32_t { kListA, kListB, kListC, kListD, kListE, kListF, kListG, kListH };
// Component counts for Allocated: lists A to E ask for three, F and H for four. Describers that
// share a list must ask for the same count, because only the first request allocates.
constexpr uint32_t kRowTriple = 3;
constexpr uint32_t kRowQuad = 4;

// The once-flag of the four named describers: the last byte of the slot-declared words.
uint8_t& NamedOnce(ShaderGenContext& c) { return c.slot_declared[kSlotCount - 1]; }
// The flag borrows the last slot's byte, so another kSlotCount or a shifted field would silently
// move it onto other state. The assert stops the build in that case.
static_assert(offsetof(ShaderGenContext, slot_declared) + kSlotCount - 1 == 0x100059);

// k is the index of the object's input. The defaults are passed component by component, so the
// order matters: only the fourth one is kConstantA.
GuestText V(uint32_t o, uint32_t k) {
  return types::Value4(o, k, types::kConstantB, types::kConstantB, types::kConstantB, types::kConstantA);
}
GuestText V1(uint32_t o, uint32_t k) { return types::Value1(o, k, types::kConstantA); }
GuestText V2(uint32_t o, uint32_t k) { return types::Value2(o, k, types::kConstantC, types::kConstantC); }

// Gives the guest address of the record, not a reference, because the allocation, read and write
// routines all take addresses.
uint32_t List(const DescribeFrame& f, uint32_t k) { return DescribeListAddress(f.context_address(), k); }
uint32_t FieldList(const DescribeFrame& f) { return ListAddress(f.context_address(), kListPassedB); }

// The record, allocated with n components when it has none yet (a filled one is shared).
uint32_t Allocated(const DescribeFrame& f, uint32_t k, uint32_t n) {
  // A non-zero count means that an earlier describer has filled the record. For example, a wide
  // node allocates A, B and C with three components each; a full node in the same context then
  // finds them filled, allocates just D and E, and reads the same A, B and C.
  if (f.context().describe_lists[k].count == 0) {
    AllocateInterpolatorComponents(List(f, k), OccupancyAddress(f.context_address()), n);
  }
  return List(f, k);
}
GuestText Read(uint32_t list) { return {FormatInterpolatorRead(list)}; }
// prefix is the address of a text, not an object: either the object's name or, in the full node, a
// fixed text.
void PairLines(const DescribeFrame& f, uint32_t list, uint32_t section, uint32_t prefix) {
  EmitInterpolatorWrites(list, f.section(section), prefix);
}

// Copies exactly size bytes over the destination without looking at its length, so the name field
// there must have room for the whole fixed array.
void CopyName(uint32_t destination, const char* text, uint32_t size) {
  orvix::console::GuestMemcpy(destination, types::TextAddress(text), size);
}
// Overwrites the object's own name in place, so it has to run before the first line that uses
// Name(o). All four named describers do this, which gives their objects one common name; the
// vertex lines that NamedShared writes just once for the first object therefore fit the later ones
// too.
void NameFixed14(uint32_t o) {
  CopyName(Name(o).address, types::Texts().fixed_name14, sizeof(types::Texts().fixed_name14));
}
// Takes an address because the target differs: the name-only node overwrites its first name, the
// full node its second. Both then go by the same text.
void NameFixed17(uint32_t address) {
  CopyName(address, types::Texts().fixed_name17, sizeof(types::Texts().fixed_name17));
}

// The limit itself still counts: mode 12 writes the vertex lines, mode 13 does not.
bool NamedVertexLines() { return uint32_t(*g_render_mode_word) <= kNamedVertexModeLimit; }

// The objects whose link-node description is under way on this thread: two holders' objects
// can link back to each other.
thread_local std::vector<uint32_t> t_linking;

// Keeps a node on t_linking for the length of a scope, whichever return ends it. Steps nest
// strictly, so pop_back removes the step's own node; copying is deleted because a copy would pop a
// second time.
class LinkStep {
 public:
  explicit LinkStep(uint32_t node) { t_linking.push_back(node); }
  ~LinkStep() { t_linking.pop_back(); }
  LinkStep(const LinkStep&) = delete;
  LinkStep& operator=(const LinkStep&) = delete;
};

// Accepts a holder of 0, so callers can pass a context word unchecked. A missing holder and a
// holder without a source both give 0.
uint32_t HolderSource(uint32_t holder) {
  return holder == 0 ? 0 : uint32_t(core::GuestRef<types::DefinitionInput>(holder).source);
}

// Describes the object behind a holder into the same context, through that object's own class
// table. Say link node A is under way, link14 holds link node B and link16 holds A: A describes B,
// B finds both B and A on t_linking and skips them, and back in A the link16 holder is skipped as
// well. Without the list this recursion would not end.
void DescribeHeld(uint32_t holder, uint32_t context) {
  const uint32_t held = HolderSource(holder);
  if (held == 0) return;
  if (std::find(t_linking.begin(), t_linking.end(), held) != t_linking.end()) {
    ORVIX_LOG_WARN(types::TypesLog(), "Types: {:#010x} is being described already; its linked description is skipped",
                   held);
    return;
  }
  types::CallSlot<uint32_t>(held, types::kSlotDescribe, context);
}

// The shared lines of a named describer, once per builder.
template <types::DescribeText kDecl0, types::DescribeText kDecl0B, types::DescribeText kDecl5,
          types::DescribeText kVertex, bool kSecondGlobal>
void NamedShared(uint32_t o, const DescribeFrame& f) {
  // One flag serves all four named describers, so the first to run in a context decides which
  // shared texts are written; the later ones add none, whatever their kind.
  if (NamedOnce(f.context()) != 0) return;
  NamedOnce(f.context()) = 1;
  AppendText<kDecl0>(f.section(0));
  // The plain named node has no second text and passes its first one twice to fill the parameter.
  // With kSecondGlobal false the repeat is never appended.
  if constexpr (kSecondGlobal) AppendText<kDecl0B>(f.section(0));
  AppendText<kDecl5>(f.section(5));
  // Only the vertex part depends on the render mode. The flag is already set here, so vertex lines
  // left out now are not added by a later object of the same context.
  if (NamedVertexLines()) {
    AppendText<kVertex>(f.section(3), Name(o));
    PairLines(f, List(f, kListG), 3, Name(o).address);
  }
}

// Shared body of alloc nodes B and C, which differ only in the section 7 line. There is no
// once-flag, since the declaration and vertex texts carry the object's name and each object needs
// its own.
template <types::DescribeText kLine>
uint32_t AllocNodeBody(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  // A frame that is not ok ends the describer before it appends anything or sets a flag. The
  // result is still 1, so the caller cannot tell this case from a full description.
  if (!f.ok()) return 1;
  // List H is also used by named nodes C and D. Whichever comes first allocates it, and the others
  // read the same components.
  const uint32_t list = Allocated(f, kListH, kRowQuad);
  AppendText<types::kTextAllocBDecl>(f.section(0), Name(o));
  AppendText<types::kTextAllocBVertex>(f.section(3), Name(o));
  PairLines(f, list, 3, Name(o).address);
  AppendText<kLine>(f.section(7), Name(o), Read(list));
  return 1;
}

// Shared body of named nodes C and D. Unlike the other two named nodes they read list H instead of
// the field record's list, so they need no EmitPassedValueB. The name is fixed first because
// NamedShared and the final line both use it.
template <types::DescribeText kDecl0, types::DescribeText kDecl0B, types::DescribeText kDecl5,
          types::DescribeText kVertex, types::DescribeText kLine>
uint32_t NamedAllocBody(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  NameFixed14(o);
  const uint32_t list = Allocated(f, kListH, kRowQuad);
  NamedShared<kDecl0, kDecl0B, kDecl5, kVertex, true>(o, f);
  AppendText<kLine>(f.section(7), Name(o), Read(list));
  return 1;
}

}  // namespace

// In the short forms the objects held by the context's two holders are described first, so what
// they append to a section stands before this node's own lines. The node's own lines lie between
// two calls of EmitPassedValueB.
uint32_t DescribeLinkNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // Must stand before the DescribeHeld calls: it puts this node on the list that they check, and
  // it stays there until the function returns.
  const LinkStep step(o);
  ShaderGenContext& x = f.context();
  const bool short_forms = (uint32_t(x.second_state) & kShortForms) != 0;
  if (short_forms) {
    DescribeHeld(x.link14_record, c);
    DescribeHeld(x.link16_record, c);
  }
  EmitPassedValueB(o, c);
  const uint32_t field1 = types::InputRecord(o, 1);
  const GuestText v1 = V1(o, 1);
  const GuestText v0 = V2(o, 0);
  // Input 1 counts only when its record has a source. Without one the other text is used, which
  // takes input 0 alone, so the default of V1 does not reach the output.
  if (field1 != 0 && HolderSource(field1) != 0) {
    AppendText<types::kTextLinkLine>(f.section(7), Name(o), v1, v0);
  } else {
    AppendText<types::kTextLinkLineB>(f.section(7), Name(o), v0);
  }
  if (const uint32_t record = x.link13_record; HolderSource(record) != 0) {
    AppendText<types::kTextLinkRecord>(f.section(7), Name(o), GuestText{FormatInputFloat1(record, types::kConstantA)});
  }
  if (short_forms) {
    for (const uint32_t holder : {uint32_t(x.link14_record), uint32_t(x.link16_record)}) {
      // Only a missing holder is skipped. A holder that exists but has no source still gets its
      // line, unlike link13_record above, which needs a source.
      if (holder == 0) continue;
      AppendText<types::kTextLinkHolder>(f.section(7), Name(o),
                                         GuestText{FormatInputFloat1(holder, types::kConstantA)});
    }
  }
  if (x.state_flags_b & kLinkPassed) AppendText<types::kTextLinkPassed>(f.section(7), Name(o), Read(FieldList(f)));
  EmitPassedValueB(o, c);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeLinkNode);

// Takes sixteen inputs: 0 to 10 with four components, 11 to 14 with two and 15 with one. The
// numbers and widths have to match the order of the arguments in the two value texts.
uint32_t DescribeWideNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // Also false after a full node, which sets kOnceWide along with its own flag.
  if ((f.context().emitter_flags & kOnceWide) == 0) {
    f.context().emitter_flags |= kOnceWide;
    AppendText<types::kTextWideDecl5>(f.section(5));
    AppendText<types::kTextWideDecl0>(f.section(0));
  }
  EmitPassedValueB(o, c);
  AppendText<types::kTextWideValues>(f.section(7), Name(o), V(o, 0), V(o, 1), V(o, 2), V(o, 3), V(o, 4), V(o, 5),
                                     V(o, 6), V(o, 7), V(o, 8), V(o, 9), V(o, 10));
  AppendText<types::kTextWideValuesB>(f.section(7), Name(o), V2(o, 11), V2(o, 12), V2(o, 13), V2(o, 14), V1(o, 15));
  // The lists must be allocated before PairLines and Read use them, so that the vertex writes in
  // section 3 and the reads in section 7 refer to the same components.
  const uint32_t a = Allocated(f, kListA, kRowTriple);
  const uint32_t b = Allocated(f, kListB, kRowTriple);
  const uint32_t cc = Allocated(f, kListC, kRowTriple);
  AppendText<types::kTextWideVertex>(f.section(3), Name(o));
  for (const uint32_t list : {a, b, cc}) PairLines(f, list, 3, Name(o).address);
  AppendText<types::kTextWideRead>(f.section(7), Name(o), Read(a), Read(b), Read(cc));
  EmitPassedValueB(o, c);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeWideNode);

// Input 1 is read with four components, input 0 with two. No once-flag is needed, because the
// declaration is written per object under its name.
uint32_t DescribePairNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<types::kTextPairDecl>(f.section(5), Name(o));
  AppendText<types::kTextPairLine>(f.section(7), Name(o), V(o, 1), V2(o, 0));
  return 1;
}
TARN_GUEST_FUNCTION(DescribePairNode);

uint32_t DescribeTripleNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // Each describer here that reads the field record's list calls EmitPassedValueB first; keep that
  // order when moving lines.
  EmitPassedValueB(o, c);
  AppendText<types::kTextTripleDecl>(f.section(5), Name(o));
  AppendText<types::kTextTripleLine>(f.section(7), Name(o), V1(o, 2), V(o, 1), V2(o, 0), Read(FieldList(f)));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTripleNode);

// The two forms read the inputs differently: the short one takes input 0 with four components, the
// long one takes it with a single component and input 1 both with four and with two.
uint32_t DescribeMixedNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  ShaderGenContext& x = f.context();
  // The short form leaves before any flag is set or list allocated, so it adds one line and leaves
  // the once-flags as they were.
  if (uint32_t(x.second_state) & kShortForms) {
    AppendText<types::kTextMixedShort>(f.section(7), Name(o), V(o, 0));
    return 1;
  }
  if ((x.state_flags_c & kOnceMixed) == 0) {
    x.state_flags_c |= kOnceMixed;
    AppendText<types::kTextMixedDecl0>(f.section(0));
    AppendText<types::kTextMixedDecl5>(f.section(5));
  }
  // Governed by the full node's flag, not by kOnceMixed: the text is left out once a full node has
  // added its shared declarations to this context.
  if ((x.emitter_flags & kOnceFull) == 0) AppendText<types::kTextMixedDecl5B>(f.section(5));
  EmitPassedValueB(o, c);
  AppendText<types::kTextMixedLine>(f.section(7), Name(o), V(o, 1), V1(o, 0), V2(o, 1), Read(FieldList(f)));
  const uint32_t d = Allocated(f, kListD, kRowTriple);
  const uint32_t e = Allocated(f, kListE, kRowTriple);
  // Lists D and E are needed in any case, for the reads in the last line. Their vertex writes are
  // left out after a full node, which has already written both lists under its own fixed prefixes;
  // Allocated then hands back the same filled records.
  if ((x.state_flags_b & kFullNodeDescribed) == 0) {
    AppendText<types::kTextMixedVertex>(f.section(3), Name(o));
    PairLines(f, d, 3, Name(o).address);
    PairLines(f, e, 3, Name(o).address);
  }
  AppendText<types::kTextMixedLineB>(f.section(7), Name(o), V(o, 1), V1(o, 0), V2(o, 1), Read(d), Read(e));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeMixedNode);

uint32_t DescribeAllocNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText v = V1(o, 0);
  // No other describer here uses list F. A second object of this class in the same context reuses
  // its components and writes them again under its own name.
  const uint32_t list = Allocated(f, kListF, kRowQuad);
  AppendText<types::kTextAllocVertex>(f.section(3), Name(o));
  PairLines(f, list, 3, Name(o).address);
  AppendText<types::kTextAllocDecl>(f.section(4), Name(o));
  AppendText<types::kTextAllocLine>(f.section(7), Name(o), Read(list), v);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeAllocNode);

uint32_t DescribeNameOnlyNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // After a full node this one adds nothing and keeps its name. The test sees only what was
  // described earlier in the same context, so the order of the two objects decides whether the
  // line appears.
  if ((f.context().state_flags_b & kFullNodeDescribed) == 0) {
    NameFixed17(Name(o).address);
    AppendText<types::kTextNameOnly>(f.section(7), Name(o));
  }
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNameOnlyNode);

// Differs from DescribePairNode in its texts and in input 0, which is read with four components
// here. Left unlinked, that input falls back to 0, 0, 0, 1 instead of 0.5, 0.5.
uint32_t DescribePairNodeB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<types::kTextPairDeclB>(f.section(5), Name(o));
  AppendText<types::kTextPairLineB>(f.section(7), Name(o), V(o, 1), V(o, 0));
  return 1;
}
TARN_GUEST_FUNCTION(DescribePairNodeB);

// Input 2 is the only input value used; the rest of the line comes from the field record's list.
uint32_t DescribeNamedNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  NameFixed14(o);
  NamedShared<types::kTextNamedDecl0, types::kTextNamedDecl0, types::kTextNamedDecl5, types::kTextNamedVertex, false>(
      o, f);
  EmitPassedValueB(o, c);
  AppendText<types::kTextNamedLine>(f.section(7), Name(o), V2(o, 2), Read(FieldList(f)));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNamedNode);

uint32_t DescribeNamedNodeB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  NameFixed14(o);
  NamedShared<types::kTextNamedBDecl0, types::kTextNamedBDecl0B, types::kTextNamedBDecl5, types::kTextNamedBVertex,
              true>(o, f);
  EmitPassedValueB(o, c);
  AppendText<types::kTextNamedBLine>(f.section(7), Name(o), Read(FieldList(f)));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNamedNodeB);

uint32_t DescribeNamedNodeC(uint32_t o, uint32_t c) {
  return NamedAllocBody<types::kTextNamedCDecl0, types::kTextNamedCDecl0B, types::kTextNamedCDecl5,
                        types::kTextNamedCVertex, types::kTextNamedCLine>(o, c);
}
TARN_GUEST_FUNCTION(DescribeNamedNodeC);

uint32_t DescribeNamedNodeD(uint32_t o, uint32_t c) {
  return NamedAllocBody<types::kTextNamedDDecl0, types::kTextNamedDDecl0B, types::kTextNamedDDecl5,
                        types::kTextNamedDVertex, types::kTextNamedDLine>(o, c);
}
TARN_GUEST_FUNCTION(DescribeNamedNodeD);

uint32_t DescribeAllocNodeB(uint32_t o, uint32_t c) { return AllocNodeBody<types::kTextAllocBLine>(o, c); }
TARN_GUEST_FUNCTION(DescribeAllocNodeB);

uint32_t DescribeAllocNodeC(uint32_t o, uint32_t c) { return AllocNodeBody<types::kTextAllocCLine>(o, c); }
TARN_GUEST_FUNCTION(DescribeAllocNodeC);

// Works under two names: Name(o) for most lines and Name1(o), set to the fixed text, for the
// closing ones. It uses lists A to E, sharing A, B and C with the wide node and D and E with the
// mixed node.
uint32_t DescribeFullNode(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  ShaderGenContext& x = f.context();
  NameFixed17(Name1(o).address);
  // Set before the forms part, so mixed and name-only nodes that follow see it after either form.
  x.state_flags_b |= kFullNodeDescribed;
  if (uint32_t(x.second_state) & kShortForms) {
    AppendText<types::kTextFullShort>(f.section(7), Name(o), V(o, 2));
    AppendText<types::kTextFullShortB>(f.section(7), Name1(o));
    return 1;
  }
  if ((x.emitter_flags & kOnceFull) == 0) {
    AppendText<types::kTextFullDecl5A>(f.section(5));
    AppendText<types::kTextFullDecl5B>(f.section(5));
    AppendText<types::kTextFullDecl0>(f.section(0));
    x.emitter_flags |= kOnceWide | kOnceFull;
  }
  EmitPassedValueB(o, c);
  {
    // C++ leaves the order in which function arguments are evaluated open. The named values fix
    // it, from input 6 down to input 0; the later blocks do the same.
    const GuestText t6 = V2(o, 6), t5 = V1(o, 5), t4 = V(o, 4), t3 = V(o, 3), t2 = V(o, 2), t1 = V(o, 1), t0 = V2(o, 0);
    AppendText<types::kTextFullValues>(f.section(7), Name(o), Name1(o), t6, t5, t4, t3, t2, t1, t0);
  }
  AppendText<types::kTextFullPixelDecl>(f.section(5));
  EmitPassedValueB(o, c);
  {
    const GuestText t3 = V(o, 3), t2 = V(o, 2), t1 = V(o, 1), t0 = V2(o, 0);
    AppendText<types::kTextFullPassed>(f.section(7), Name(o), Read(FieldList(f)), t3, t2, t1, t0);
  }
  // All five lists draw on one occupancy record, and C comes after D and E. Changing the order can
  // change which components each list gets when none is filled yet.
  const uint32_t a = Allocated(f, kListA, kRowTriple);
  const uint32_t b = Allocated(f, kListB, kRowTriple);
  const uint32_t d = Allocated(f, kListD, kRowTriple);
  const uint32_t e = Allocated(f, kListE, kRowTriple);
  const uint32_t cc = Allocated(f, kListC, kRowTriple);
  AppendText<types::kTextFullRowA>(f.section(7), Name(o), Read(a));
  AppendText<types::kTextFullRowB>(f.section(7), Name(o), Read(b));
  AppendText<types::kTextFullRowC>(f.section(7), Name(o), Read(cc));
  AppendText<types::kTextFullVertexA>(f.section(3));
  // The prefixes are fixed texts because kTextFullVertexA takes no name. Within section 3 the
  // order counts: this text, the writes of A, B and C, then kTextFullVertexB with those of D and
  // E.
  PairLines(f, a, 3, types::DescribeTextAddress(types::kTextFullPairA));
  PairLines(f, b, 3, types::DescribeTextAddress(types::kTextFullPairB));
  PairLines(f, cc, 3, types::DescribeTextAddress(types::kTextFullPairC));
  AppendText<types::kTextFullPixelDeclB>(f.section(5));
  {
    const GuestText t3 = V(o, 3), t2 = V(o, 2), t1 = V(o, 1), t0 = V2(o, 0);
    AppendText<types::kTextFullLocal>(f.section(7), Name(o), t3, t2, t1, t0);
    // Input 2 is used a second time, now with two components and the defaults of V2.
    AppendText<types::kTextFullLocalB>(f.section(7), Name(o), V2(o, 2));
  }
  AppendText<types::kTextFullVertexB>(f.section(3));
  PairLines(f, d, 3, types::DescribeTextAddress(types::kTextFullPairD));
  PairLines(f, e, 3, types::DescribeTextAddress(types::kTextFullPairE));
  const GuestText rd = Read(d), re = Read(e), t5 = V1(o, 5), t4 = V(o, 4), t6 = V2(o, 6);
  AppendText<types::kTextFullEnd>(f.section(7), Name1(o), rd, re, t5, t4, t6);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFullNode);

}  // namespace tarn::render
