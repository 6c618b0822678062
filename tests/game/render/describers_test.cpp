/*
 * Builds nodes by class id, describes them into a builder context, and compares the text left in
 * the context's numbered sections with text assembled from the fixture's templates. Most checks
 * compare whole section strings, so the order of the lines counts as much as their content. A
 * context accumulates: describing a second object into it appends, which is how the tests tell
 * lines written once from lines written per object. The render mode word and the class tables are
 * global state, so the tests that change them put them back at the end.
 */
#include "game/render/describe/describers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_values.h"
#include "game/render/materials/material_graph.h"
#include "game/types/class_bindings.h"
#include "game/types/image_data.h"
#include "tests/support/describe_fixture.h"

namespace tarn::render {

// The sampler and coordinate indices of the usage walk's reading node, and how often it is asked.
uint32_t g_usage_asked = 0;
// Placed in a class table slot by the usage walk test. The counter shows how often the walk asked,
// and the fixed answer 5 means that only sampler_used[5] may end up marked.
int32_t UsageTestSampler(uint32_t) {
  ++g_usage_asked;
  return 5;
}
TARN_GUEST_FUNCTION(UsageTestSampler);
// Answers with a different index from the sampler function, so that a mark put in the wrong table
// would show.
int32_t UsageTestCoordinate(uint32_t) { return 7; }
TARN_GUEST_FUNCTION(UsageTestCoordinate);

namespace {

using orvix::be;

// The classes the describers are bound to.
constexpr uint32_t kLinkClass = 1, kTripleClass = 12, kFullClass = 19, kWideClass = 39, kNameOnlyClass = 35,
                   kMixedClass = 57, kNamedClass = 66, kNamedBClass = 67, kNamedCClass = 76, kAllocBClass = 86,
                   kAllocCClass = 85;

using test::Fill;

// The number is padded to three digits: class 1 gives "Definition001" and class 75 gives
// "Definition075". The longest uint32_t needs 21 characters with the terminator, so the buffer
// cannot truncate.
std::string Hdr(uint32_t id) {
  char text[32];
  std::snprintf(text, sizeof(text), "Definition%03u", id);
  return Fill("hdr", {text});
}
// The writes of components of one interpolator row under name, in list order.
std::string Writes(uint32_t row, const std::string& components, const std::string& name) {
  std::string out;
  for (size_t i = 0; i < components.size(); ++i) {
    // The i-th component of the row is paired with the i-th of x, y, z, w of the value. Writes(1,
    // "xyz", n) gives three entries, the last with the fields "1", "z", n, "z". At most four
    // components make sense, as the literal has four letters.
    out += Fill("write", {std::to_string(row), std::string(1, components[i]), name, std::string(1, "xyzw"[i])});
  }
  return out;
}
// Gather(1, "xyz") gives "float3(v1.x,v1.y,v1.z)". The closing bracket is added by the last
// component, so the list must not be empty.
std::string Gather(uint32_t row, const std::string& components) {
  std::string out = "float" + std::to_string(components.size()) + "(";
  for (size_t i = 0; i < components.size(); ++i) {
    out += "v" + std::to_string(row) + "." + components[i] + (i + 1 < components.size() ? "," : ")");
  }
  return out;
}
// This and the next two constants are the text expected for inputs that have nothing wired to
// them, with four, one and two components.
const std::string kV = "float4(0, 0, 0, 1)";
const std::string kV1 = "1";
const std::string kV2 = "float2(0.5, 0.5)";
// The field record's block as the first describer of a context writes it (list 4 in row 0).
const std::string kField = Gather(0, "xyzw");
std::string PairName(types::DescribeText id) { return std::string(types::DescribeTextOf(id)); }


// Objects, contexts and records are handled as 32-bit guest addresses, and At<T> gives typed
// access to what lies there.
class DescribersTest : public test::DescribeTest {
 protected:
  uint32_t New(uint32_t id) { return types::CreateObjectByType(0, id); }
  // Replaces the whole state word instead of adding a bit, so Flags(context, 8) leaves 8 as the
  // only bit set.
  void Flags(uint32_t context, uint32_t flags) { Context(context).second_state = flags; }
  // Wraps an object in a zeroed input record, so that a context's link field can refer to it; only
  // the source is filled in.
  uint32_t Holder(uint32_t held) {
    const uint32_t record = core::NewLockedZeroed(sizeof(types::DefinitionInput));
    At<types::DefinitionInput>(record).source = held;
    return record;
  }
};

TEST_F(DescribersTest, EachIsBoundWhereItsInputsAre) {
  struct Bound {
    uint32_t id;
    uint32_t member;
    uint32_t inputs;
  };
  const Bound bound[] = {
      {kLinkClass, TARN_GUEST_ADDRESS(DescribeLinkNode), 2}, {kTripleClass, TARN_GUEST_ADDRESS(DescribeTripleNode), 3},
      {kFullClass, TARN_GUEST_ADDRESS(DescribeFullNode), 7}, {kWideClass, TARN_GUEST_ADDRESS(DescribeWideNode), 16},
      {75, TARN_GUEST_ADDRESS(DescribePairNode), 2},         {96, TARN_GUEST_ADDRESS(DescribePairNodeB), 2}};
  for (const Bound& b : bound) {
    const uint32_t object = New(b.id);
    EXPECT_EQ(types::SlotTarget(object, types::kSlotDescribe), b.member) << b.id;
    // The count is a lower bound: a describer that reads seven inputs needs a class with at least
    // seven, and a class with more still passes.
    EXPECT_GE(uint32_t(At<types::TypeDescriptor>(object).input_count), b.inputs) << b.id;
  }
}

// Two named objects into one builder: the shared lines once, the object's lines twice; at render
// mode 13 the vertex lines are left out.
TEST_F(DescribersTest, NamedKindsShareTheirDeclarationsAndFollowTheRenderMode) {
  for (const uint32_t mode : {12u, 13u}) {
    *g_render_mode_word = mode;
    // Each mode gets a fresh context, because in a used one the shared lines would already be
    // written and would not appear again.
    const uint32_t context = NewContext();
    const uint32_t a = New(kNamedClass), b = New(kNamedClass);
    EXPECT_EQ(Describe(a, context), 1u);
    EXPECT_EQ(Describe(b, context), 1u);
    EXPECT_EQ(Name(a), "SurfaceNormal");
    const std::string line = Fill("named", {"SurfaceNormal", kV2, kField});
    EXPECT_EQ(Section(context, 0), Fill("named_globals", {}));
    EXPECT_EQ(Section(context, 5), Fill("named_decl", {}));
    // Only the named_vertex text depends on the mode. The four writes of passed_b stay in both
    // modes, and appear once although two objects were described.
    EXPECT_EQ(Section(context, 3),
              (mode == 12 ? Fill("named_vertex", {"SurfaceNormal"}) : "") + Writes(0, "xyzw", "passed_b"))
        << mode;
    // The first object also brings in the field record, so its header comes twice, with the
    // passed_b block ahead of its own line. The second object finds that block written and adds
    // just a header and its line, which embeds the same kField text.
    EXPECT_EQ(Section(context, 7),
              Hdr(kNamedClass) + Hdr(kNamedClass) + Fill("passed_b", {kField}) + line + Hdr(kNamedClass) + line);
    // The other named kinds find the shared declarations written.
    EXPECT_EQ(Describe(New(kNamedBClass), context), 1u);
    // Unchanged after an object of another class, so the shared globals are tracked for the
    // context and not for each class.
    EXPECT_EQ(Section(context, 0), Fill("named_globals", {}));
  }
  *g_render_mode_word = 0;
}

TEST_F(DescribersTest, AFilledAllocationIsSharedByTheNextObjects) {
  const uint32_t context = NewContext();
  const uint32_t a = New(kAllocBClass), b = New(kAllocBClass), c = New(kAllocCClass);
  for (const uint32_t o : {a, b, c}) EXPECT_EQ(Describe(o, context), 1u);
  std::string s0, s3, s7;
  for (const uint32_t o : {a, b, c}) {
    s0 += Fill("alloc_b_decl", {Name(o)});
    // Every object writes row 0 under its own name: sharing saves interpolator components, not
    // vertex lines.
    s3 += Fill("alloc_b_vertex", {Name(o)}) + Writes(0, "xyzw", Name(o));
    // The first two objects have class 86 and the third 85, so the header and the template change
    // for c while the gathered row stays the same.
    s7 += Hdr(types::ClassIdOf(o)) + Fill(o == c ? "alloc_c" : "alloc_b", {Name(o), Gather(0, "xyzw")});
  }
  EXPECT_EQ(Section(context, 0), s0);
  EXPECT_EQ(Section(context, 3), s3);
  EXPECT_EQ(Section(context, 7), s7);
  uint32_t taken = 0;
  // Summing over all rows catches an allocation made anywhere. Three separate four-component
  // allocations would give 12; a shared one gives 4.
  for (const auto& row : Context(context).occupancy) taken += row[0] + row[1] + row[2] + row[3];
  EXPECT_EQ(taken, 4u);
}

TEST_F(DescribersTest, ShortFormsWriteOnlyTheirShortLines) {
  const uint32_t context = NewContext();
  // State value 8 selects the short forms, and it has to be set before the objects are described.
  Flags(context, 8);
  const uint32_t full = New(kFullClass), mixed = New(kMixedClass), name_only = New(kNameOnlyClass);
  for (const uint32_t o : {full, mixed, name_only}) EXPECT_EQ(Describe(o, context), 1u);
  // The three objects differ in how much they keep: the full one writes two short lines, the mixed
  // one a single line, and the last nothing beyond its header.
  EXPECT_EQ(Section(context, 7), Hdr(kFullClass) + Fill("full_short", {Name(full), kV}) +
                                     Fill("full_short_b", {"DefinitionOutput"}) + Hdr(kMixedClass) +
                                     Fill("mixed_short", {Name(mixed), kV}) + Hdr(kNameOnlyClass));
  // In the long forms these sections receive globals, vertex writes and declarations, so empty
  // ones show that the short forms take no such route.
  for (const uint32_t k : {0u, 3u, 5u}) EXPECT_EQ(Section(context, k), "") << k;
}

// The full form of the largest describer, twice: declarations and allocations once.
TEST_F(DescribersTest, FullNodeWritesItsSectionsAndSharesItsFiveAllocations) {
  const uint32_t context = NewContext();
  const uint32_t a = New(kFullClass), b = New(kFullClass);
  EXPECT_EQ(Describe(a, context), 1u);
  // Builds the lines of one object after its header. Everything but the object's name is the same
  // for both objects, including the interpolator rows, which is what shows the allocations to be
  // shared.
  auto body = [&](uint32_t o) {
    const std::string n = Name(o);
    return Fill("full", {n, "DefinitionOutput", kV2, kV1, kV, kV, kV, kV, kV2}) +
           Fill("full_passed", {n, kField, kV, kV, kV, kV2}) + Fill("full_row_a", {n, Gather(1, "xyz")}) +
           Fill("full_row_b", {n, Gather(2, "xyz")}) + Fill("full_row_c", {n, Gather(5, "xyz")}) +
           Fill("full_local", {n, kV, kV, kV, kV2}) + Fill("full_local_b", {n, kV2}) +
           Fill("full_end", {"DefinitionOutput", Gather(3, "xyz"), Gather(4, "xyz"), kV1, kV, kV2});
  };
  // Row 0 is filled by the four components of passed_b. Each allocation here takes xyz and leaves
  // one component free, too few for the next, so five allocations occupy rows 1 to 5. The text
  // does not follow row order: row 5 is written before rows 3 and 4.
  const std::string vertex = Fill("full_vertex_a", {}) + Writes(1, "xyz", PairName(types::kTextFullPairA)) +
                             Writes(2, "xyz", PairName(types::kTextFullPairB)) +
                             Writes(5, "xyz", PairName(types::kTextFullPairC)) + Fill("full_vertex_b", {}) +
                             Writes(3, "xyz", PairName(types::kTextFullPairD)) +
                             Writes(4, "xyz", PairName(types::kTextFullPairE));
  const std::string pixel = Fill("full_pixel", {}) + Fill("full_pixel_b", {});
  EXPECT_EQ(Section(context, 0), Fill("full_globals", {}));
  EXPECT_EQ(Section(context, 5), Fill("full_decl_a", {}) + Fill("full_decl_b", {}) + pixel);
  EXPECT_EQ(Section(context, 3), Writes(0, "xyzw", "passed_b") + vertex);
  const std::string first = Hdr(kFullClass) + Hdr(kFullClass) + Fill("passed_b", {kField}) + body(a);
  EXPECT_EQ(Section(context, 7), first);
  // The second output is named too, and the full and full_end lines above use that name.
  EXPECT_EQ(Name(a, 1), "DefinitionOutput");

  EXPECT_EQ(Describe(b, context), 1u);
  EXPECT_EQ(Section(context, 0), Fill("full_globals", {}));
  // The two declarations stay single, while the pixel texts are written again for each object.
  EXPECT_EQ(Section(context, 5), Fill("full_decl_a", {}) + Fill("full_decl_b", {}) + pixel + pixel);
  // The repeated vertex text names the same rows 1 to 5, so the second object found the five
  // allocations instead of taking new rows. The writes of passed_b are not repeated.
  EXPECT_EQ(Section(context, 3), Writes(0, "xyzw", "passed_b") + vertex + vertex);
  // The second object has one header, not two, since the field record's block is already in the
  // context.
  EXPECT_EQ(Section(context, 7), first + Hdr(kFullClass) + body(b));
}

TEST_F(DescribersTest, LinkedHoldersThatHoldEachOtherEnd) {
  const uint32_t context = NewContext();
  const uint32_t a = New(kLinkClass), b = New(kLinkClass);
  // The two holders form a cycle: describing a leads to b through the first holder, and back to a
  // through the second.
  Context(context).link14_record = Holder(b);
  Context(context).link16_record = Holder(a);
  Flags(context, 8);
  EXPECT_EQ(Describe(a, context), 1u);
  // a, then b from the first holder (b finds both holders' objects under way), then a's lines.
  const std::vector<test::Fields> headers = Tagged(context, 7, "hdr");
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(Tagged(context, 7, "link_b").size(), 2u);
  // Two objects each write a line for both holders, which makes four. The recursion ends because
  // an object under way is not entered again.
  EXPECT_EQ(Tagged(context, 7, "link_holder").size(), 4u);
  // The nested description finishes first, so b's line precedes a's although a was asked for.
  EXPECT_EQ(Tagged(context, 7, "link_b")[0][1], Name(b));
  EXPECT_EQ(Tagged(context, 7, "link_b")[1][1], Name(a));

  // Without the short forms the holders are not described.
  const uint32_t plain = NewContext();
  Context(plain).link14_record = Holder(b);
  EXPECT_EQ(Describe(a, plain), 1u);
  EXPECT_EQ(Tagged(plain, 7, "link_b").size(), 1u);
  EXPECT_TRUE(Tagged(plain, 7, "link_holder").empty());
}

TEST_F(DescribersTest, TripleNodeEmbedsItsThreeFieldsAndTheFieldRecord) {
  const uint32_t context = NewContext();
  const uint32_t source = New(0);
  SetName(source, "albedo");
  const uint32_t o = New(kTripleClass);
  // Wires the second of the three fields to the named source. In the expected line "albedo" takes
  // that place, while the fields on either side keep their unwired text.
  Wire(o, 1, source, 0, 0, 3);
  EXPECT_EQ(Describe(o, context), 1u);
  EXPECT_EQ(Section(context, 5), Fill("triple_decl", {Name(o)}));
  EXPECT_EQ(Section(context, 7), Hdr(kTripleClass) + Hdr(kTripleClass) + Fill("passed_b", {kField}) +
                                     Fill("triple", {Name(o), kV1, "albedo", kV2, kField}));
}

TEST_F(DescribersTest, WideNodeReadsSixteenFields) {
  const uint32_t context = NewContext();
  const uint32_t o = New(kWideClass);
  EXPECT_EQ(Describe(o, context), 1u);
  const std::vector<test::Fields> wide = Tagged(context, 7, "wide");
  ASSERT_EQ(wide.size(), 1u);
  // The tag counts as the first field, so 13 means the tag and twelve values.
  EXPECT_EQ(wide[0].size(), 13u);
  EXPECT_EQ(Tagged(context, 7, "wide_b")[0], (test::Fields{"wide_b", Name(o), kV2, kV2, kV2, kV2, kV1}));
  EXPECT_EQ(Tagged(context, 7, "wide_read")[0],
            (test::Fields{"wide_read", Name(o), Gather(1, "xyz"), Gather(2, "xyz"), Gather(3, "xyz")}));
}

// The remaining kinds, each alone in a fresh builder at render mode 12: every section as expected
// ("N" stands for the object's name).
TEST_F(DescribersTest, EveryOtherKindWritesItsSections) {
  struct Case {
    uint32_t id;
    // Holds just the sections that should have text; a section missing from the map is expected to
    // be empty.
    std::map<uint32_t, std::string> sections;
  };
  const std::string f4 = Gather(0, "xyzw");
  const std::string passed = Hdr(kMixedClass) + Fill("passed_b", {f4});
  // The table is built before any of the objects exists, so their names are not known yet. This
  // marker holds the place until the loop below puts in the real name.
  const std::string n = "@N@";
  const Case cases[] = {
      {75, {{5, Fill("pair_decl", {n})}, {7, Hdr(75) + Fill("pair", {n, kV, kV2})}}},
      {96, {{5, Fill("pair_b_decl", {n})}, {7, Hdr(96) + Fill("pair_b", {n, kV, kV})}}},
      {kNamedCClass,
       {{0, Fill("named_c_globals", {}) + Fill("named_c_globals_b", {})},
        {5, Fill("named_c_decl", {})},
        {3, Fill("named_c_vertex", {n})},
        {7, Hdr(kNamedCClass) + Fill("named_c", {n, f4})}}},
      {79,
       {{0, Fill("named_d_globals", {}) + Fill("named_d_globals_b", {})},
        {5, Fill("named_d_decl", {})},
        {3, Fill("named_d_vertex", {n})},
        {7, Hdr(79) + Fill("named_d", {n, f4})}}},
      {80,
       {{3, Fill("alloc_vertex", {n}) + Writes(0, "xyzw", n)},
        {4, Fill("alloc_decl", {n})},
        {7, Hdr(80) + Fill("alloc", {n, f4, kV1})}}},
      {kMixedClass,
       {{0, Fill("mixed_globals", {})},
        {5, Fill("mixed_decl", {}) + Fill("mixed_decl_b", {})},
        {3, Writes(0, "xyzw", "passed_b") + Fill("mixed_vertex", {n}) + Writes(1, "xyz", n) + Writes(2, "xyz", n)},
        {7, Hdr(kMixedClass) + passed + Fill("mixed", {n, kV, kV1, kV2, f4}) +
                Fill("mixed_b", {n, kV, kV1, kV2, Gather(1, "xyz"), Gather(2, "xyz")})}}},
  };
  *g_render_mode_word = 12;
  for (const Case& c : cases) {
    const uint32_t context = NewContext();
    const uint32_t o = New(c.id);
    EXPECT_EQ(Describe(o, context), 1u);
    // Going through every section, not only the listed ones, makes a stray line in an unexpected
    // section fail the case.
    for (uint32_t k = 0; k < kSectionCount; ++k) {
      std::string expected = c.sections.count(k) != 0 ? c.sections.at(k) : "";
      // After each replacement the search goes on past the inserted name, so the name's own text
      // is never searched.
      for (size_t at = 0; (at = expected.find(n, at)) != std::string::npos; at += Name(o).size()) {
        expected.replace(at, n.size(), Name(o));
      }
      EXPECT_EQ(Section(context, k), expected) << "class " << c.id << " section " << k;
    }
  }
  *g_render_mode_word = 0;
}

// The usage walk marks the tables of what a node reads, visiting a shared node once.
TEST_F(DescribersTest, UsageWalkMarksSamplersAndCoordinatesOnce) {
  constexpr uint32_t kReadingClass = 75;
  types::ClassTable& table = types::g_class_tables->classes[kReadingClass];
  // The slots belong to the class and serve all its objects, so the old targets are kept to be put
  // back at the end.
  const uint32_t saved[2] = {table.slots[types::kSlotSamplerIndex], table.slots[types::kSlotTextureCoordinateIndex]};
  table.slots[types::kSlotSamplerIndex] = TARN_GUEST_ADDRESS(UsageTestSampler);
  table.slots[types::kSlotTextureCoordinateIndex] = TARN_GUEST_ADDRESS(UsageTestCoordinate);
  const uint32_t context = NewContext();
  const uint32_t root = New(kLinkClass), shared = New(kReadingClass);
  // Both inputs of the root lead to the same node, so a walk that did not mark visited nodes would
  // ask it twice.
  Wire(root, 0, shared, 0, 0, 3);
  Wire(root, 1, shared, 0, 0, 3);
  g_usage_asked = 0;
  // New objects start marked; the generator clears the marks before the walk.
  types::CallSlot(root, types::kSlotClearPending);
  MaterialGraphMarkUsage(0, context, root);
  EXPECT_EQ(g_usage_asked, 1u);
  for (uint32_t k = 0; k < kSlotCount; ++k) {
    EXPECT_EQ(Context(context).sampler_used[k], k == 5 ? 1 : 0) << k;
    EXPECT_EQ(Context(context).coordinate_used[k], k == 7 ? 1 : 0) << k;
  }
  // Marked nodes are not walked again until their marks are cleared.
  MaterialGraphMarkUsage(0, context, root);
  EXPECT_EQ(g_usage_asked, 1u);
  // Left in place, the test functions would answer for objects of this class in later tests. The
  // checks above are EXPECT and not ASSERT, so a failed check still reaches this point.
  table.slots[types::kSlotSamplerIndex] = saved[0];
  table.slots[types::kSlotTextureCoordinateIndex] = saved[1];
}

}  // namespace
}  // namespace tarn::render
