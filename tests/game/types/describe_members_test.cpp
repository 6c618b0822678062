/*
 * Objects are described here through their class's describe slot, one at a time or as small
 * graphs, and the resulting text sections, context state and object state are checked. The fixture
 * fills an object's added words with known floats, and a table of short tokens spells out the
 * fields each line must carry. The graph tests go further and compare the whole joined text with a
 * model that applies the same rules to a copy of the object. Context, model and objects keep state
 * between descriptions, so both sides must take the objects in the same order, and the model must
 * copy an object before its first description, which can rename it or fill its list.
 */
#include "game/types/describe_members.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "bridge/guest_function.h"
#include "game/types/append_formatted.h"
#include "game/types/class_bindings.h"
#include "game/types/describe_texts.h"
#include "game/types/image_data.h"
#include "tests/game/types/describe_model.h"
#include "tests/support/describe_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using Setup = std::function<void(render::ShaderGenContext& context, uint32_t object)>;

// The render resources' describers, bound into the rows the types area leaves them; their own
// tests are the render area's.
bool RenderAreaMember(uint32_t member) {
  // The tests that walk the class table skip a class whose describe member is in this list. A
  // render describer bound to a class but absent here would stop those walks, because neither the
  // needs table nor the model has an entry for it.
  const uint32_t members[] = {
      TARN_GUEST_ADDRESS(DescribeLinkNode),     TARN_GUEST_ADDRESS(DescribeWideNode),
      TARN_GUEST_ADDRESS(DescribePairNode),     TARN_GUEST_ADDRESS(DescribeTripleNode),
      TARN_GUEST_ADDRESS(DescribeMixedNode),    TARN_GUEST_ADDRESS(DescribeAllocNode),
      TARN_GUEST_ADDRESS(DescribeNameOnlyNode), TARN_GUEST_ADDRESS(DescribePairNodeB),
      TARN_GUEST_ADDRESS(DescribeNamedNode),    TARN_GUEST_ADDRESS(DescribeNamedNodeB),
      TARN_GUEST_ADDRESS(DescribeNamedNodeC),   TARN_GUEST_ADDRESS(DescribeNamedNodeD),
      TARN_GUEST_ADDRESS(DescribeAllocNodeB),   TARN_GUEST_ADDRESS(DescribeAllocNodeC),
      TARN_GUEST_ADDRESS(DescribeFullNode)};
  return std::find(std::begin(members), std::end(members), member) != std::end(members);
}

// Value texts of unconnected inputs, by the defaults the members give.
const std::map<std::string, std::string> kValueTexts = {
    {"T4A", "float4(1, 1, 1, 1)"},  {"T4B", "float4(0, 0, 0, 0)"}, {"T4BBBA", "float4(0, 0, 0, 1)"},
    {"T4AABA", "float4(1, 1, 0, 1)"}, {"T3A", "float3(1, 1, 1)"},  {"T3B", "float3(0, 0, 0)"},
    {"T3AAB", "float3(1, 1, 0)"},    {"T2C", "float2(0.5, 0.5)"},  {"T2P", "float2(0.75, 0.75)"},
    {"T2B", "float2(0, 0)"},         {"T1A", "1"},                 {"T1B", "0"},
    {"T1S", "0.125"},                {"P4r0", "float4(v0.x,v0.y,v0.z,v0.w)"},
    {"P4r1", "float4(v1.x,v1.y,v1.z,v1.w)"},
};

// Added word k of every object holds the float k + 0.5 unless a case sets it.
float WordFloat(uint32_t k) { return float(k) + 0.5f; }

// Nine significant digits tell any two different floats apart, so a value that is off by one bit
// gives another text. Trailing zeros are dropped: 1.5 gives 1.5 and the product 1.5 * 5.5 gives
// 8.25. Sign, digits, point and exponent together stay well inside the 32 characters.
std::string G(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", v);
  return text;
}

// One line that a class must write when its object is described alone with no input connected. The
// line is found by section and tag, so a class that writes several lines can have several rows, as
// class 72 has.
struct MemberCase {
  uint32_t id;
  uint32_t section;
  const char* tag;
  // Tokens: N and N1 (the object's names 0 and 1), xK (added word K as a float), xK*xJ and xK*C
  // (single-precision products), iK (added word K as an integer), a value text of kValueTexts,
  // =text for a literal; T#n repeats a token n times.
  const char* values;
  // Keys are added-word numbers counted from 1, the same numbers the tokens use. The values go in
  // as 32-bit words over the float fill, and an iK token looks its number up here, so a row that
  // uses iK must set word K.
  std::map<uint32_t, int32_t> ints = {};
  // Runs after the object is filled and before it is described, for state that a word cannot
  // express: a mask in the context for class 5, a mask byte in the object for class 46. Tests that
  // reuse only the id and the integers of a row do not run it.
  Setup setup = nullptr;
};

// Worked rows: for class 2, word 1 is 1.5 and word 5 is 5.5, so its first product is 8.25. For
// class 30 the integers 6 and 2 give 1.375 and 0.625, which fits an offset of 0.5 and a scale of
// 0.25: (6 - 0.5) * 0.25 and (2 + 0.5) * 0.25. For class 5 the mask 0xA has two bits set, so the
// line is a float2 that reads two components. An empty value string means that the line is its tag
// alone.
const MemberCase kMemberCases[] = {
    {2, 5, "constant", "N x1*x5 x2*x5 x3*x5 x4*x5"},
    {77, 7, "field_record", "N"},
    {3, 5, "constant", "N x1 x2 x3 x4"},
    {5, 7, "slot_input", "=float2 N =float2(v0.x,v0.y)", {{4, 3}},
     [](render::ShaderGenContext& c, uint32_t) { c.coordinate_components[3] = 0xA; }},
    {78, 7, "field_record_c", "N"},
    {102, 7, "field_record_c_flag", "N N N"},
    {11, 7, "name", "N"},
    {4, 7, "slot_index", "N i4", {{4, -7}}},
    {34, 7, "input3_line", "N T3A N#5"},
    {27, 7, "four_scalars", "N T1B T1B T1B T1A"},
    {36, 7, "input4_line", "N T4B N#5"},
    {38, 7, "input3_line_b", "N N N T3B"},
    {40, 7, "input4_line_b", "N T4BBBA"},
    {54, 7, "input4_line_c", "N T4A"},
    {14, 7, "two_scalars", "N T1B T1B N"},
    {30, 7, "scalar_step", "N =1.375 T1B N =0.625 T1B N#7", {{1, 6}, {2, 2}}},
    {97, 7, "three_vectors", "N x7 x8 x9 N x4 x5 x6 N x10 x11 x12"},
    {61, 7, "repeated_input", "N x1 N#5 T4B x2 N T4B x3 N#12 x2 N x3 T4B T4B"},
    {44, 7, "input_constant", "N T4A x1 x2 x3 x4"},
    {93, 7, "four_groups", "N T4B x1*4 T1B T4B x2*4 T1B T4B x3*4 T1B T4B x4*4 T1B"},
    {45, 7, "repeated_input_decl", "N x1 N#5 T4B x2 N T4B x3 N#12 x2 N x3 T4B T4B"},
    {18, 7, "two_inputs_decl", "N T4A T4A"},
    {81, 7, "slot_line_a", "N i1 T2P N N P4r0 N#6 x2 N N T4B", {{1, 5}}},
    {83, 7, "slot_line_b", "N i1 T2P N N P4r0 N P4r0 N P4r0 N#6 T1S N N T4B", {{1, 4}}},
    {29, 7, "slot_line_c", "N i1 T2P", {{1, 2}}},
    {48, 7, "two_slot",
     "N i1 T2P N N P4r1 N P4r1 N P4r1 N#5 x2 N N T4B N T4B N1 T4B N N i3 N N1 i1 N1#3 i1 N1#4 N N1 N N1 N1",
     {{1, 1}, {3, 3}}},
    {31, 7, "slot_line_d", "N i1 T2B", {{1, 9}}},
    {84, 5, "scaled_vector", "N x1*x5 x2*x5 x3*x5 x4*x5"},
    {89, 0, "nine_floats_a", "x4 x5 x6 x7 x8 x9 x10 x11 x12"},
    {90, 0, "nine_floats_b", "x4 x5 x6 x7 x8 x9 x10 x11 x12"},
    {72, 5, "optional_values_1", "x2 x2 x3 x3 x4 x4 x5 x5", {{1, 3}}},
    {72, 5, "optional_values_2", "", {{1, 3}}},
    {69, 5, "optional_1", "", {{1, 1}}},
    {95, 3, "varying_write", "N"},
    {15, 7, "name_decl", "N"},
    {88, 0, "fixed_2", ""},
    {37, 3, "named_body", "N"},
    {50, 7, "slot7", "N#10"},
    {100, 7, "slot6", "N#10"},
    {62, 7, "slot6_scalar", "N#8 T1B"},
    {41, 7, "slot_value2", "N i1 T2C", {{1, 11}}},
    {42, 7, "slot_value2_five", "i1 T2C i1 T2C i1 T2C i1 T2C i1 T2C N", {{1, 12}}},
    {43, 7, "slot_value2_shared", "N i1 T2C N N", {{1, 13}}},
    {99, 7, "slot_value2_block", "N i1 T2C N#10", {{1, 14}}},
    {68, 7, "input4", "N T4A"},
    {91, 7, "input3", "N T3AAB"},
    {33, 7, "input3_named", "N T3AAB N#5"},
    {52, 7, "input4_and_3", "N T3AAB T4AABA"},
    {47, 7, "input_and_vector", "N T4B x1 x2 x3 x4"},
    {22, 7, "two_inputs_a", "N T4B T4B"},
    {23, 7, "two_inputs_b", "N T4B T4B"},
    {24, 7, "two_inputs_c", "N T4A T4A"},
    {25, 7, "two_inputs_d", "N T4A T4A"},
    {32, 7, "two_inputs_named", "N T4A N T4A N#9"},
    {21, 7, "two_inputs_a", "N T4A T4A"},
    {26, 7, "two_inputs_c", "N T4A T4A"},
    {17, 7, "three_inputs", "N T4A T4A T1A"},
    {58, 7, "scaled_rows", "N T4A x1*2 T4A x2*2 T4A x3*2 T4A x4*2"},
    {59, 7, "scaled_rows_first", "N T4A x1*2 T4A x2*2 T4A x3*2 T4A x4*2"},
    {51, 7, "input_long", "N T1A x1 N#5 T4A x2 N T4A x3 N#12 x2 N x3 T4A T4A"},
    {53, 7, "shared_list_input", "N T4AABA"},
    {101, 7, "context_components", "N =float3(v0.x,v0.y,v0.z)"},
    {49, 7, "own_components", "N =float3(v0.x,v0.y,v0.z)"},
    {46, 7, "masked_components", "=float2 N =float2(v0.x,v0.y)", {},
     [](render::ShaderGenContext&, uint32_t o) { core::GuestRef<uint8_t>(o + 0x1BD) = 0x3; }},
    {20, 7, "slot_pair_a", "N P4r0 N#10 T1B N T3AAB N#13"},
    {28, 7, "slot_pair_b", "N N T3AAB N#9"},
};

// Adds to the describe fixture an object with predictable contents and the expansion of a case's
// tokens into fields. Both rest on the same numbering, in which word k lies at kClassFieldsOffset
// + 4 * (k - 1).
class DescribeMembersTest : public DescribeTest {
 protected:
  // An object of class id with its added words filled, the case's integers set.
  uint32_t NewMember(uint32_t id, const std::map<uint32_t, int32_t>& ints = {}) {
    // The number of words comes from the class size, rounded down and held to twelve, so the fill
    // stays inside the object. A class that ends 16 bytes past the fields offset gets words 1 to
    // 4, holding 1.5, 2.5, 3.5 and 4.5.
    const uint32_t object = CreateObjectByType(0, id);
    const uint32_t words = std::min<uint32_t>((BindingOf(id).size - kClassFieldsOffset) / 4, 12);
    for (uint32_t k = 1; k <= words; ++k) {
      // The component-list classes keep their cleared list in words 1 to 3.
      if (BindingOf(id).component_list && k <= 3) continue;
      // Words 1 to 3 of a component-list class are left out because a float's bits there would
      // read as a list that is already allocated, and the member would then reuse it instead of
      // allocating its own.
      SetFloat(object, kClassFieldsOffset + 4 * (k - 1), WordFloat(k));
    }
    // The integers come last so that they replace the floats in the same words. A negative value
    // is stored as its two's complement bits, which is how -7 for class 4 reads back as -7.
    for (auto [k, value] : ints) SetWord(object, kClassFieldsOffset + 4 * (k - 1), uint32_t(value));
    return object;
  }

  // The tag is the first field, then one field for each token, a token with #n giving n fields.
  // The object's name is read at the time of the call, so this must run after the description when
  // the member renames its object.
  std::vector<std::string> Expected(const MemberCase& c, uint32_t object) {
    std::vector<std::string> out{c.tag};
    for (const std::string& token : SplitOn(c.values, ' ')) {
      // An empty value string and doubled blanks split into empty tokens. They stand for no field,
      // so they are passed over and not turned into empty fields.
      if (token.empty()) continue;
      std::string t = token;
      size_t repeat = 1;
      if (const size_t hash = t.find('#'); hash != std::string::npos) {
        repeat = std::stoul(t.substr(hash + 1));
        t = t.substr(0, hash);
      }
      for (size_t r = 0; r < repeat; ++r) out.push_back(Token(c, t, object));
    }
    return out;
  }

  // The order of the tests matters: names, literals and value texts are recognised first, and what
  // is left is an integer word or a float word. x1*x5 is split at the star, 1 and 5 select 1.5 and
  // 5.5, and the result is 8.25. With x1*2 the right side is a plain number and the result is 3.
  std::string Token(const MemberCase& c, const std::string& t, uint32_t object) {
    if (t == "N") return Name(object, 0);
    if (t == "N1") return Name(object, 1);
    if (t[0] == '=') return t.substr(1);
    if (auto it = kValueTexts.find(t); it != kValueTexts.end()) return it->second;
    if (t[0] == 'i') return std::to_string(c.ints.at(std::stoul(t.substr(1))));
    const size_t star = t.find('*');
    // The substring can include nothing past the star: for x1*x5 the length is 2, which gives 1*,
    // and the number parser stops at the star. Without a star the length is npos and the whole
    // rest is taken.
    const float a = WordFloat(std::stoul(t.substr(1, star)));
    if (star == std::string::npos) return G(a);
    const std::string b = t.substr(star + 1);
    // The multiplication is done on two floats and only the result is widened. Forming the product
    // in double could round differently from the single-precision products that the cases
    // describe.
    return G(double(a * (b[0] == 'x' ? WordFloat(std::stoul(b.substr(1))) : std::stof(b))));
  }
};

// Every row is described in a context of its own, so a line written once for each context cannot
// be held back by an earlier row. Requiring exactly one line with the tag also catches a member
// that writes its line twice.
TEST_F(DescribeMembersTest, UnconnectedLinesCarryTheMembersValuesInOrder) {
  for (const MemberCase& c : kMemberCases) {
    const uint32_t context = NewContext();
    const uint32_t object = NewMember(c.id, c.ints);
    if (c.setup) c.setup(Context(context), object);
    EXPECT_EQ(Describe(object, context), 1u);
    const std::vector<Fields> lines = Tagged(context, c.section, c.tag);
    ASSERT_EQ(lines.size(), 1u) << "class " << c.id << " " << c.tag << " in section " << c.section;
    // The expected fields are built only now because describing may change the name: class 37 gets
    // a new one, and its N must be the name that the line was written with.
    EXPECT_EQ(lines[0], Expected(c, object)) << "class " << c.id;
    char class_name[16];
    std::snprintf(class_name, sizeof(class_name), "Definition%03u", c.id);
    // The header is looked for in section 7 even when the case's own line goes to another section.
    // The class number is padded to three digits, so class 5 must give Definition005.
    EXPECT_EQ(Lines(context, 7).at(0), (Fields{"hdr", class_name})) << "class " << c.id;
    Free(context);
  }
}


// Adds one for each line whose first field equals the tag. The tag must match in full, so slot
// does not count slot_value2, and every line passed in needs at least one field.
size_t Count(const std::vector<Fields>& lines, const std::string& tag) {
  size_t n = 0;
  for (const Fields& f : lines) n += f[0] == tag;
  return n;
}

// The number of scratch texts in use must be the same after a description as before it. A member
// that kept even one would use up the pool over a large graph, and the text it writes would give
// no sign of it.
TEST_F(DescribeMembersTest, EveryMemberGivesBackItsScratchTexts) {
  const uint32_t first = NewContext();
  const uint32_t second = NewContext();
  // Both contexts get a record because some members write into it, and without one they would skip
  // that part. Classes 98, 70 and 71 are added by hand below, since they write to the record and
  // have no row in the case table.
  Context(first).material_graph = Context(second).material_graph = core::NewLocked(0x44);
  std::vector<std::pair<uint32_t, std::map<uint32_t, int32_t>>> members = {{98, {}}, {70, {}}, {71, {}}};
  for (const MemberCase& c : kMemberCases) members.push_back({c.id, c.ints});
  for (const auto& [id, ints] : members) {
    const uint32_t object = NewMember(id, ints);
    // The three rounds take different paths with one object: the first description, a repeat in a
    // context that already has its once-only text, and a new context met by an object that may
    // have kept its list. The count is taken again before each call, so a loss is charged to the
    // round that caused it.
    for (uint32_t context : {first, first, second}) {
      const uint32_t used = PoolUsed();
      EXPECT_EQ(Describe(object, context), 1u);
      EXPECT_EQ(PoolUsed(), used) << "class " << id;
    }
  }
}

// The same objects are described twice in each of two contexts. The first context shows that
// repeats are held back, and the second shows that the memory of what was written belongs to the
// context and not to the object or the program.
TEST_F(DescribeMembersTest, SlotsAndOnceOnlyBlocksAreWrittenOncePerContext) {
  // The order and the numbers are chosen so that members meet: classes 50, 41, 42 and 81 use slot
  // 7, classes 100 and 99 use slot 6. Class 69 stands before class 72 and both are given number 3,
  // so the plain optional declarations are written first and the ones with values must stay out.
  const std::vector<uint32_t> objects = {
      NewMember(50), NewMember(41, {{1, 7}}), NewMember(100), NewMember(13), NewMember(99, {{1, 6}}), NewMember(37),
      NewMember(69, {{1, 3}}), NewMember(72, {{1, 3}}), NewMember(42, {{1, 7}}), NewMember(77), NewMember(81, {{1, 7}})};
  for (uint32_t context : {NewContext(), NewContext()}) {
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t object : objects) Describe(object, context);
    }
    const std::vector<Fields> s5 = Lines(context, 5);
    EXPECT_EQ(Count(s5, "slot"), 2u);
    // Slot 7 comes before slot 6 because declarations appear in the order of first use, not in the
    // order of their numbers.
    EXPECT_EQ(Tagged(context, 5, "slot"), (std::vector<Fields>{{"slot", "7", "7"}, {"slot", "6", "6"}}));
    EXPECT_EQ(Count(s5, "optional_1"), 1u);
    EXPECT_EQ(Count(s5, "optional_2"), 1u);
    EXPECT_EQ(Count(s5, "optional_values_1") + Count(s5, "optional_values_2"), 0u) << "the other member came first";
    EXPECT_EQ(Count(s5, "slot_value2_five_decl"), 2u) << "written on every call";
    EXPECT_EQ(Count(Lines(context, 1), "varying_out"), 1u);
    EXPECT_EQ(Count(Lines(context, 6), "varying_in"), 1u);
    EXPECT_EQ(Count(Lines(context, 1), "named_out"), 1u);
    EXPECT_EQ(Count(Lines(context, 2), "named_input_list"), 1u);
    EXPECT_EQ(Count(Lines(context, 7), "passed_a"), 1u);
    EXPECT_EQ(Count(Lines(context, 7), "passed_b"), 1u);
    EXPECT_EQ(Count(Lines(context, 7), "passed_c"), 1u);
    EXPECT_EQ(Count(Lines(context, 3), "passed_c_vertex"), 1u);
    // The guard covers declarations and shared blocks, not a member's own line. Class 41 is
    // described in two passes, so its line is there twice.
    EXPECT_EQ(Count(Lines(context, 7), "slot_value2"), 2u);
  }
}

// The switch stops the text and nothing else. Flags, declared slots, component lists, names and
// the record must come out as in a normal description, because later members and the draw code's
// constants depend on them and not on whether text was produced.
TEST_F(DescribeMembersTest, WithTheSwitchSetNoSectionChangesButTheStateDoes) {
  const uint32_t context = NewContext();
  const uint32_t record = core::NewLocked(0x44);
  Context(context).material_graph = record;
  Context(context).coordinate_components[3] = 0x3;
  const uint32_t named = NewMember(37);
  const uint32_t slot_line = NewMember(81, {{1, 5}});
  const uint32_t slot_input = NewMember(5, {{4, 3}});
  const uint32_t own = NewMember(49);
  const uint32_t to_record = NewMember(70);
  const uint32_t flagged = NewMember(102);
  *g_append_formatted_off = 1;
  // The six objects are chosen for the state they leave behind: class 37 a name, class 81 slot 5,
  // class 5 coordinate set 3, class 49 its own list, class 70 the record. The switch is global, so
  // it is put back before anything is checked.
  for (uint32_t object : {named, slot_line, slot_input, own, to_record, flagged}) Describe(object, context);
  *g_append_formatted_off = 0;
  for (uint32_t k = 0; k < render::kSectionCount; ++k) EXPECT_EQ(Section(context, k), "") << "section " << k;
  const render::ShaderGenContext& x = Context(context);
  // The comparison is for the whole value, so these six flags must be set and no other.
  EXPECT_EQ(x.emitter_flags, 0x80 | 0x40 | 0x20 | 0x10 | 0x08 | 0x04);
  EXPECT_EQ(x.slot_declared[5], 1);
  EXPECT_EQ(x.coordinate_used[3], 1);
  EXPECT_EQ(x.state_flags_b, render::kStateOption);
  for (uint32_t list : {render::kListPassedC, render::kListPassedB, render::kListPassedA}) EXPECT_EQ(x.lists[list].count, 4);
  // The mask 0x3 has two bits set, so the slot input allocates two components. Class 49 asks for
  // three whatever the mask says.
  EXPECT_EQ(At<ComponentList>(slot_input + kClassFieldsOffset).count, 2);
  EXPECT_EQ(At<ComponentList>(own + kClassFieldsOffset).count, 3);
  EXPECT_EQ(Name(named), "named_once_13");
  EXPECT_EQ(Name(to_record), "ambient_colour");
  // Word 1 times word 5, 1.5 * 5.5 = 8.25, has reached the record even though no section received
  // text.
  EXPECT_EQ(float(At<be<float>>(record + 0x24)), WordFloat(1) * WordFloat(5));
}

// Slots 0 to 15 exist. For a number outside that range the description still returns 1 and keeps
// the header, but it writes no further line, declares no slot and leaves a log entry.
TEST_F(DescribeMembersTest, SlotsAboveFifteenAreRefusedAfterTheHeader) {
  struct Refused {
    uint32_t id;
    std::map<uint32_t, int32_t> ints;
    size_t lines;  // of section 7: the header, and the slot input's fallback
  };
  // The value -1 becomes a very large unsigned number and so fails the same upper bound as 16.
  // Class 48 has a valid first slot, 2, and an invalid second, 99: both must be tested before
  // either is declared, or slot 2 would be left marked. Only the slot input writes a second line,
  // its fallback.
  const Refused cases[] = {
      {29, {{1, 16}}, 1}, {81, {{1, -1}}, 1}, {48, {{1, 2}, {3, 99}}, 1}, {41, {{1, 16}}, 1}, {99, {{1, 1000}}, 1},
      {5, {{4, 16}}, 2},
  };
  for (const Refused& c : cases) {
    // The capture is made anew for every case, so each refusal has to log for itself and cannot
    // pass on an entry from the case before.
    orvix::test::LogCapture log;
    const uint32_t context = NewContext();
    EXPECT_EQ(Describe(NewMember(c.id, c.ints), context), 1u);
    EXPECT_EQ(Lines(context, 7).size(), c.lines) << "class " << c.id;
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Section(context, k), "") << "class " << c.id << " section " << k;
    for (uint8_t declared : Context(context).slot_declared) EXPECT_EQ(declared, 0);
    EXPECT_FALSE(log.lines().empty());
    Free(context);
  }
}

// These members put three scaled floats and one unchanged word into the record that the context
// points to. In text they give only the header, and the object takes a fixed name whether or not
// there is a record.
TEST_F(DescribeMembersTest, RecordMembersWriteTheirWordsOnlyWhereThereIsARecord) {
  struct RecordCase {
    uint32_t id;
    uint32_t offset;
    float scale;
    std::array<uint32_t, 3> floats;  // byte offsets of the scaled floats
    uint32_t copied;                  // byte offset of the word copied unchanged
    const char* name;
  };
  const RecordCase cases[] = {
      // Named as the pixel constants that the batch draw fills from those record words.
      {70, 0x24, 1.0f, {0x1B4, 0x1B8, 0x1BC}, 0x1C0, "ambient_colour"},
      {71, 0x34, 3.0f, {0x1B4, 0x1B8, 0x1BC}, 0x1C0, "material_colour"},
      {98, 0x24, 3.0f, {0x1B4, 0x1B8, 0x1BC}, 0x1C0, "ambient_colour"},
  };
  for (const RecordCase& c : cases) {
    const uint32_t context = NewContext();
    const uint32_t record = core::NewLocked(0x44);
    // The record is cleared so that a value found in it later can only have come from the
    // description.
    orvix::console::GuestMemset(record, 0, 0x44);
    Context(context).material_graph = record;
    const uint32_t object = NewMember(c.id);
    // Word 5, at 0x1C4, is the scale. For class 71 it is 3, so words 1.5, 2.5 and 3.5 arrive as
    // 4.5, 7.5 and 10.5 at record offsets 0x34, 0x38 and 0x3C, with the copied word behind them at
    // 0x40.
    SetFloat(object, 0x1C4, c.scale);
    SetWord(object, c.copied, 0xFFC00001);  // a NaN's bits, copied as a word
    Describe(object, context);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(float(At<be<float>>(record + c.offset + 4 * i)), WordFloat(i + 1) * c.scale) << "class " << c.id;
    }
    EXPECT_EQ(At<be<uint32_t>>(record + c.offset + 12), 0xFFC00001u);
    EXPECT_EQ(Name(object), c.name);
    EXPECT_EQ(Lines(context, 7).size(), 1u) << "the header only";
    // Now there is no record to write to, and the member must leave that part out. The object is
    // given another name first, because otherwise the name left by the first description would
    // satisfy the last check.
    Context(context).material_graph = 0;
    SetName(object, "again");
    Describe(object, context);
    EXPECT_EQ(Name(object), c.name);
  }
}

// For class 5, word 4 selects a coordinate set and the context's mask for that set tells which
// components exist. Missing components read as 0, and present ones are packed together: with mask
// 0xA, y and w are the first and second passed components, so w reads from .y.
TEST_F(DescribeMembersTest, TheSlotInputListsThePresentComponentsAndKeepsItsAllocation) {
  struct MaskCase {
    uint8_t mask;
    const char* components;  // the prefix of the pair lines
    const char* reads;       // the unpacked components
    size_t pairs;
  };
  // The vertex reads the set's coordinates, its weight for z and w; the pixel spreads what was
  // passed over the present components.
  const MaskCase cases[] = {
      {0xA, " float2(coordinate3.y,coordinate_weight3)", "0,N_coordinates.x,0,N_coordinates.y", 2},
      {0xF, " float4(coordinate3.x,coordinate3.y,coordinate_weight3,coordinate_weight3)",
       "N_coordinates.x,N_coordinates.y,N_coordinates.z,N_coordinates.w", 4},
      {0x8, " float(coordinate_weight3)", "0,0,0,N_coordinates.x", 1},
  };
  for (const MaskCase& c : cases) {
    const uint32_t object = NewMember(5, {{4, 3}});
    const std::string n = Name(object);
    std::string reads = c.reads;
    // Only the N is replaced and the underscore stays, so the next search starts on text that
    // still holds _coordinates. The loop ends only if the object's name neither contains N_ nor
    // ends in N.
    for (size_t at; (at = reads.find("N_")) != std::string::npos;) reads.replace(at, 1, n);
    for (int round = 0; round < 2; ++round) {
      const uint32_t context = NewContext();
      Context(context).coordinate_components[3] = c.mask;
      Describe(object, context);
      const std::vector<Fields> writes = Tagged(context, 3, "write");
      // The mask is cast to int in the message because a uint8_t would be printed as a character.
      ASSERT_EQ(writes.size(), c.pairs) << int(c.mask);
      // Every pair line carries the same prefix, the full vector that the vertex side reads. There
      // is one pair line for each present component, so 0xF gives four lines with the same third
      // value.
      for (const Fields& w : writes) EXPECT_EQ(w[3], c.components);
      EXPECT_NE(Section(context, 7).find("float4 " + n + " = float4(" + reads + ");\n"), std::string::npos)
          << Section(context, 7);
      // The second description reuses the object's list: the new table stays free.
      const auto& occupancy = Context(context).occupancy;
      // Counts the taken cells among the first 32 of the table. In round 0 they equal the present
      // components. In round 1 the object already has its list, so the second context's table
      // stays empty although the same lines are written into it.
      const uint32_t taken = uint32_t(std::count(&occupancy[0][0], &occupancy[0][0] + 32, 1));
      EXPECT_EQ(taken, round == 0 ? c.pairs : 0u) << int(c.mask);
      EXPECT_EQ(Context(context).coordinate_used[3], 1);
    }
  }
  const uint32_t context = NewContext();
  // A set without components takes the other path: the fallback line is written, no list is
  // allocated, and the set is not marked as used.
  const uint32_t empty = NewMember(5, {{4, 3}});
  Describe(empty, context);
  EXPECT_EQ(Tagged(context, 7, "slot_input_none"), (std::vector<Fields>{{"slot_input_none", Name(empty)}}));
  EXPECT_EQ(At<ComponentList>(empty + kClassFieldsOffset).count, 0);
  EXPECT_EQ(Context(context).coordinate_used[3], 0);
}

// A new object is made for every mask, since an object that has its list keeps it and a later mask
// would not change the count.
TEST_F(DescribeMembersTest, TheMaskedMemberTakesComponentsByItsMask) {
  // Bits 0 and 1 are counted, while bit 2 or bit 3 raises the result to four. So 0x1 and 0x2 both
  // give one component, 0x3 gives two, and 0x5 gives four and not two.
  const std::pair<uint8_t, int8_t> cases[] = {{0x0, 0}, {0x1, 1}, {0x2, 1}, {0x3, 2}, {0x5, 4}, {0x8, 4}};
  for (auto [mask, count] : cases) {
    const uint32_t context = NewContext();
    const uint32_t object = NewMember(46);
    At<uint8_t>(object + 0x1BD) = mask;
    Describe(object, context);
    EXPECT_EQ(At<ComponentList>(object + kClassFieldsOffset).count, count) << int(mask);
    EXPECT_EQ(Tagged(context, 3, "write").size(), size_t(count));
    // The value line, then the passed components; without any the output is zero.
    EXPECT_EQ(Lines(context, 7).size(), count == 0 ? 2u : 3u);
    EXPECT_EQ(Tagged(context, 7, "slot_input_none").size(), count == 0 ? 1u : 0u);
  }
}

// The two classes read the same mode word differently: class 20 is bypassed by any value but 0,
// class 28 only by 1. Mode 2 therefore separates them. Flag 0x8 in the context bypasses both even
// in mode 0.
TEST_F(DescribeMembersTest, SlotPairMembersFollowTheModeWordAndTheContextFlag) {
  struct PairCase {
    uint32_t id;
    uint32_t mode;
    uint32_t flags;
    bool bypassed;
  };
  const PairCase cases[] = {{20, 0, 0, false}, {20, 2, 0, true}, {28, 2, 0, false}, {28, 1, 0, true},
                            {20, 0, 0x8, true}, {28, 0, 0x8, true}};
  // The mode word is global and is set again for every case. It goes back to 0 after the loop,
  // because other tests describe these classes and expect the full lines.
  for (const PairCase& c : cases) {
    *render::g_describe_mode_word = c.mode;
    const uint32_t context = NewContext();
    Context(context).second_state = c.flags;
    const uint32_t object = NewMember(c.id);
    Describe(object, context);
    const std::vector<Fields> lines = Lines(context, 7);
    const std::string what = "class " + std::to_string(c.id) + " mode " + std::to_string(c.mode);
    if (c.bypassed) {
      // The header is compared with itself, so the check is really about the rest: there is
      // exactly one more line, the bypass with the object's name. Slots 8 and 9 must then be
      // undeclared, since nothing uses them.
      EXPECT_EQ(lines, (std::vector<Fields>{lines[0], {"slot_pair_bypass", Name(object)}})) << what;
      EXPECT_EQ(Context(context).slot_declared[8] + Context(context).slot_declared[9], 0) << what;
      continue;
    }
    EXPECT_EQ(Tagged(context, 5, "slot"), (std::vector<Fields>{{"slot", "8", "8"}, {"slot", "9", "9"}})) << what;
    const std::string loop = c.id == 20 ? "slot_pair_loop_a" : "slot_pair_loop_b";
    const std::vector<Fields> loops = Tagged(context, 7, loop);
    ASSERT_EQ(loops.size(), 2u) << what;
    // Positions of two values in the loop line, counted with the tag as field 0. A vector text
    // such as float4(v0.x,v0.y,v0.z,v0.w) is a single field. Any change to the order of the values
    // in a loop line moves these numbers.
    const size_t letter = c.id == 20 ? 4 : 22;
    const size_t eight = c.id == 20 ? 9 : 37;
    // The first pass must show 1, x and 8, the second 2, y and 9. These are the pass number from
    // one, the component letter and the slot that the pass reads.
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(loops[i][1], std::to_string(i + 1));
      EXPECT_EQ(loops[i][letter], std::string(1, char('x' + i)));
      EXPECT_EQ(loops[i][eight], std::to_string(i + 8));
    }
  }
  *render::g_describe_mode_word = 0;
}

// The component list lies in the object, so a second context gets the same assignments without
// taking cells in its own table. That keeps the written lines equal from context to context until
// the clearing slot resets the list.
TEST_F(DescribeMembersTest, AnObjectsOwnListOutlivesItsContextUntilClearPending) {
  const uint32_t object = NewMember(49);
  const uint32_t first = NewContext();
  Describe(object, first);
  // The list is copied here. The later checks read the object again, so they see what the second
  // description left.
  const ComponentList list = At<ComponentList>(object + kClassFieldsOffset);
  EXPECT_EQ(list.count, 3);
  const uint32_t second = NewContext();
  Describe(object, second);
  const auto& occupancy = Context(second).occupancy;
  EXPECT_EQ(std::count(&occupancy[0][0], &occupancy[0][0] + 32, 1), 0);
  EXPECT_EQ(Tagged(second, 3, "write"), Tagged(first, 3, "write"));
  EXPECT_EQ(Tagged(second, 3, "write").size(), 3u);

  const uint32_t masked = NewMember(46);
  At<uint8_t>(masked + 0x1BD) = 0x1;
  Describe(masked, first);
  EXPECT_EQ(At<ComponentList>(masked + kClassFieldsOffset).count, 1);
  // The pending mark is set before the slot is called, as the state in which the slot is expected
  // to empty the list. Mask 0x1 had filled the list with one component, so a count of 0 can only
  // come from this call.
  At<TypeDescriptor>(masked).pending = 1;
  CallSlot(masked, kSlotClearPending);
  EXPECT_EQ(At<ComponentList>(masked + kClassFieldsOffset).count, 0);
}

// Each failing call still returns 1, writes no section text and logs. The address that is no
// context is tried first, while the pool still exists, so that this call fails because of the
// context and the two after it because of the pool.
TEST_F(DescribeMembersTest, WithoutAPoolOrAContextMembersWriteNothing) {
  orvix::test::LogCapture log;
  const uint32_t context = NewContext();
  const uint32_t object = NewMember(24);
  EXPECT_EQ(Describe(object, 0x10), 1u);
  ScratchTextPoolDestroy();
  EXPECT_EQ(Describe(object, context), 1u);
  EXPECT_EQ(Describe(NewMember(13), context), 1u);
  for (uint32_t k = 0; k < render::kSectionCount; ++k) EXPECT_EQ(Section(context, k), "");
  EXPECT_GE(log.lines().size(), 3u);
}


// What each member reads: the inputs up to the count, the class bytes up to the end, and whether
// it keeps a component list of its own at +436.
struct MemberNeeds {
  uint32_t address;
  const char* name;
  uint32_t inputs;
  // An offset from the start of the object, one past the last byte read. 436 is where the added
  // fields begin and so means that none is read, and 452 covers words 1 to 4.
  uint32_t end;
  bool own_list;
};

// A member reads its inputs and words at fixed places and relies on its class to have them. This
// test walks all classes and compares each binding with the table, so binding a member to a
// smaller class fails here and not as a read past the end of an object.
TEST_F(DescribeMembersTest, EveryMemberIsBoundToClassesThatHaveWhatItReads) {
  // For input counts the highest index decides, not how many are used: the model of class 48's
  // line reads inputs 0, 1 and 3 and so needs four. DescribeMaskedComponents ends at 446 because
  // its mask is the byte at 445.
  const MemberNeeds needs[] = {
      {TARN_GUEST_ADDRESS(DescribeScaledConstantDecl), "DescribeScaledConstantDecl", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordLine), "DescribeFieldRecordLine", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTargetValues), "DescribeTargetValues", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeConstantDecl), "DescribeConstantDecl", 0, 452, false},
      {TARN_GUEST_ADDRESS(DescribeSlotInput), "DescribeSlotInput", 0, 452, true},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordCLine), "DescribeFieldRecordCLine", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordCFlagLine), "DescribeFieldRecordCFlagLine", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeNameLine), "DescribeNameLine", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlotIndexDecl), "DescribeSlotIndexDecl", 0, 452, false},
      {TARN_GUEST_ADDRESS(DescribeInput3Line), "DescribeInput3Line", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeFourScalarsLine), "DescribeFourScalarsLine", 4, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput4Line), "DescribeInput4Line", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput3LineB), "DescribeInput3LineB", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput4LineB), "DescribeInput4LineB", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput4LineC), "DescribeInput4LineC", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoScalarsLine), "DescribeTwoScalarsLine", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeScalarStepLine), "DescribeScalarStepLine", 1, 444, false},
      {TARN_GUEST_ADDRESS(DescribeThreeVectorsDecl), "DescribeThreeVectorsDecl", 0, 484, false},
      {TARN_GUEST_ADDRESS(DescribeRepeatedInputLine), "DescribeRepeatedInputLine", 1, 448, false},
      {TARN_GUEST_ADDRESS(DescribeInputConstantDecl), "DescribeInputConstantDecl", 1, 452, false},
      {TARN_GUEST_ADDRESS(DescribeFourGroupsLine), "DescribeFourGroupsLine", 2, 452, false},
      {TARN_GUEST_ADDRESS(DescribeRepeatedInputDecl), "DescribeRepeatedInputDecl", 1, 448, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsDecl), "DescribeTwoInputsDecl", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlotLineA), "DescribeSlotLineA", 1, 444, false},
      {TARN_GUEST_ADDRESS(DescribeSlotLineB), "DescribeSlotLineB", 2, 440, false},
      {TARN_GUEST_ADDRESS(DescribeSlotLineC), "DescribeSlotLineC", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeTwoSlotLine), "DescribeTwoSlotLine", 4, 448, false},
      {TARN_GUEST_ADDRESS(DescribeSlotLineD), "DescribeSlotLineD", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeScaledVector), "DescribeScaledVector", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeScaledVectorToRecordA), "DescribeScaledVectorToRecordA", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeScaledVectorToRecordB), "DescribeScaledVectorToRecordB", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeNineFloatsA), "DescribeNineFloatsA", 0, 484, false},
      {TARN_GUEST_ADDRESS(DescribeNineFloatsB), "DescribeNineFloatsB", 0, 484, false},
      {TARN_GUEST_ADDRESS(DescribeOptionalDeclarationsValues), "DescribeOptionalDeclarationsValues", 0, 456, false},
      {TARN_GUEST_ADDRESS(DescribeOptionalDeclarations), "DescribeOptionalDeclarations", 0, 440, false},
      {TARN_GUEST_ADDRESS(DescribeSharedBlockOnly), "DescribeSharedBlockOnly", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeNameDeclaration), "DescribeNameDeclaration", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeFixedLines), "DescribeFixedLines", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeNamedOnceBlock), "DescribeNamedOnceBlock", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlot7), "DescribeSlot7", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlot6), "DescribeSlot6", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlot6Scalar), "DescribeSlot6Scalar", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2), "DescribeSlotValue2", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Five), "DescribeSlotValue2Five", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Shared), "DescribeSlotValue2Shared", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Block), "DescribeSlotValue2Block", 1, 440, false},
      {TARN_GUEST_ADDRESS(DescribeInput4), "DescribeInput4", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput3), "DescribeInput3", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput3Named), "DescribeInput3Named", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInput4And3), "DescribeInput4And3", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeInputAndVector), "DescribeInputAndVector", 1, 452, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsA), "DescribeTwoInputsA", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsB), "DescribeTwoInputsB", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsC), "DescribeTwoInputsC", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsD), "DescribeTwoInputsD", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsNamed), "DescribeTwoInputsNamed", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsFirstA), "DescribeTwoInputsFirstA", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsFirstC), "DescribeTwoInputsFirstC", 2, 436, false},
      {TARN_GUEST_ADDRESS(DescribeThreeInputs), "DescribeThreeInputs", 3, 436, false},
      {TARN_GUEST_ADDRESS(DescribeScaledInputRows), "DescribeScaledInputRows", 1, 452, false},
      {TARN_GUEST_ADDRESS(DescribeScaledInputRowsFirst), "DescribeScaledInputRowsFirst", 1, 452, false},
      {TARN_GUEST_ADDRESS(DescribeInputLongLine), "DescribeInputLongLine", 2, 448, false},
      {TARN_GUEST_ADDRESS(DescribeSharedListInput), "DescribeSharedListInput", 1, 436, false},
      {TARN_GUEST_ADDRESS(DescribeContextComponents), "DescribeContextComponents", 0, 436, false},
      {TARN_GUEST_ADDRESS(DescribeOwnComponents), "DescribeOwnComponents", 1, 445, true},
      {TARN_GUEST_ADDRESS(DescribeMaskedComponents), "DescribeMaskedComponents", 1, 446, true},
      {TARN_GUEST_ADDRESS(DescribeSlotPairA), "DescribeSlotPairA", 3, 436, false},
      {TARN_GUEST_ADDRESS(DescribeSlotPairB), "DescribeSlotPairB", 2, 436, false},
  };
  std::set<std::string> bound;
  for (uint32_t id = 0; id < kClassCount; ++id) {
    const uint32_t object = CreateObjectByType(0, id);
    const uint32_t member = SlotTarget(object, kSlotDescribe);
    // A class without a describe member has nothing to compare, and the render area's members are
    // described by their own tests.
    if (member == 0 || RenderAreaMember(member)) continue;
    const MemberNeeds* need = nullptr;
    for (const MemberNeeds& n : needs) {
      if (n.address == member) need = &n;
    }
    ASSERT_NE(need, nullptr) << "class " << id << " has a describe member outside the list";
    // A set, because one member may be bound to several classes and must count once. The size
    // check after the loop then works in the other direction: a row whose member is bound to no
    // class makes the set smaller than the table.
    bound.insert(need->name);
    EXPECT_GE(At<TypeDescriptor>(object).input_count, need->inputs) << need->name << " on class " << id;
    EXPECT_GE(BindingOf(id).size, need->end) << need->name << " on class " << id;
    EXPECT_TRUE(!need->own_list || BindingOf(id).component_list) << need->name << " on class " << id;
  }
  EXPECT_EQ(bound.size(), std::size(needs));
}

// The members as the rules give them, for the graph tests: each writes into the model what its
// member writes into a context (the header line comes first, from the model's frame).
namespace dm = describe_model;
using ModelMember = std::function<void(dm::Description&, dm::Object&)>;

// Maps the guest address of a member to a function that does the same to the model. The address is
// the key, not the class number, so classes that share a member share its rule. A rule changes the
// model's object too, since names and own lists carry over to later lines.
std::map<uint32_t, ModelMember> ModelMembers() {
  using dm::Description;
  using dm::Join;
  using dm::Num;
  using dm::Object;
  using dm::Repeat;
  using dm::kA;
  using dm::kB;
  using dm::kC;
  using V = std::vector<std::string>;
  const auto x = [](const Object& o, uint32_t k) { return Num(o.X(k)); };
  const auto i = [](const Object& o, uint32_t k) { return dm::Int(o.I(k)); };
  // A product formed in single precision, then widened.
  const auto product = [](float a, float b) { return Num(double(a * b)); };
  // The number of defaults in the list is the width that is asked for: four values ask for a
  // float4 and one asks for a scalar. The defaults themselves appear only when the input is
  // unconnected.
  const auto v = [](const Object& o, uint32_t k, std::vector<float> d) { return dm::Value(o.inputs[k], d); };
  const auto pair_value = [v](const Object& o) { return v(o, 0, {dm::kPair, dm::kPair}); };
  const auto slot_value = [v](const Object& o) { return v(o, 0, {kC, kC}); };
  // Shared by the two repeated-input members, which differ only in the tag. It gives 29 values:
  // word 1 appears once, words 2 and 3 twice each, and the input text four times.
  const auto repeated = [x](const Object& o, const std::string& t) {
    const std::string& n = o.name;
    return Join({{n, x(o, 1)}, Repeat(n, 5), {t, x(o, 2), n, t, x(o, 3)}, Repeat(n, 12), {x(o, 2), n, x(o, 3), t, t}});
  };
  // The input text is formed once and repeated before each of the four scaled words. With the
  // scale of 2 that the case table shows, the words 1.5 to 4.5 become 3, 5, 7 and 9.
  const auto scaled_rows = [product, v](const Object& o) {
    const std::string t = v(o, 0, {kA, kA, kA, kA});
    V out{o.name};
    for (uint32_t k = 1; k <= 4; ++k) out.insert(out.end(), {t, product(o.X(k), dm::kD)});
    return out;
  };
  // A return value of true means that the bypass line has been written and the caller must stop at
  // once, before it declares slots. The caller passes its own reading of the mode word, and the
  // context flag is tested here for both.
  const auto slot_pair_bypassed = [](Description& d, const Object& o, bool bypass) {
    if (!bypass && (d.flag_word & 0x8) == 0) return false;
    d.Line(7, "slot_pair_bypass", {o.name});
    return true;
  };
  // An empty own list is allocated first, because the pair lines are formed from it. A list with a
  // count is used as it is, which lets a second context repeat the lines without taking cells.
  const auto components = [v](Description& d, Object& o, uint32_t n, const char* value_tag) {
    if (o.own.count == 0) d.Allocate(o.own, n);
    d.Line(7, value_tag, {o.name, v(o, 0, {kA, kA, kA, kA})});
    d.Pairs(o.own, test::FillText(types::kTextComponentPrefix, {o.name}));
  };
  // Builds a rule for members that write a name and two four-component inputs. The one default
  // fills all four components of both, and everything is captured by value because the returned
  // function outlives this call.
  const auto two_inputs = [v](uint32_t k, const char* tag, float dflt) {
    return [v, k, tag, dflt](Description& d, Object& o) {
      const std::string t1 = v(o, 1, {dflt, dflt, dflt, dflt}), t0 = v(o, 0, {dflt, dflt, dflt, dflt});
      d.Line(k, tag, {o.name, t0, t1});
    };
  };
  return {
      {TARN_GUEST_ADDRESS(DescribeScaledConstantDecl),
       [product](Description& d, Object& o) {
         d.Line(5, "constant", {o.name, product(o.X(1), o.X(5)), product(o.X(2), o.X(5)), product(o.X(3), o.X(5)),
                                product(o.X(4), o.X(5))});
       }},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordLine),
       [](Description& d, Object& o) {
         // The helper comes before the member's own line. The texts are compared in order, so the
         // two must not change places where they write to the same section.
         d.FieldRecord(o);
         d.Line(7, "field_record", {o.name});
       }},
      {TARN_GUEST_ADDRESS(DescribeTargetValues), [](Description&, Object& o) { o.name = "ambient_colour"; }},
      {TARN_GUEST_ADDRESS(DescribeConstantDecl),
       [x](Description& d, Object& o) { d.Line(5, "constant", {o.name, x(o, 1), x(o, 2), x(o, 3), x(o, 4)}); }},
      {TARN_GUEST_ADDRESS(DescribeSlotInput), [](Description& d, Object& o) { d.SlotInput(o); }},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordCLine),
       [](Description& d, Object& o) {
         d.SharedListB(o);
         d.Line(7, "field_record_c", {o.name});
       }},
      {TARN_GUEST_ADDRESS(DescribeFieldRecordCFlagLine),
       [](Description& d, Object& o) {
         d.SharedListB(o);
         d.Line(7, "field_record_c_flag", Repeat(o.name, 3));
       }},
      {TARN_GUEST_ADDRESS(DescribeNameLine), [](Description& d, Object& o) { d.Line(7, "name", {o.name}); }},
      {TARN_GUEST_ADDRESS(DescribeSlotIndexDecl),
       [i](Description& d, Object& o) { d.Line(7, "slot_index", {o.name, i(o, 4)}); }},
      {TARN_GUEST_ADDRESS(DescribeInput3Line),
       [v](Description& d, Object& o) {
         d.Line(7, "input3_line", Join({{o.name, v(o, 0, {kA, kA, kA})}, Repeat(o.name, 5)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeFourScalarsLine),
       [v](Description& d, Object& o) {
         const std::string t3 = v(o, 3, {kA}), t2 = v(o, 2, {kB}), t1 = v(o, 1, {kB}), t0 = v(o, 0, {kB});
         d.Line(7, "four_scalars", {o.name, t0, t1, t2, t3});
       }},
      {TARN_GUEST_ADDRESS(DescribeInput4Line),
       [v](Description& d, Object& o) {
         d.Line(7, "input4_line", Join({{o.name, v(o, 0, {kB, kB, kB, kB})}, Repeat(o.name, 5)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeInput3LineB),
       [v](Description& d, Object& o) {
         d.Line(7, "input3_line_b", {o.name, o.name, o.name, v(o, 0, {kB, kB, kB})});
       }},
      {TARN_GUEST_ADDRESS(DescribeInput4LineB),
       [v](Description& d, Object& o) { d.Line(7, "input4_line_b", {o.name, v(o, 0, {kB, kB, kB, kA})}); }},
      {TARN_GUEST_ADDRESS(DescribeInput4LineC),
       [v](Description& d, Object& o) { d.Line(7, "input4_line_c", {o.name, v(o, 0, {kA, kA, kA, kA})}); }},
      {TARN_GUEST_ADDRESS(DescribeTwoScalarsLine),
       [v](Description& d, Object& o) {
         const std::string t1 = v(o, 1, {kB}), t0 = v(o, 0, {kB});
         d.Line(7, "two_scalars", {o.name, t0, t1, o.name});
       }},
      {TARN_GUEST_ADDRESS(DescribeScalarStepLine),
       [v](Description& d, Object& o) {
         const std::string t0 = v(o, 0, {kB});
         // Both integers become floats before the offset is applied, and the arithmetic stays in
         // single precision until the result is widened. The offset is taken from the first word
         // and added to the second.
         const std::string u = Num(double((float(o.I(1)) - dm::kStepOffset) * dm::kStepScale));
         const std::string w = Num(double((float(o.I(2)) + dm::kStepOffset) * dm::kStepScale));
         d.Line(7, "scalar_step", Join({{o.name, u, t0, o.name, w, t0}, Repeat(o.name, 7)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeThreeVectorsDecl),
       [x](Description& d, Object& o) {
         const std::string& n = o.name;
         // The vectors do not follow the order of the words: 7 to 9 come first, then 4 to 6, then
         // 10 to 12. Words 1 to 3 are not written.
         d.Line(7, "three_vectors",
                {n, x(o, 7), x(o, 8), x(o, 9), n, x(o, 4), x(o, 5), x(o, 6), n, x(o, 10), x(o, 11), x(o, 12)});
       }},
      {TARN_GUEST_ADDRESS(DescribeRepeatedInputLine),
       [v, repeated](Description& d, Object& o) {
         d.Line(7, "repeated_input", repeated(o, v(o, 0, {kB, kB, kB, kB})));
       }},
      {TARN_GUEST_ADDRESS(DescribeInputConstantDecl),
       [x, v](Description& d, Object& o) {
         d.Line(7, "input_constant", {o.name, v(o, 0, {kA, kA, kA, kA}), x(o, 1), x(o, 2), x(o, 3), x(o, 4)});
       }},
      {TARN_GUEST_ADDRESS(DescribeFourGroupsLine),
       [v, product](Description& d, Object& o) {
         V values{o.name};
         // Every group holds the four-component input, one scaled word and the scalar input. With
         // the scale of 4 from the case table, the words 1.5 to 4.5 become 6, 10, 14 and 18.
         for (uint32_t k = 1; k <= 4; ++k) {
           const std::string t1 = v(o, 1, {kB}), t0 = v(o, 0, {kB, kB, kB, kB});
           values.insert(values.end(), {t0, product(o.X(k), dm::kGroupScale), t1});
         }
         d.Line(7, "four_groups", values);
       }},
      {TARN_GUEST_ADDRESS(DescribeRepeatedInputDecl),
       [v, repeated](Description& d, Object& o) {
         d.Line(7, "repeated_input_decl", repeated(o, v(o, 0, {kB, kB, kB, kB})));
       }},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsDecl), two_inputs(7, "two_inputs_decl", kA)},
      {TARN_GUEST_ADDRESS(DescribeSlotLineA),
       [x, i, v, pair_value](Description& d, Object& o) {
         // The blocks, slots and lists are requested before the line is formed, because the line
         // reads list 4, which must have its components by then. The order among them counts too,
         // since it settles which register each list gets.
         d.SharedBlock(o);
         d.Slot(uint32_t(o.I(1)));
         d.FieldRecord(o);
         d.SharedListA(o);
         const std::string t0 = v(o, 0, {kB, kB, kB, kB}), p = d.ReadList(4), u = pair_value(o), &n = o.name;
         d.Line(7, "slot_line_a", Join({{n, i(o, 1), u, n, n, p}, Repeat(n, 6), {x(o, 2), n, n, t0}}));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotLineB),
       [i, v, pair_value](Description& d, Object& o) {
         d.SharedBlock(o);
         d.Slot(uint32_t(o.I(1)));
         d.FieldRecord(o);
         d.SharedListA(o);
         const std::string t0 = v(o, 0, {kB, kB, kB, kB}), t1 = v(o, 1, {dm::kSecond}), p = d.ReadList(4);
         const std::string u = pair_value(o), &n = o.name;
         d.Line(7, "slot_line_b", Join({{n, i(o, 1), u, n, n, p, n, p, n, p}, Repeat(n, 6), {t1, n, n, t0}}));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotLineC),
       [i, pair_value](Description& d, Object& o) {
         d.Slot(uint32_t(o.I(1)));
         d.Line(7, "slot_line_c", {o.name, i(o, 1), pair_value(o)});
       }},
      {TARN_GUEST_ADDRESS(DescribeTwoSlotLine),
       [x, i, v, pair_value](Description& d, Object& o) {
         d.SharedBlock(o);
         d.Slot(uint32_t(o.I(1)));
         d.Slot(uint32_t(o.I(3)));
         // The shared list is requested before the field record, the reverse of the other two slot
         // lines. The record's components then fall into the second register, which is why the
         // unconnected case expects v1 here and v0 there.
         d.SharedListA(o);
         d.FieldRecord(o);
         const std::string t3 = v(o, 3, {kB, kB, kB, kB}), t1 = v(o, 1, {kB, kB, kB, kB});
         const std::string t0 = v(o, 0, {kB, kB, kB, kB}), p = d.ReadList(4), u = pair_value(o);
         const std::string &n = o.name, &n1 = o.name1, i1 = i(o, 1);
         d.Line(7, "two_slot",
                Join({{n, i1, u, n, n, p, n, p, n, p}, Repeat(n, 5), {x(o, 2), n, n, t0, n, t1, n1, t3, n, n, i(o, 3)},
                      {n, n1, i1}, Repeat(n1, 3), {i1}, Repeat(n1, 4), {n, n1, n, n1, n1}}));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotLineD),
       [i, v](Description& d, Object& o) {
         d.Slot(uint32_t(o.I(1)));
         d.Line(7, "slot_line_d", {o.name, i(o, 1), v(o, 0, {kB, kB})});
       }},
      {TARN_GUEST_ADDRESS(DescribeOptionalDeclarations),
       [](Description& d, Object& o) { d.OptionalDeclarations(o, false); }},
      {TARN_GUEST_ADDRESS(DescribeOptionalDeclarationsValues),
       [](Description& d, Object& o) { d.OptionalDeclarations(o, true); }},
      {TARN_GUEST_ADDRESS(DescribeScaledVector),
       [product](Description& d, Object& o) {
         d.Line(5, "scaled_vector", {o.name, product(o.X(1), o.X(5)), product(o.X(2), o.X(5)),
                                     product(o.X(3), o.X(5)), product(o.X(4), o.X(5))});
       }},
      {TARN_GUEST_ADDRESS(DescribeScaledVectorToRecordA), [](Description&, Object& o) { o.name = "ambient_colour"; }},
      {TARN_GUEST_ADDRESS(DescribeScaledVectorToRecordB), [](Description&, Object& o) { o.name = "material_colour"; }},
      {TARN_GUEST_ADDRESS(DescribeNineFloatsA),
       [x](Description& d, Object& o) {
         V values;
         // Starts at word 4 and takes nine words, up to 12. The name is not part of this line, and
         // section 0 receives it.
         for (uint32_t k = 4; k <= 12; ++k) values.push_back(x(o, k));
         d.Line(0, "nine_floats_a", values);
       }},
      {TARN_GUEST_ADDRESS(DescribeNineFloatsB),
       [x](Description& d, Object& o) {
         V values;
         for (uint32_t k = 4; k <= 12; ++k) values.push_back(x(o, k));
         d.Line(0, "nine_floats_b", values);
       }},
      {TARN_GUEST_ADDRESS(DescribeSharedBlockOnly), [](Description& d, Object& o) { d.SharedBlock(o); }},
      {TARN_GUEST_ADDRESS(DescribeNameDeclaration), [](Description& d, Object& o) { d.Line(7, "name_decl", {o.name}); }},
      {TARN_GUEST_ADDRESS(DescribeFixedLines),
       [](Description& d, Object&) {
         d.Line(0, "fixed_1");
         d.Line(0, "fixed_2");
       }},
      {TARN_GUEST_ADDRESS(DescribeNamedOnceBlock), [](Description& d, Object& o) { d.NamedOnceBlock(o); }},
      {TARN_GUEST_ADDRESS(DescribeSlot7),
       [](Description& d, Object& o) {
         d.Slot(7);
         d.Line(7, "slot7", Repeat(o.name, 10));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlot6),
       [](Description& d, Object& o) {
         d.Slot(6);
         d.SharedListB(o);
         d.Line(7, "slot6", Repeat(o.name, 10));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlot6Scalar),
       [v](Description& d, Object& o) {
         d.Slot(6);
         d.SharedListB(o);
         d.Line(7, "slot6_scalar", Join({Repeat(o.name, 8), {v(o, 0, {kB})}}));
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2),
       [i, slot_value](Description& d, Object& o) {
         d.Slot(uint32_t(o.I(1)));
         d.Line(7, "slot_value2", {o.name, i(o, 1), slot_value(o)});
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Five),
       [i, slot_value](Description& d, Object& o) {
         d.Slot(uint32_t(o.I(1)));
         // This declaration has no once-only guard, unlike the slot just before it, so every
         // description adds it again.
         d.Line(5, "slot_value2_five_decl", {std::string(types::DescribeTextOf(types::kTextSlotValue2FiveTaps))});
         V values;
         for (int k = 0; k < 5; ++k) values.insert(values.end(), {i(o, 1), slot_value(o)});
         values.push_back(o.name);
         d.Line(7, "slot_value2_five", values);
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Shared),
       [i, slot_value](Description& d, Object& o) {
         d.SharedBlock(o);
         d.Slot(uint32_t(o.I(1)));
         d.SharedListA(o);
         d.Line(7, "slot_value2_shared", {o.name, i(o, 1), slot_value(o), o.name, o.name});
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotValue2Block),
       [i, slot_value](Description& d, Object& o) {
         // The slot block is requested before the slot itself. It takes the place that the shared
         // block has in the other slot members.
         d.SlotBlock(o);
         d.Slot(uint32_t(o.I(1)));
         d.Line(7, "slot_value2_block", Join({{o.name, i(o, 1), slot_value(o)}, Repeat(o.name, 10)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeInput4),
       [v](Description& d, Object& o) { d.Line(7, "input4", {o.name, v(o, 0, {kA, kA, kA, kA})}); }},
      {TARN_GUEST_ADDRESS(DescribeInput3),
       [v](Description& d, Object& o) { d.Line(7, "input3", {o.name, v(o, 0, {kA, kA, kB})}); }},
      {TARN_GUEST_ADDRESS(DescribeInput3Named),
       [v](Description& d, Object& o) {
         d.Line(7, "input3_named", Join({{o.name, v(o, 0, {kA, kA, kB})}, Repeat(o.name, 5)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeInput4And3),
       [v](Description& d, Object& o) {
         // The same input is read at two widths, once with four defaults and once with three. The
         // narrower text comes first in the line.
         const std::string t4 = v(o, 0, {kA, kA, kB, kA}), t3 = v(o, 0, {kA, kA, kB});
         d.Line(7, "input4_and_3", {o.name, t3, t4});
       }},
      {TARN_GUEST_ADDRESS(DescribeInputAndVector),
       [x, v](Description& d, Object& o) {
         d.Line(7, "input_and_vector", {o.name, v(o, 0, {kB, kB, kB, kB}), x(o, 1), x(o, 2), x(o, 3), x(o, 4)});
       }},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsA), two_inputs(7, "two_inputs_a", kB)},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsB), two_inputs(7, "two_inputs_b", kB)},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsC), two_inputs(7, "two_inputs_c", kA)},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsD), two_inputs(7, "two_inputs_d", kA)},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsNamed),
       [v](Description& d, Object& o) {
         const std::string t1 = v(o, 1, {kA, kA, kA, kA}), t0 = v(o, 0, {kA, kA, kA, kA});
         d.Line(7, "two_inputs_named", Join({{o.name, t0, o.name, t1}, Repeat(o.name, 9)}));
       }},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsFirstA), two_inputs(7, "two_inputs_a", kA)},
      {TARN_GUEST_ADDRESS(DescribeTwoInputsFirstC), two_inputs(7, "two_inputs_c", kA)},
      {TARN_GUEST_ADDRESS(DescribeThreeInputs),
       [v](Description& d, Object& o) {
         const std::string t2 = v(o, 2, {kA}), t1 = v(o, 1, {kA, kA, kA, kA}), t0 = v(o, 0, {kA, kA, kA, kA});
         d.Line(7, "three_inputs", {o.name, t0, t1, t2});
       }},
      {TARN_GUEST_ADDRESS(DescribeScaledInputRows),
       [scaled_rows](Description& d, Object& o) { d.Line(7, "scaled_rows", scaled_rows(o)); }},
      {TARN_GUEST_ADDRESS(DescribeScaledInputRowsFirst),
       [scaled_rows](Description& d, Object& o) { d.Line(7, "scaled_rows_first", scaled_rows(o)); }},
      {TARN_GUEST_ADDRESS(DescribeInputLongLine),
       [x, v](Description& d, Object& o) {
         const std::string t0 = v(o, 0, {kA, kA, kA, kA}), t1 = v(o, 1, {kA}), &n = o.name;
         d.Line(7, "input_long", Join({{n, t1, x(o, 1)}, Repeat(n, 5), {t0, x(o, 2), n, t0, x(o, 3)}, Repeat(n, 12),
                                       {x(o, 2), n, x(o, 3), t0, t0}}));
       }},
      {TARN_GUEST_ADDRESS(DescribeSharedListInput),
       [v](Description& d, Object& o) {
         d.SharedBlock(o);
         d.SharedListA(o);
         d.Line(7, "shared_list_input", {o.name, v(o, 0, {kA, kA, kB, kA})});
       }},
      {TARN_GUEST_ADDRESS(DescribeContextComponents), [](Description& d, Object& o) { d.ContextComponents(o); }},
      {TARN_GUEST_ADDRESS(DescribeOwnComponents),
       [components](Description& d, Object& o) {
         // Three components are asked for whatever the input is. The reading expression is formed
         // after the helper, since before it the list of a new object is still empty.
         components(d, o, 3, "own_value");
         d.Line(7, "own_components", {o.name, Description::Read(o.own)});
       }},
      {TARN_GUEST_ADDRESS(DescribeMaskedComponents),
       [components](Description& d, Object& o) {
         // One component for bit 0 or bit 1, two for both, four once bit 2 or bit 3 is set.
         uint32_t n = (o.mask & 0x1) != 0 ? 1 : 0;
         if ((o.mask & 0x2) != 0) ++n;
         // An assignment and not an addition: bit 2 or bit 3 replaces whatever the lower bits
         // gave, so mask 0x5 ends at four.
         if ((o.mask & 0xC) != 0) n = 4;
         // Returns before the helper runs, so with an empty mask the object keeps an empty list
         // and no pair line is written.
         if (n == 0) {
           d.Line(7, "slot_input_none", {o.name});
           return;
         }
         components(d, o, n, "masked_value");
         // A single component is spelled float without a digit, the others float2 or float4.
         d.Line(7, "masked_components",
                {n == 1 ? "float" : "float" + std::to_string(n), o.name, Description::Read(o.own)});
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotPairA),
       [v, slot_pair_bypassed](Description& d, Object& o) {
         // Any mode but 0 bypasses this member. The test comes first so that a bypassed
         // description declares neither slot 8 nor slot 9.
         if (slot_pair_bypassed(d, o, d.mode_word != 0)) return;
         d.Slot(8);
         d.Slot(9);
         d.FieldRecord(o);
         d.SlotPairDeclaration("slot_pair_decl_a");
         const std::string t0 = v(o, 0, {kA, kA, kB}), t2 = v(o, 2, {kB}), l4 = d.ReadList(4), &n = o.name;
         d.Line(7, "slot_pair_a", Join({{n, l4}, Repeat(n, 10), {t2, n, t0}, Repeat(n, 13)}));
         for (uint32_t k = 0; k < 2; ++k) {
           const std::string t1 = v(o, 1, {kA}), ik = dm::Int(k);
           // One counter gives four values: the number from one, the index from zero, the letter
           // and the slot. For k = 1 these are 2, 1, y and 9, and slot 9 is one of the two
           // declared above.
           d.Line(7, "slot_pair_loop_a", {dm::Int(k + 1), n, ik, std::string(1, dm::Letter(k)), n, n, ik, n,
                                          dm::Int(k + 8), n, n, n, t1, n, n});
         }
       }},
      {TARN_GUEST_ADDRESS(DescribeSlotPairB),
       [v, slot_pair_bypassed](Description& d, Object& o) {
         // Only mode 1 bypasses this member, so mode 2 gives the full text here while it bypasses
         // the other slot pair.
         if (slot_pair_bypassed(d, o, d.mode_word == 1)) return;
         d.Slot(8);
         d.Slot(9);
         d.SlotPairDeclaration("slot_pair_decl_b");
         const std::string& n = o.name;
         d.Line(7, "slot_pair_b", Join({{n, n, v(o, 0, {kA, kA, kB})}, Repeat(n, 9)}));
         for (uint32_t k = 0; k < 2; ++k) {
           // The field record is requested inside the loop, after the slot_pair_b line, while the
           // other slot pair requests it before its first line. List 4 is read just after, when it
           // has its components.
           d.FieldRecord(o);
           const std::string t1 = v(o, 1, {dm::kE}), l4 = d.ReadList(4), ik = dm::Int(k);
           V values{dm::Int(k + 1), n, ik, n, ik, ik, l4};
           // Seven name and index pairs follow the first seven values, which puts the letter at
           // field 22 of the line. Three more pairs and eight values follow, then the slot number
           // at field 37, the two positions that the slot pair test looks at.
           for (int p = 0; p < 7; ++p) values.insert(values.end(), {n, ik});
           values.push_back(std::string(1, dm::Letter(k)));
           for (int p = 0; p < 3; ++p) values.insert(values.end(), {n, ik});
           values.insert(values.end(), {n, n, ik, t1, n, n, ik, n, dm::Int(k + 8), n, ik});
           d.Line(7, "slot_pair_loop_b", values);
         }
       }},
  };
}

// Small graphs described into a zeroed context, joined as the builder joins them (sections 0 to 3
// and a line feed, then 5, 4, 6 and 7), against the same graphs described by the rules above.
class DescribeGraphTest : public DescribeMembersTest {
 protected:
  // The model of an object as the test made it: its class, names, added words and own list.
  dm::Object& Model(uint32_t object) {
    // The copy is made on first use and kept, so the model's object goes on from the state that
    // earlier rules left in it. It must be made before the object is first described, or it would
    // start with the changed name. A reference into the map stays valid when more objects are
    // added.
    if (auto it = models_.find(object); it != models_.end()) return it->second;
    dm::Object o;
    o.id = ClassIdOf(object);
    o.name = Name(object, 0);
    o.name1 = Name(object, 1);
    const uint32_t words = std::min<uint32_t>((BindingOf(o.id).size - kClassFieldsOffset) / 4, 12);
    for (uint32_t k = 1; k <= words; ++k) o.words[k] = At<be<uint32_t>>(object + kClassFieldsOffset + 4 * (k - 1));
    // The mask is the tenth byte of the added fields, so it is read only when the class is large
    // enough to contain it.
    if (BindingOf(o.id).size > kClassFieldsOffset + 9) o.mask = At<uint8_t>(object + kClassFieldsOffset + 9);
    return models_.emplace(object, o).first->second;
  }
  void Connect(uint32_t object, uint32_t k, uint32_t source, uint32_t selector) {
    // The connection is made twice, in the real object through its slot and in the model's copy.
    // If only one of them were made, the texts would differ for a reason that has nothing to do
    // with the member.
    EXPECT_EQ(CallSlot<uint32_t>(object, kSlotConnectInput, k, source, selector, 0u), 1u)
        << "input " << k << " of class " << ClassIdOf(object);
    // The source must come from Source(), which records its width and name. Another object's
    // address makes the lookup throw.
    const auto [width, name] = sources_.at(source);
    Model(object).inputs[k] = {true, width, selector, name};
  }
  // A source node whose output 0 has the width code kind: 4, 1, 2 and 3 are one to four components.
  uint32_t Source(uint32_t kind, const std::string& name) {
    const uint32_t source = CreateObjectByType(0, 0);
    CallSlot<uint32_t>(source, kSlotSetOutputKind, kind, 0u);
    SetName(source, name);
    // Indexed by the width code, so code 3 gives 4 components and code 4 gives 1. Entry 0 only
    // fills the gap, and a code above 4 would read past the array.
    constexpr uint32_t kComponents[5] = {0, 2, 3, 4, 1};
    sources_[source] = {kComponents[kind], name};
    return source;
  }
  // Each object goes through the model first and then through the real member, in list order. The
  // texts are compared once at the end, so the model and the context must have started from the
  // same masks.
  void Check(const std::vector<uint32_t>& objects, uint32_t context, dm::Description& model) {
    const std::map<uint32_t, ModelMember> members = ModelMembers();
    for (uint32_t object : objects) {
      dm::Object& o = Model(object);
      const uint32_t member = SlotTarget(object, kSlotDescribe);
      // An assertion only leaves this function, so the texts are then not compared, but the test
      // is already marked as failed.
      ASSERT_EQ(members.count(member), 1u) << "class " << o.id;
      // The member that writes just the shared block gives no header line, so the model must not
      // add one for it.
      if (member != TARN_GUEST_ADDRESS(DescribeSharedBlockOnly)) model.Header(o);
      members.at(member)(model, o);
      const uint32_t used = PoolUsed();
      EXPECT_EQ(Describe(object, context), 1u);
      EXPECT_EQ(PoolUsed(), used);
    }
    std::string text;
    // The sections are joined in the same order as the model's: 0 to 3, the divider, then 5, 4, 6
    // and 7. Section 5 stands before section 4.
    for (uint32_t k : {0, 1, 2, 3}) text += Section(context, k);
    text += "\n====\n";
    for (uint32_t k : {5, 4, 6, 7}) text += Section(context, k);
    const std::string expected = model.Joined();
    if (text == expected) return;
    // The first line that differs, named by its number.
    const std::vector<std::string> got = SplitOn(text, '\n'), want = SplitOn(expected, '\n');
    // Runs to the longer of the two texts and shows (none) for the one that has ended, so a
    // missing last line is reported as well. Only the first difference is given, because one extra
    // line would make every later line differ.
    for (size_t k = 0; k < std::max(got.size(), want.size()); ++k) {
      const std::string a = k < got.size() ? got[k] : "(none)", b = k < want.size() ? want[k] : "(none)";
      if (a != b) {
        ADD_FAILURE() << "line " << k + 1 << ":\n  code:  " << a << "\n  rules: " << b;
        return;
      }
    }
  }

 private:
  // Keyed by the object's address and kept for the whole test, so connections made before the
  // comparison are still there when the rules run.
  std::map<uint32_t, dm::Object> models_;
  std::map<uint32_t, std::pair<uint32_t, std::string>> sources_;
};

TEST_F(DescribeGraphTest, EveryMemberUnconnected) {
  const uint32_t context = NewContext();
  Context(context).material_graph = core::NewLocked(0x44);
  Context(context).coordinate_components[3] = 0xA;
  dm::Description model;
  // Must repeat the mask set in the context above. Mask 0xA gives class 5, whose word 4 selects
  // set 3, two components on both sides.
  model.slot_mask[3] = 0xA;
  std::map<uint32_t, std::map<uint32_t, int32_t>> ints;
  // Class 72 has two rows in the table. emplace keeps the first, which does no harm because both
  // set the same integers.
  for (const MemberCase& c : kMemberCases) ints.emplace(c.id, c.ints);
  std::vector<uint32_t> objects;
  for (uint32_t id = 0; id < kClassCount; ++id) {
    if (BindingOf(id).describe == nullptr || RenderAreaMember(BindingOf(id).describe())) continue;
    // A class without a row gets an empty map from the lookup, so its words keep the float fill.
    // All objects share one context, so registers and once-only text depend on the order of the
    // class numbers.
    objects.push_back(NewMember(id, ints[id]));
    // Set before the comparison begins, because the model copies the mask byte when it first meets
    // the object. Two bits give two components.
    if (id == 46) At<uint8_t>(objects.back() + 0x1BD) = 0x3;
  }
  Check(objects, context, model);
}

// Connected inputs take their text from the source's name, width and selector and not from the
// defaults. Between them the objects ask for one, two, three and four components from sources of
// different widths.
TEST_F(DescribeGraphTest, InputsConnectedToSourcesOfEveryWidth) {
  const uint32_t four = Source(3, "colour");
  const uint32_t three = Source(2, "normal");
  const uint32_t two = Source(1, "uv");
  const uint32_t one = Source(4, "fade");
  const uint32_t rows = NewMember(58);
  Connect(rows, 0, four, 5);
  const uint32_t three_inputs = NewMember(17);
  Connect(three_inputs, 0, three, 1);
  Connect(three_inputs, 1, two, 4);
  Connect(three_inputs, 2, one, 4);
  // Four scalar inputs, each fed by a source of another width, so the step to one component is
  // checked from four, three, two and one.
  const uint32_t scalars = NewMember(27);
  Connect(scalars, 0, four, 7);
  Connect(scalars, 1, three, 4);
  Connect(scalars, 2, two, 2);
  Connect(scalars, 3, one, 7);
  // One connection serves both readings of this input, as three and as four components, from a
  // source that has three.
  const uint32_t both = NewMember(52);
  Connect(both, 0, three, 1);
  const uint32_t pair = NewMember(28);
  Connect(pair, 0, four, 0);
  Connect(pair, 1, four, 6);
  const uint32_t slot_line = NewMember(83, {{1, 2}});
  Connect(slot_line, 0, two, 2);
  Connect(slot_line, 1, one, 5);
  const uint32_t long_line = NewMember(51);
  Connect(long_line, 0, four, 0);
  Connect(long_line, 1, three, 6);
  dm::Description model;
  Check({rows, three_inputs, scalars, both, pair, slot_line, long_line}, NewContext(), model);
}

// The objects are picked for what they share: classes 41 and 81 use slot 2, classes 100, 62 and 48
// use slot 6, and class 48's second slot is the 8 that classes 20 and 28 also declare. Each slot
// must be declared once, by the first object that needs it.
TEST_F(DescribeGraphTest, SlotsAndComponentListsSharedByTheirMembers) {
  const uint32_t context = NewContext();
  // Sets 2 and 6 are the numbers in word 4 of the first two objects. Mask 0x7 stands for three
  // components and 0x9 for two that are not neighbours. The model gets the same masks below.
  Context(context).coordinate_components[2] = 0x7;
  Context(context).coordinate_components[6] = 0x9;
  dm::Description model;
  model.slot_mask[2] = 0x7;
  model.slot_mask[6] = 0x9;
  // Class 101 appears twice, near the start and at the end. The second object finds the context
  // with its lists already filled by the others, and its text must still agree with the model.
  const std::vector<uint32_t> objects = {
      NewMember(5, {{4, 2}}), NewMember(6, {{4, 6}}),  NewMember(100),          NewMember(41, {{1, 2}}),
      NewMember(101),         NewMember(49),           NewMember(20),           NewMember(28),
      NewMember(48, {{1, 6}, {3, 8}}), NewMember(81, {{1, 2}}), NewMember(43, {{1, 1}}), NewMember(53),
      NewMember(62),          NewMember(102),          NewMember(101)};
  Check(objects, context, model);
}
}  // namespace
}  // namespace tarn::test
