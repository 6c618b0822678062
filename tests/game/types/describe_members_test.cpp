#include "game/types/describe_members.h"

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
#include "tests/support/describe_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using Setup = std::function<void(render::ShaderGenContext& context, uint32_t object)>;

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

std::string G(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", v);
  return text;
}

struct MemberCase {
  uint32_t id;
  uint32_t section;
  const char* tag;
  // Tokens: N and N1 (the object's names 0 and 1), xK (added word K as a float), xK*xJ and xK*C
  // (single-precision products), iK (added word K as an integer), a value text of kValueTexts,
  // =text for a literal; T#n repeats a token n times.
  const char* values;
  std::map<uint32_t, int32_t> ints = {};
  Setup setup = nullptr;
};

const MemberCase kMemberCases[] = {
    {2, 0, "constant", "N x1*x5 x2*x5 x3*x5 x4*x5"},
    {77, 7, "field_record", "N"},
    {3, 5, "constant", "N x1 x2 x3 x4"},
    {5, 7, "slot_input", "=float2 N =float2(v0.x,v0.y)", {{4, 3}},
     [](render::ShaderGenContext& c, uint32_t) { c.coordinate_components[3] = 0xA; }},
    {78, 7, "field_record_c", "N"},
    {102, 7, "field_record_c_flag", "N N N"},
    {11, 7, "name", "N"},
    {4, 3, "slot_index", "N i4", {{4, -7}}},
    {34, 7, "input3_line", "N T3A N#5"},
    {27, 7, "four_scalars", "N T1B T1B T1B T1A"},
    {36, 7, "input4_line", "N T4B N#5"},
    {38, 7, "input3_line_b", "N N N T3B"},
    {40, 7, "input4_line_b", "N T4BBBA"},
    {54, 7, "input4_line_c", "N T4A"},
    {14, 7, "two_scalars", "N T1B T1B N"},
    {30, 7, "scalar_step", "N =1.375 T1B N =0.625 T1B N#7", {{1, 6}, {2, 2}}},
    {97, 3, "three_vectors", "N x7 x8 x9 N x4 x5 x6 N x10 x11 x12"},
    {61, 7, "repeated_input", "N x1 N#5 T4B x2 N T4B x3 N#12 x2 N x3 T4B T4B"},
    {44, 3, "input_constant", "N T4A x1 x2 x3 x4"},
    {93, 7, "four_groups", "N T4B x1*4 T1B T4B x2*4 T1B T4B x3*4 T1B T4B x4*4 T1B"},
    {45, 3, "repeated_input_decl", "N x1 N#5 T4B x2 N T4B x3 N#12 x2 N x3 T4B T4B"},
    {18, 3, "two_inputs_decl", "N T4A T4A"},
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
    {13, 3, "varying_write", "N"},
    {15, 3, "name_decl", "N"},
    {16, 0, "fixed_2", ""},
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
    {21, 3, "two_inputs_a", "N T4A T4A"},
    {26, 3, "two_inputs_c", "N T4A T4A"},
    {17, 7, "three_inputs", "N T4A T4A T1A"},
    {58, 7, "scaled_rows", "N T4A x1*2 T4A x2*2 T4A x3*2 T4A x4*2"},
    {59, 3, "scaled_rows_first", "N T4A x1*2 T4A x2*2 T4A x3*2 T4A x4*2"},
    {51, 7, "input_long", "N T1A x1 N#5 T4A x2 N T4A x3 N#12 x2 N x3 T4A T4A"},
    {53, 7, "shared_list_input", "N T4AABA"},
    {101, 7, "context_components", "N =float3(v0.x,v0.y,v0.z)"},
    {49, 7, "own_components", "N =float3(v0.x,v0.y,v0.z)"},
    {46, 7, "masked_components", "=float2 N =float2(v0.x,v0.y)", {},
     [](render::ShaderGenContext&, uint32_t o) { core::GuestRef<uint8_t>(o + 0x1BD) = 0x3; }},
    {20, 7, "slot_pair_a", "N P4r0 N#10 T1B N T3AAB N#13"},
    {28, 7, "slot_pair_b", "N N T3AAB N#9"},
};

class DescribeMembersTest : public DescribeTest {
 protected:
  // An object of class id with its added words filled, the case's integers set.
  uint32_t NewMember(uint32_t id, const std::map<uint32_t, int32_t>& ints = {}) {
    const uint32_t object = CreateObjectByType(0, id);
    const uint32_t words = std::min<uint32_t>((BindingOf(id).size - kClassFieldsOffset) / 4, 12);
    for (uint32_t k = 1; k <= words; ++k) {
      // The component-list classes keep their cleared list in words 1 to 3.
      if (BindingOf(id).component_list && k <= 3) continue;
      SetFloat(object, kClassFieldsOffset + 4 * (k - 1), WordFloat(k));
    }
    for (auto [k, value] : ints) SetWord(object, kClassFieldsOffset + 4 * (k - 1), uint32_t(value));
    return object;
  }

  std::vector<std::string> Expected(const MemberCase& c, uint32_t object) {
    std::vector<std::string> out{c.tag};
    for (const std::string& token : SplitOn(c.values, ' ')) {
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

  std::string Token(const MemberCase& c, const std::string& t, uint32_t object) {
    if (t == "N") return Name(object, 0);
    if (t == "N1") return Name(object, 1);
    if (t[0] == '=') return t.substr(1);
    if (auto it = kValueTexts.find(t); it != kValueTexts.end()) return it->second;
    if (t[0] == 'i') return std::to_string(c.ints.at(std::stoul(t.substr(1))));
    const size_t star = t.find('*');
    const float a = WordFloat(std::stoul(t.substr(1, star)));
    if (star == std::string::npos) return G(a);
    const std::string b = t.substr(star + 1);
    return G(double(a * (b[0] == 'x' ? WordFloat(std::stoul(b.substr(1))) : std::stof(b))));
  }
};

TEST_F(DescribeMembersTest, UnconnectedLinesCarryTheMembersValuesInOrder) {
  for (const MemberCase& c : kMemberCases) {
    const uint32_t context = NewContext();
    const uint32_t object = NewMember(c.id, c.ints);
    if (c.setup) c.setup(Context(context), object);
    EXPECT_EQ(Describe(object, context), 1u);
    const std::vector<Fields> lines = Tagged(context, c.section, c.tag);
    ASSERT_EQ(lines.size(), 1u) << "class " << c.id << " " << c.tag << " in section " << c.section;
    EXPECT_EQ(lines[0], Expected(c, object)) << "class " << c.id;
    char class_name[16];
    std::snprintf(class_name, sizeof(class_name), "Definition%03u", c.id);
    EXPECT_EQ(Lines(context, 7).at(0), (Fields{"hdr", class_name})) << "class " << c.id;
    Free(context);
  }
}

}  // namespace
}  // namespace tarn::test
