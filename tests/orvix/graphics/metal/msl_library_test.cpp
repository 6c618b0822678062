/*
 * Builds Metal libraries from MSL texts and checks what comes out: the function, the argument
 * encoder, the compile options, the log lines and the dumped files. Most tests take the fixture's
 * basic request, change a field or two and pass it on with a text that is patched in place, so
 * afterwards the text shows what was compiled. Failures are told apart by their log messages,
 * which are captured while the build runs. Settings and the log level belong to the whole process,
 * so the fixture puts them back after each test.
 */
#include "orvix/graphics/metal/msl_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/base/file_io.h"
#include "orvix/graphics/metal/msl_patches.h"
#include "orvix/graphics/pipeline/shader/shader_flags.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/ref.h"
#include "tests/orvix/graphics/metal/msl_fixtures.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::test::LogCapture;

namespace fs = std::filesystem;
using orvix::metal::Ref;

// TearDown also runs after a failed ASSERT, so a test may change the two settings or stop early
// without affecting the tests after it.
class MslLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before any Metal call, because objects such as the string from function->name() are
    // autoreleased and need a pool. It is released last for the same reason.
    pool_ = NS::AutoreleasePool::alloc()->init();
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    // The process id and the test name keep apart runs that execute at the same time, which would
    // otherwise delete each other's dumps.
    folder_ = fs::temp_directory_path() / ("orvix_msl_library_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // The message about stripped wrappers is logged at debug level and would be dropped at a
    // higher one.
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    // Tests that don't touch these settings rely on the values put back here; the first test
    // below, for one, expects the optnone attributes to be gone.
    cvars::dump_shaders.set("");
    cvars::metal_spirvcross_strip_nocontract_optnone.set(true);
    fs::remove_all(folder_);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    pool_->release();
  }

  // The stage name and the entry list follow the type, so the request agrees with itself. Fields
  // not set here keep their defaults, and the tests count on some of them: the entry name "main"
  // and language version 2.4.
  static MslLibraryRequest Request(xenos::ShaderType type = xenos::ShaderType::kPixel) {
    MslLibraryRequest request;
    request.ucode_data_hash = 0x0123456789ABCDEF;
    request.modification = 0x42;
    request.type = type;
    request.spirv_bytes = 1024;
    request.spirv_stage = type == xenos::ShaderType::kPixel ? "fragment" : "vertex";
    request.spirv_entries = {std::string("main:") + request.spirv_stage};
    return request;
  }

  // The text is both input and output. After a successful build it holds the patches and equals
  // the source the library was made from.
  bool Build(const MslLibraryRequest& request, std::string& text, MslLibraryObjects& objects) {
    return BuildMslLibrary(device_.get(), request, text, objects);
  }

  NS::AutoreleasePool* pool_ = nullptr;
  Ref<MTL::Device> device_;
  fs::path folder_;
  // Stays at info if SetUp ends before it reads the logger's level, so TearDown has a valid level
  // to set in that case too.
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

// The level must open the line, while the text may stand anywhere in it. A caller can therefore
// give just the fixed part of a message and leave out what varies, such as the Metal compiler's
// own words.
bool Logged(const LogCapture& log, const std::string& level, const std::string& text) {
  for (const std::string& line : log.lines()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (line.rfind(level + " ", 0) == 0 && line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(MslLibraryTest, TranslatedShaderGetsItsFunctionEncoderAndOptions) {
  std::string text = kTexturedFragment;
  MslLibraryRequest request = Request();
  request.needs_argument_encoder = true;
  MslLibraryObjects objects;
  ASSERT_TRUE(Build(request, text, objects));
  ASSERT_TRUE(objects.library && objects.function && objects.argument_encoder);
  EXPECT_EQ(objects.function_name, "main0");
  EXPECT_STREQ(objects.function->name()->utf8String(), "main0");
  EXPECT_EQ(objects.function->functionType(), MTL::FunctionTypeFragment);
  // The argument struct holds the texture at id 0 and the sampler at id 128.
  EXPECT_EQ(objects.argument_buffer_encoded_length, 129u * 8u);
  // The ids run from 0 to 128, so the encoded length spans 129 slots of 8 bytes, 1032 in all,
  // although just two ids are used. The alignment is that of one slot.
  EXPECT_EQ(objects.argument_buffer_alignment, 8u);
  // The library holds the patched text and was compiled as the translation records.
  EXPECT_EQ(orvix::metal::SourceOf(objects.library), text);
  EXPECT_EQ(text.find("[[clang::optnone]]"), std::string::npos);
  const orvix::metal::LibraryCompileOptions& compiled = orvix::metal::CompileOptionsOf(objects.library);
  EXPECT_TRUE(compiled.fast_math_enabled);
  EXPECT_EQ(compiled.language_version, MTL::LanguageVersion2_4);
  EXPECT_FALSE(compiled.preserve_invariance);
  EXPECT_EQ(objects.compile_options,
            (MslCompileOptions{MTL::LanguageVersion2_4, /*fast_math_enabled=*/true, /*preserve_invariance=*/false}));
}

TEST_F(MslLibraryTest, CompileOptionsFollowTheRequest) {
  struct Case {
    const char* name;
    MTL::LanguageVersion version;
    bool invariant;
  } cases[] = {
      {"2.4", MTL::LanguageVersion2_4, false},
      {"3.2 with an invariant position", MTL::LanguageVersion3_2, true},
  };
  for (const Case& c : cases) {
    std::string text = kPlainVertex;
    // 12 is the length of "[[position]]". Metal honours the invariant attribute only when the
    // library is compiled to preserve invariance, so the text and the request field change
    // together.
    if (c.invariant) text.replace(text.find("[[position]]"), 12, "[[position, invariant]]");
    MslLibraryRequest request = Request(xenos::ShaderType::kVertex);
    request.language_version = c.version;
    request.preserve_invariance = c.invariant;
    MslLibraryObjects objects;
    ASSERT_TRUE(Build(request, text, objects)) << c.name;
    const orvix::metal::LibraryCompileOptions& compiled = orvix::metal::CompileOptionsOf(objects.library);
    EXPECT_TRUE(compiled.fast_math_enabled) << c.name;
    EXPECT_EQ(compiled.language_version, c.version) << c.name;
    EXPECT_EQ(compiled.preserve_invariance, c.invariant) << c.name;
    EXPECT_EQ(objects.compile_options.preserve_invariance, c.invariant) << c.name;
    // Each option shows in the record's word.
    EXPECT_EQ(objects.compile_options.Packed() & 0xFFFFFFFF, uint64_t(c.version)) << c.name;
    // The low 32 bits carry the version, (3 << 16) + 2 = 196610 for 3.2, and bit 33 carries the
    // invariance flag. The shift by 33 leaves 1 for the second case and 0 for the first.
    EXPECT_EQ((objects.compile_options.Packed() >> 33) & 1, uint64_t(c.invariant)) << c.name;
  }
}

TEST_F(MslLibraryTest, CandidatesComeInTheirFixedOrder) {
  MslLibraryRequest request = Request();
  request.spirv_entry = "shade";
  // Stands in for the cross compiler's renaming. With the entry "shade" it adds "shade0" right
  // after the plain name, ahead of the fixed names.
  request.cleansed_entry_name = [](const std::string& name) { return name == "main" ? "main0" : name + "0"; };
  EXPECT_EQ(EntryPointCandidates(request),
            (std::vector<std::string>{"shade", "shade0", "main0", "main", "vertexMain", "fragmentMain"}));

  LogCapture log;
  request.spirv_entry = "main";
  // A lookup that throws must not end the build: the exception becomes a warning and the list goes
  // on without the looked-up name. As "main" is already first, it is not listed again among the
  // fixed names.
  request.cleansed_entry_name = [](const std::string&) -> std::string { throw std::runtime_error("no such entry"); };
  EXPECT_EQ(EntryPointCandidates(request), (std::vector<std::string>{"main", "main0", "vertexMain", "fragmentMain"}));
  EXPECT_TRUE(Logged(log, "warning",
                     "MslShader: SPIRV-Cross entry point lookup failed for 'main' (stage=fragment): no such entry"));

  // Without a lookup function the fixed names alone still make a usable list.
  request.cleansed_entry_name = nullptr;
  request.spirv_entry = "";
  EXPECT_EQ(EntryPointCandidates(request), (std::vector<std::string>{"main0", "main", "vertexMain", "fragmentMain"}));
}

// Each way the function can be found, in the order they are tried.
TEST_F(MslLibraryTest, FunctionIsResolvedByTheFallbacksInOrder) {
  // Starts at the parameter list, so each case only writes the signature in front of it.
  const std::string body = "(float4 p [[position]]) { return p; }\n";
  // A fixed name wins over an earlier function in the text, so fragmentMain is taken and not
  // "other". The last three cases put the attribute in front of the declaration, a form the source
  // scan does not recognise, so their names can come only from the compiled library's own function
  // list.
  struct Case {
    const char* name;
    std::string text;
    const char* spirv_entry;
    const char* expected;
    bool source_fallback;
  } cases[] = {
      {"the SPIR-V entry name", "fragment float4 shade" + body + "fragment float4 main0" + body, "shade", "shade",
       false},
      {"a fixed name", "fragment float4 other" + body + "fragment float4 fragmentMain" + body, "main", "fragmentMain",
       false},
      {"a name the text declares", "fragment float4 painted" + body + "fragment float4 also" + body, "main", "painted",
       true},
      {"the library's only function", "[[fragment]] float4 lone" + body, "main", "lone", true},
      {"a name holding main", "[[fragment]] float4 my_main" + body + "[[fragment]] float4 z" + body, "main", "my_main",
       true},
      {"a name holding the stage", "[[vertex]] float4 a" + body + "[[fragment]] float4 fragment_b" + body, "main",
       "fragment_b", true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MslLibraryRequest request = Request();
    request.spirv_entry = c.spirv_entry;
    MslLibraryObjects objects;
    LogCapture log;
    ASSERT_TRUE(Build(request, text, objects)) << c.name;
    EXPECT_EQ(objects.function_name, c.expected) << c.name;
    EXPECT_STREQ(objects.function->name()->utf8String(), c.expected) << c.name;
    // Compared with the flag and not just expected, so a function found by a regular candidate
    // must leave this warning out.
    EXPECT_EQ(Logged(log, "warning", "MslShader: source entry fallback shader=0123456789ABCDEF resolved="),
              c.source_fallback)
        << c.name;
  }
}

TEST_F(MslLibraryTest, UnresolvedFunctionIsDumpedAndEverythingReleased) {
  ASSERT_TRUE(cvars::dump_shaders.set(folder_.string()));
  // No fallback can apply here: there are two functions and not one, both belong to the other
  // stage, and neither name holds "main" or "fragment". The source scan adds nothing either, which
  // is why the attempted names equal the candidates.
  std::string text =
      "[[vertex]] float4 a(uint v [[vertex_id]]) { return 0; }\n"
      "[[vertex]] float4 b(uint v [[vertex_id]]) { return 0; }\n";
  MslLibraryRequest request = Request();
  request.spirv_entries = {"main:fragment", "aux:vertex"};
  MslLibraryObjects objects;
  LogCapture log;
  EXPECT_FALSE(Build(request, text, objects));
  EXPECT_FALSE(objects.library || objects.function || objects.argument_encoder);
  // The objects are released, yet the name stays filled with the first candidate.
  EXPECT_EQ(objects.function_name, "main");
  EXPECT_TRUE(Logged(log, "error",
                     "MslShader: Could not resolve function in compiled library (shader=0123456789ABCDEF, "
                     "stage=fragment, spirv_entry='main', candidates=[main, main0, vertexMain, fragmentMain], "
                     "attempted=[main, main0, vertexMain, fragmentMain], available=[a, b], "
                     "spirv_entries=[main:fragment, aux:vertex])"));
  // The name is built from the stage prefix, the hash and the modification, both as 16 upper-case
  // hex digits, so modification 0x42 becomes 0000000000000042.
  const fs::path dump =
      folder_ / "msl_shaders" / "failures" / "ps_0123456789ABCDEF_mod0000000000000042_entry_resolve_fail.metal";
  std::string error;
  EXPECT_EQ(ReadRegularFile(dump, 1 << 20, &error), text) << error;
  EXPECT_TRUE(Logged(log, "warning", "MslShader: Dumped unresolved-entry MSL source to " + dump.string()));
  // The text as compiled is dumped too.
  EXPECT_TRUE(fs::exists(folder_ / "msl_shaders" / "ps_0123456789ABCDEF_mod0000000000000042.metal"));
}

TEST_F(MslLibraryTest, FailureDumpWithoutTheSettingGoesToAPrivateTemporaryFolder) {
  // The value is copied before setenv, which may invalidate the pointer from getenv. From then on
  // the pointer serves only to tell whether the variable was set.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", folder_.c_str(), 1);
  const fs::path dumps = folder_ / "vantri_msl_failures";
  const std::string file = "vs_0000000000000007_mod0000000000000003_entry_resolve_fail.metal";

  DumpMslResolveFailureSource("text", 7, 3, xenos::ShaderType::kVertex);
  std::string error;
  EXPECT_EQ(ReadRegularFile(dumps / file, 64, &error), "text") << error;

  // A folder that others may write into is not used.
  fs::remove_all(dumps);
  // The mode is set by chmod after the folder is made, because the process's umask would take bits
  // away from a mode given at creation.
  fs::create_directories(dumps);
  ::chmod(dumps.c_str(), 0777);
  {
    LogCapture log;
    DumpMslResolveFailureSource("text", 7, 3, xenos::ShaderType::kVertex);
    EXPECT_FALSE(fs::exists(dumps / file));
    EXPECT_TRUE(Logged(log, "warning", "MslShader: Failed to create unresolved-entry dump directory"));
  }
  // Nor a link to another folder.
  fs::remove_all(dumps);
  fs::create_directories(folder_ / "elsewhere");
  // The path has to be free before the link can be made, hence the removal above. The check then
  // looks in the link's target, where a followed link would have left the file.
  fs::create_directory_symlink(folder_ / "elsewhere", dumps);
  DumpMslResolveFailureSource("text", 7, 3, xenos::ShaderType::kVertex);
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere" / file));
  // Nothing for an empty text.
  fs::remove(dumps);
  // The fs::remove above took the link and left its target, so a folder found at this path could
  // only come from this call.
  DumpMslResolveFailureSource("", 7, 3, xenos::ShaderType::kVertex);
  EXPECT_FALSE(fs::exists(dumps));

  // An unset variable is not the same as an empty one, so it is unset again. The checks above are
  // EXPECTs because an ASSERT would return before this and leave TMPDIR pointing at a folder that
  // TearDown deletes.
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(MslLibraryTest, FailuresOfEachStepAreReported) {
  // Each case gets one step further: no text at all, a probe patch that finds no depth bias,
  // source with a missing closing brace, and a shader that compiles but has no argument struct to
  // encode.
  struct Case {
    const char* name;
    std::string text;
    uint64_t hash;
    bool needs_encoder;
    const char* error;
  } cases[] = {
      {"empty text", "", 1, false, "MslShader: SPIRV-Cross compilation produced empty output"},
      {"probe copy without its depth bias", kNoContractionFragment, kInterlockReplayProbeShaderHash, false,
       "Metal FSI probe: translated depth bias expression missing"},
      {"text Metal refuses", "fragment float4 main0() { return 0;", 1, false,
       "MslShader: Metal library compilation failed: program_source:"},
      {"no argument struct at buffer 8", kNoContractionFragment, 1, true,
       "MslShader: Failed to create argument encoder for shader 0000000000000001"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MslLibraryRequest request = Request();
    request.ucode_data_hash = c.hash;
    request.needs_argument_encoder = c.needs_encoder;
    MslLibraryObjects objects;
    LogCapture log;
    EXPECT_FALSE(Build(request, text, objects)) << c.name;
    // Matters most for the last case, where the library and the function already exist when the
    // encoder fails and must still be given back.
    EXPECT_FALSE(objects.library || objects.function || objects.argument_encoder) << c.name;
    EXPECT_TRUE(Logged(log, "error", c.error)) << c.name;
  }
}

TEST_F(MslLibraryTest, DumpAndStripFollowTheirSettings) {
  ASSERT_TRUE(cvars::dump_shaders.set(folder_.string()));
  ASSERT_TRUE(cvars::metal_spirvcross_strip_nocontract_optnone.set(false));
  std::string text = kNoContractionFragment;
  MslLibraryObjects objects;
  ASSERT_TRUE(Build(Request(), text, objects));
  // With stripping off and an ordinary hash nothing may touch the text, so the dump must equal the
  // fixture byte for byte.
  EXPECT_EQ(text, kNoContractionFragment);
  std::string error;
  EXPECT_EQ(ReadRegularFile(folder_ / "msl_shaders" / "ps_0123456789ABCDEF_mod0000000000000042.metal", 1 << 20, &error),
            text)
      << error;

  ASSERT_TRUE(cvars::metal_spirvcross_strip_nocontract_optnone.set(true));
  ASSERT_TRUE(cvars::dump_shaders.set(""));
  LogCapture log;
  // Reuses the text, which still has its wrappers because the first build left it unchanged, and
  // the objects, which still hold the first result.
  ASSERT_TRUE(Build(Request(), text, objects));
  EXPECT_EQ(text.find("[[clang::optnone]]"), std::string::npos);
  EXPECT_TRUE(Logged(log, "debug",
                     "MslShader: Stripped 6 NoContraction optnone wrapper signature(s) for shader "
                     "0123456789ABCDEF"));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
