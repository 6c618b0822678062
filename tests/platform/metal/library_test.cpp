/*
 * Checks what the device makes of Metal source text: the entry points a library lists, the errors
 * for malformed source, the layout of argument buffers, and the pipelines it accepts or refuses.
 * Each test compiles a string through Compile, and those that need functions then look them up by
 * name. The expected names, columns and offsets are worked out from the strings, so an edit to a
 * shader can change the expectations below it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvix/metal/inspect.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

using MetalLibraryTest = MetalTest;

// Three real entry points stand among four decoys: one in a comment, one only declared, one
// without a qualifier and one inside a string literal. The real ones also vary in form, with a
// return type that contains a comma in angle brackets and a kernel written as an attribute.
constexpr const char* kShaders = R"(
#include <metal_stdlib>
using namespace metal;
// vertex float4 commented_out(uint v [[vertex_id]]) {}
struct VsOut { float4 position [[position]]; };
vertex VsOut entry_vn(uint vertex_index [[vertex_id]]) { VsOut o; o.position = float4(0); return o; }
fragment vec<float, 4> shade(VsOut in [[stage_in]], constant float4& tint [[buffer(0)]]) { return tint; }
[[kernel]] void attribute_form(uint2 p [[thread_position_in_grid]]) {}
kernel void declared_only(uint2 p [[thread_position_in_grid]]);
static float helper(float x) { return x * 2.0; }
const char* text = "kernel void not_code(";
)";

// Returns an empty Ref on failure. If the caller passes `error`, it is overwritten either way,
// with an empty string when there was no error, so no message from an earlier call remains.
Ref<MTL::Library> Compile(MTL::Device* device, const char* source, std::string* error = nullptr) {
  NS::Error* e = nullptr;
  auto library = Ref<MTL::Library>::Adopt(
      device->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &e));
  if (error) *error = e ? e->localizedDescription()->utf8String() : "";
  return library;
}

TEST_F(MetalLibraryTest, EntryPointsAreFoundInTheSource) {
  auto library = Compile(device(), kShaders);
  ASSERT_TRUE(library);
  NS::Array* names = library->functionNames();
  std::vector<std::string> found;
  for (NS::UInteger i = 0; i < names->count(); ++i) found.push_back(names->object<NS::String>(i)->utf8String());
  // The comparison is of whole vectors, so it fixes the order of the names, that of the source, as
  // well as the set.
  EXPECT_EQ(found, (std::vector<std::string>{"entry_vn", "shade", "attribute_form"}));

  struct Case {
    const char* name;
    bool exists;
    // Not looked at where `exists` is false, as the loop moves on before it compares types; {}
    // only fills the place.
    MTL::FunctionType type;
  } cases[] = {
      {"entry_vn", true, MTL::FunctionTypeVertex},        {"shade", true, MTL::FunctionTypeFragment},
      {"attribute_form", true, MTL::FunctionTypeKernel}, {"declared_only", false, {}},
      {"commented_out", false, {}},                      {"helper", false, {}},
      {"not_code", false, {}},                           {"missing", false, {}},
  };
  for (const Case& c : cases) {
    auto function = Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(c.name, NS::UTF8StringEncoding)));
    // ASSERT, because a missing function would otherwise be dereferenced below.
    ASSERT_EQ(bool(function), c.exists) << c.name;
    if (!function) continue;
    EXPECT_EQ(function->functionType(), c.type) << c.name;
    EXPECT_STREQ(function->name()->utf8String(), c.name);
    // The function gives back the complete source, comments and decoys included, not just its own
    // part.
    EXPECT_EQ(SourceOf(function.get()), kShaders);
  }
}

TEST_F(MetalLibraryTest, AnUnbalancedAngleBracketEndsWithItsStatement) {
  // Each qualifier's search for a name ends with its statement: the "<" of one statement does not
  // hide what the next defines, and thousands of them stay one pass over the source.
  std::string source;
  // About 369,000 characters in all. A search that ran on to the end for each of the 20,000
  // qualifiers would read some 3.7 billion characters.
  for (int i = 0; i < 20000; ++i) source += "kernel a" + std::to_string(i) + " < b;\n";
  source += "kernel void after_many(uint p [[thread_position_in_grid]]) {}\n";
  // The declaration ends at its semicolon and must not take the next function's body for its own.
  // The balanced brackets of the return type are then passed over to reach the name.
  source += "vertex float4 declared(vertex_t v);\nfragment vec<float, 4> after_declaration() { return 0; }\n";
  auto library = Compile(device(), source.c_str());
  ASSERT_TRUE(library);
  NS::Array* names = library->functionNames();
  std::vector<std::string> found;
  for (NS::UInteger i = 0; i < names->count(); ++i) found.push_back(names->object<NS::String>(i)->utf8String());
  EXPECT_EQ(found, (std::vector<std::string>{"after_many", "after_declaration"}));
}

// Lines and columns count from 1. In the first case column 17 is the outer brace, the one left
// open, since the last brace closes the inner one. In the second, column 22 is the parenthesis
// that meets an open square bracket. The last two cases hold two errors each and fix which one is
// reported.
TEST_F(MetalLibraryTest, MalformedSourceFailsWithTheCompilersMessage) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"kernel void k() {\n  if (x) {\n}", "program_source:1:17: error: expected '}'"},
      {"kernel void k() { a[1)]; }", "program_source:1:22: error: unexpected ')'"},
      {"/* open", "program_source:1:1: error: unterminated /* comment"},
      {"constant char* s = \"abc;\n", "missing terminating \" character"},
      {"kernel void k() {}\nkernel void k() {}", "program_source:2:13: error: redefinition of 'k'"},
      // A comment left open anywhere comes before a bracket closed wrongly before it.
      {"kernel void k() { a[1)]; }\n/* open", "program_source:2:1: error: unterminated /* comment"},
      {"kernel void k() { a[1)]; }\nkernel void k() {}", "program_source:1:22: error: unexpected ')'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Compile(device(), c.source, &error)) << c.source;
    // A substring is enough, so text around the expected message may vary.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The array takes ids 0 to 3, the volume 4 and the samplers 128 and 129; ids 5 to 127 are a gap.
// The two arrays are written in different forms, and both have to be counted.
constexpr const char* kArgumentShader = R"(
struct spvDescriptorSetBuffer0 {
  array<texture2d<float>, 4> textures [[id(0)]];
  texture3d<float> volume [[id(4)]];
  sampler samplers [2] [[id(128)]];
};
fragment float4 ps(constant spvDescriptorSetBuffer0& spvDescriptorSet0 [[buffer(8)]],
                   texture2d<float, access::read> other [[texture(0)]]) { return float4(0); }
)";

TEST_F(MetalLibraryTest, ArgumentEncodersAreLaidOutFromTheArgumentStruct) {
  auto library = Compile(device(), kArgumentShader);
  ASSERT_TRUE(library);
  auto ps = Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("ps")));
  auto encoder = Ref<MTL::ArgumentEncoder>::Adopt(ps->newArgumentEncoder(8));
  ASSERT_TRUE(encoder);
  // The length follows the highest id and not the number of members: 130 entries of 8 bytes are
  // 1040 bytes, gap included.
  EXPECT_EQ(encoder->encodedLength(), 130u * 8) << "ids 0 to 129";
  EXPECT_EQ(encoder->alignment(), 8u);
  // The function has no buffer 3, so there is no struct to lay out.
  EXPECT_EQ(ps->newArgumentEncoder(3), nullptr);

  auto texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  // Room for two structs. The encoder is pointed at the second, which starts at byte 1040, or word
  // 130, so the checks also cover the offset.
  auto argument_buffer = NewBuffer(2 * encoder->encodedLength());
  encoder->setArgumentBuffer(argument_buffer.get(), encoder->encodedLength());
  encoder->setTexture(texture.get(), 4);
  // Id 130 would land on word 260, the first one past the end of the buffer.
  encoder->setTexture(texture.get(), 130);  // past the struct: refused
  const auto* words = static_cast<const uint64_t*>(argument_buffer->contents());
  EXPECT_EQ(words[130 + 4], reinterpret_cast<uintptr_t>(texture.get())) << "the entry names the object";
  EXPECT_EQ(words[130 + 5], 0u);
}

// One descriptor is changed step by step between calls, so each check depends on the settings made
// before it.
TEST_F(MetalLibraryTest, PipelinesCheckTheirFunctionsAndFormats) {
  auto library = Compile(device(), kShaders);
  auto vs = Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("entry_vn")));
  auto ps = Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("shade")));
  auto cs = Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("attribute_form")));
  MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
  NS::Error* error = nullptr;
  EXPECT_EQ(device()->newRenderPipelineState(d, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->localizedDescription()->utf8String(), "no vertex function");

  d->setVertexFunction(vs.get());
  d->setFragmentFunction(ps.get());
  // A depth format is refused for a colour attachment. The next line replaces it, and the same
  // functions are then accepted.
  d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatDepth32Float);
  EXPECT_EQ(device()->newRenderPipelineState(d, &error), nullptr);
  d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  d->colorAttachments()->object(0)->setBlendingEnabled(true);
  d->colorAttachments()->object(0)->setSourceRGBBlendFactor(MTL::BlendFactorSourceAlpha);
  d->setDepthAttachmentPixelFormat(MTL::PixelFormatDepth32Float_Stencil8);
  d->setStencilAttachmentPixelFormat(MTL::PixelFormatDepth32Float_Stencil8);
  auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(d, &error));
  ASSERT_TRUE(pipeline);
  // The failed calls above left an error in this variable, so null here shows that a successful
  // call clears it.
  EXPECT_EQ(error, nullptr);
  // Changed after creation on purpose: if the pipeline shared the caller's descriptor, the check
  // below would see One.
  d->colorAttachments()->object(0)->setSourceRGBBlendFactor(MTL::BlendFactorOne);
  // A reference to the descriptor the pipeline holds, so it is used only while `pipeline` is
  // alive.
  const MTL::RenderPipelineDescriptor& kept = DescriptorOf(pipeline.get());
  EXPECT_EQ(kept.colorAttachments()->object(0)->sourceRGBBlendFactor(), MTL::BlendFactorSourceAlpha)
      << "the pipeline keeps what it was made from";
  EXPECT_EQ(kept.vertexFunction(), vs.get());
  d->setVertexFunction(ps.get());
  EXPECT_EQ(device()->newRenderPipelineState(d, &error), nullptr) << "a fragment function as vertex function";
  d->release();

  EXPECT_EQ(device()->newComputePipelineState(vs.get(), &error), nullptr);
  auto compute = Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(cs.get(), &error));
  ASSERT_TRUE(compute);
  // Compares pointers: the pipeline hands back the very function object it was given.
  EXPECT_EQ(FunctionOf(compute.get()), cs.get());
}

}  // namespace
}  // namespace orvix::metal::test
