/*
 * Checks the shader expressions that the four input formatters build for a node input, depending
 * on how it is wired. The fixture creates one node and one source; a test wires or disconnects
 * input 0, Format calls the formatter for the wanted width, and Read copies the guest text into a
 * host string for comparison. A table covers connected inputs, and further tests cover the
 * fallback to default values and how long a returned text lasts in the shared text pool.
 */
#include "game/render/shadergen/input_formatters.h"

#include <string>

#include "game/types/describe_texts.h"
#include "tests/support/describe_fixture.h"

namespace tarn::test {
namespace {

using namespace types;

// Output width codes by component count.
constexpr uint32_t kCode[5] = {0, 4, 1, 2, 3};

class InputFormattersTest : public DescribeTest {
 protected:
  void SetUp() override {
    DescribeTest::SetUp();
    node_ = CreateObjectByType(0, 14);
    source_ = CreateObjectByType(0, 0);
    // The index 2 has to agree with the output index in the Wire calls below, as that output's
    // name is what the expected texts contain.
    SetName(source_, "src", 2);
  }
  // The length is capped at the scratch text size, so a text without a NUL cannot make the read
  // run on.
  std::string Read(uint32_t text) { return std::string(&At<char>(text), strnlen(&At<char>(text), kScratchTextSize)); }
  uint32_t InputAddress() { return At<TypeDescriptor>(node_).inputs; }
  // The defaults all differ, so an expected text such as "float3(0.5, -1, 2)" also proves their
  // order.
  std::string Format(uint32_t width) {
    switch (width) {
      case 1:
        return Read(render::FormatInputFloat1(InputAddress(), 0.5f));
      case 2:
        return Read(render::FormatInputFloat2(InputAddress(), 0.5f, -1.0f));
      case 3:
        return Read(render::FormatInputFloat3(InputAddress(), 0.5f, -1.0f, 2.0f));
      default:
        return Read(render::FormatInputFloat4(InputAddress(), 0.5f, -1.0f, 2.0f, 0.25f));
    }
  }
  uint32_t node_ = 0;
  uint32_t source_ = 0;
};

struct FormatterCase {
  uint32_t input_width;
  uint32_t source_width;  // components; 0 and 5 are width codes outside 1 to 4
  // What a number selects depends on both widths. For a one-component input, 2 gives src.x from a
  // two-component source, but 3 gives src.x from a three-component one and 4 from a four-component
  // one.
  uint32_t swizzle;
  const char* expected;
};

// Rows of the formatters' template tables, the ones that stand for a family and the edges.
constexpr FormatterCase kCases[] = {
    {4, 1, 0, "float4(src, src, src, src)"},
    {4, 1, 6, "float4(src, src, src, src)"},
    {4, 2, 1, "float4(src.x, src.y, 0, 0)"},
    {4, 2, 3, "float4(0, 0, src.x, src.y)"},
    {4, 2, 4, "src.xxxx"},
    {4, 2, 5, "src.yyyy"},
    {4, 2, 7, "float4(0, 0, 0, 0)"},
    {4, 3, 0, "float4(src.x, src.y, src.z, 1)"},
    {4, 4, 1, "float4(src.x, src.y, src.z, 1)"},
    {4, 4, 2, "float4(src.x, src.y, 0, 1)"},
    {4, 3, 3, "float4(src.z, src.w, 0, 1)"},
    {4, 4, 6, "float4(src.z, src.z, src.z, src.z)"},
    {4, 4, 0, "src"},
    {4, 3, 9, "src"},
    {3, 1, 3, "float3(src, src, src)"},
    {3, 2, 2, "float3(src.x, src.y, 0)"},
    {3, 2, 4, "src.xxx"},
    {3, 2, 5, "src.yyy"},
    {3, 2, 0, "float3(0.5, -1, 2)"},
    {3, 3, 0, "float3(src.x, src.y, src.z)"},
    {3, 4, 1, "float3(src.x, src.y, src.z)"},
    {3, 3, 1, "src"},
    {3, 4, 3, "float3(src.z, src.w, 0)"},
    {3, 3, 6, "src.zzz"},
    {3, 4, 7, "src.www"},
    {3, 3, 7, "float3(0.5, -1, 2)"},
    {3, 4, 8, "float3(0.5, -1, 2)"},
    {2, 1, 5, "float2(src, src)"},
    {2, 2, 3, "src"},
    {2, 2, 7, "src"},
    {2, 3, 2, "float2(src.x, src.y)"},
    {2, 4, 3, "float2(src.z, src.w)"},
    {2, 3, 5, "float2(src.y, src.y)"},
    {2, 4, 8, "float2(0, 0)"},
    {1, 1, 7, "src"},
    {1, 2, 2, "src.x"},
    {1, 2, 1, "src.y"},
    {1, 2, 3, "src.z"},
    {1, 2, 4, "0.5"},
    {1, 3, 3, "src.x"},
    {1, 3, 4, "src.z"},
    {1, 3, 5, "src.y"},
    {1, 3, 6, "0.5"},
    {1, 4, 4, "src.x"},
    {1, 4, 6, "src.y"},
    {1, 4, 5, "src.z"},
    {1, 4, 7, "src.w"},
    {1, 4, 8, "0.5"},
};

TEST_F(InputFormattersTest, ConnectedInputsFollowTheTemplateTables) {
  for (const FormatterCase& c : kCases) {
    // Component counts are translated to width codes here: a three-component source is wired with
    // code 2, a single component with code 4.
    Wire(node_, 0, source_, 2, c.swizzle, kCode[c.source_width]);
    EXPECT_EQ(Format(c.input_width), c.expected)
        << "input width " << c.input_width << ", source width " << c.source_width << ", swizzle " << c.swizzle;
  }
}

TEST_F(InputFormattersTest, UnconnectedAndUnreadableSourcesGiveTheDefaultsInOrder) {
  const std::string defaults[5] = {"", "0.5", "float2(0.5, -1)", "float3(0.5, -1, 2)", "float4(0.5, -1, 2, 0.25)"};
  for (uint32_t width = 1; width <= 4; ++width) {
    Input(node_, 0).source = 0;
    EXPECT_EQ(Format(width), defaults[width]) << "unconnected";
    for (uint32_t code : {0u, 5u, 0xFFu}) {
      Wire(node_, 0, source_, 2, 0, code);
      EXPECT_EQ(Format(width), defaults[width]) << "width code " << code;
    }
    // Restores a valid width code, four components, so that the output index set next is the sole
    // reason for the defaults.
    Wire(node_, 0, source_, 2, 0, 3);
    Input(node_, 0).source_output = 4;  // past the four names
    EXPECT_EQ(Format(width), defaults[width]) << "output 4";
  }
  EXPECT_EQ(Read(render::FormatInputFloat2(0, 3.0f, 4.0f)), "float2(3, 4)") << "an input the node does not have";
}

TEST_F(InputFormattersTest, EachTextStaysUntilThePoolCountIsRestored) {
  Wire(node_, 0, source_, 2, 0, 3);
  const uint32_t used = PoolUsed();
  const uint32_t a = render::FormatInputFloat4(InputAddress(), 0, 0, 0, 0);
  // Disconnecting the input makes the second text differ from the first, so an overwritten first
  // text would show.
  Input(node_, 0).source = 0;
  const uint32_t b = render::FormatInputFloat1(InputAddress(), 7.0f);
  EXPECT_NE(a, b);
  EXPECT_EQ(Read(a), "src");
  EXPECT_EQ(Read(b), "7");
  // One pool entry per formatted text, taken even when the result is just the source's name.
  EXPECT_EQ(PoolUsed(), used + 2);
}

}  // namespace
}  // namespace tarn::test
