// Shader objects: microcode storage, translations, dumps and sampler set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/sampler_info.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/translator.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using xenos::ShaderType;

// Pins down how a shader object behaves towards the rest of the pipeline. Microcode goes in
// through the constructor and is read back as words, control flow instructions or slots;
// translations are created on demand per modification value and owned by the shader. The dump
// tests write real files into a per-test folder and compare both the returned paths and the bytes
// on disk. The sampler tests need no shader: they feed a hand-made fetch constant and a parsed
// instruction to SamplerInfo::Prepare and look at the merged result.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty string here, so a check on the size or text also
  // catches a missing file. Binary mode keeps line endings and zero bytes as they are on disk.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so different dump tests do not share a folder
    // even when they run at the same time.
    folder_ = std::filesystem::temp_directory_path() /
              ("orvix_shader_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left. The folder is not created here: a dump
    // has to create it, and InvalidTranslationDumpsNothing relies on it being absent.
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST(ShaderTest, StoresWordsInHostOrder) {
  const uint32_t guest_words[2] = {0x12345678, 0xAABBCCDD};
  Shader big(ShaderType::kVertex, 1, guest_words, 2, std::endian::big);
  // Big-endian input is byte-swapped per word, 0x12345678 becoming 0x78563412, while the order of
  // the words stays the same.
  EXPECT_EQ(big.ucode_data(), (std::vector<uint32_t>{0x78563412, 0xDDCCBBAA}));
  Shader little(ShaderType::kPixel, 2, guest_words, 2, std::endian::little);
  EXPECT_EQ(little.ucode_data(), (std::vector<uint32_t>{0x12345678, 0xAABBCCDD}));
  EXPECT_EQ(little.type(), ShaderType::kPixel);
  // The hash is the number handed to the constructor, not something computed from the words.
  EXPECT_EQ(little.ucode_data_hash(), 2u);
  EXPECT_FALSE(little.is_ucode_analyzed());
}

TEST(ShaderTest, ControlFlowAndSlotAccessStayInsideTheMicrocode) {
  // Two 48-bit control flow instructions share three words. Instruction 0 is word 0 plus the low
  // half of word 1, giving 1; instruction 1 is the high half of word 1 (0x0002) plus word 2,
  // giving 2. Word 3 starts a second group that is cut short.
  const uint32_t words[4] = {0x00000001, 0x00020000, 0x00000000, 0xFFFFFFFF};
  Shader shader(ShaderType::kVertex, 1, words, 4, std::endian::little);
  EXPECT_EQ(shader.GetControlFlowInstruction(0).value, 0x000000000001ull);
  EXPECT_EQ(shader.GetControlFlowInstruction(1).value, 0x000000000002ull);
  EXPECT_EQ(shader.GetControlFlowInstruction(2).value, 0u);  // pair 1 is incomplete
  EXPECT_EQ(shader.GetControlFlowInstruction(0xFFFFFFFF).value, 0u);
  EXPECT_EQ(shader.GetInstructionSlotWords(0), shader.ucode_dwords());
  // Slot 1 would cover words 3 to 5, of which only word 3 exists.
  EXPECT_EQ(shader.GetInstructionSlotWords(1), nullptr);
  // In 32-bit arithmetic the index times 3 is 0xFFFFFFFD, and adding 3 wraps to 0, so a bounds
  // check done that way would wrongly accept this slot.
  EXPECT_EQ(shader.GetInstructionSlotWords(0xFFFFFFFF), nullptr);
}

TEST(ShaderTest, TranslationsByModification) {
  std::unique_ptr<Shader> shader = MakeShader(ShaderType::kVertex, {});
  bool is_new = false;
  Shader::Translation* first = shader->GetOrCreateTranslation(5, &is_new);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(is_new);
  EXPECT_EQ(&first->shader(), shader.get());
  EXPECT_EQ(first->modification(), 5u);
  // A new translation is only a placeholder: it is neither translated nor valid, and carries no
  // errors or code until a translator has run on it.
  EXPECT_FALSE(first->is_translated());
  EXPECT_FALSE(first->is_valid());
  EXPECT_TRUE(first->errors().empty());
  EXPECT_TRUE(first->translated_binary().empty());

  EXPECT_EQ(shader->GetOrCreateTranslation(5, &is_new), first);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(shader->GetOrCreateTranslation(5), first);  // is_new may be null
  Shader::Translation* other = shader->GetOrCreateTranslation(6, &is_new);
  EXPECT_NE(other, first);
  EXPECT_TRUE(is_new);

  shader->DestroyTranslation(5);
  shader->DestroyTranslation(1234);  // absent: nothing happens
  // The flag, not the address, shows that entry 5 was really removed: `first` is dangling by now,
  // and the allocator may hand out the same address again.
  shader->GetOrCreateTranslation(5, &is_new);
  EXPECT_TRUE(is_new);
  // Pointers to other translations stay valid while entries are added and destroyed around them.
  EXPECT_EQ(shader->GetOrCreateTranslation(6), other);
}

// A subclass supplies its own translation class; the shader deletes them through the base.
class CountingShader : public Shader {
 public:
  class CountingTranslation : public Translation {
   public:
    CountingTranslation(Shader& shader, uint64_t modification, int& destroyed)
        : Translation(shader, modification), destroyed_(destroyed) {}
    // Runs through a base class pointer when the shader drops a translation, so the count is right
    // only while the base destructor is virtual.
    ~CountingTranslation() override { ++destroyed_; }

   private:
    // Refers to the test's own counter rather than to a member of the shader, because the base
    // class destroys the translations after the subclass's members are gone.
    int& destroyed_;
  };

  // Null microcode with a count of zero is a valid empty shader; these tests never look at the
  // words.
  CountingShader(int& destroyed) : Shader(ShaderType::kPixel, 0, nullptr, 0, std::endian::little), destroyed_(destroyed) {}

 protected:
  // GetOrCreateTranslation reaches this hook when the modification has no translation yet, and the
  // shader takes ownership of the result.
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override {
    return std::make_unique<CountingTranslation>(*this, modification, destroyed_);
  }

 private:
  int& destroyed_;
};

TEST(ShaderTest, SubclassTranslationsAreCreatedAndDestroyed) {
  int destroyed = 0;
  {
    // The inner scope ends the shader's life before the last check, which then sees all three
    // translations gone: one destroyed explicitly, two with the shader.
    CountingShader shader(destroyed);
    EXPECT_NE(dynamic_cast<CountingShader::CountingTranslation*>(shader.GetOrCreateTranslation(1)), nullptr);
    shader.GetOrCreateTranslation(2);
    shader.GetOrCreateTranslation(3);
    shader.DestroyTranslation(2);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 3);
}

using ShaderDumpTest = TempFolder;

TEST_F(ShaderDumpTest, UnanalysedShaderDumpsOnlyItsMicrocode) {
  const uint32_t words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  Shader shader(ShaderType::kVertex, 0xAB, words, 3, std::endian::little);
  // Neither folder level exists yet, so the dump must create the whole path.
  auto [binary, listing] = shader.DumpUcode(folder_ / "nested" / "deeper");
  // The hash is written as 16 upper-case hexadecimal digits, zero-padded, and the extension
  // follows the shader type: vert here, frag for a pixel shader.
  EXPECT_EQ(binary, folder_ / "nested" / "deeper" / "shader_00000000000000AB.ucode.bin.vert");
  // Without analysis there is no disassembly, and an empty path reports that no listing was
  // written.
  EXPECT_TRUE(listing.empty());
  std::string bytes = ReadFile(binary);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(uint8_t(bytes[0]), 0x44);  // host order, little-endian
  EXPECT_EQ(uint8_t(bytes[3]), 0x11);
  EXPECT_EQ(uint8_t(bytes[11]), 0x99);
}

TEST_F(ShaderDumpTest, AnalysedShaderDumpsItsListing) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build(), 0x0123456789ABCDEF);
  auto [binary, listing] = shader->DumpUcode(folder_);
  EXPECT_EQ(binary.filename(), "shader_0123456789ABCDEF.ucode.bin.frag");
  EXPECT_EQ(listing, folder_ / "shader_0123456789ABCDEF.ucode.frag");
  EXPECT_EQ(ReadFile(binary).size(), shader->ucode_dword_count() * 4);
  EXPECT_EQ(ReadFile(listing), shader->ucode_disassembly());
}

TEST_F(ShaderDumpTest, UnwritableFolderIsSkippedSilently) {
  // A file stands where the folder should be: nothing can be created, the paths are still named.
  std::filesystem::create_directories(folder_);
  // The temporary stream closes at the end of the statement, so the blocking file is complete
  // before the dump starts.
  std::ofstream(folder_ / "blocked") << "x";
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, std::vector<uint32_t>(3, 0), 1);
  auto [binary, listing] = shader->DumpUcode(folder_ / "blocked");
  EXPECT_EQ(binary, folder_ / "blocked" / "shader_0000000000000001.ucode.bin.vert");
  EXPECT_FALSE(listing.empty());
  EXPECT_FALSE(std::filesystem::exists(binary));
}

// Produces fixed output, so that translations can be dumped.
class FixedOutputTranslator : public ShaderTranslator {
 public:
  // Returned by copy, so one translator can serve several translations in a row.
  std::vector<uint8_t> output;
  std::string host_text;
  bool fatal = false;

 protected:
  void StartTranslation() override {
    // A fatal error raised at the start makes TranslateAnalyzedShader return false and leaves the
    // translation invalid.
    if (fatal) EmitTranslationError("cannot translate", true);
  }
  std::vector<uint8_t> CompleteTranslation() override {
    // The method's return value carries only the code bytes, so the text has to be attached to the
    // current translation here.
    current_translation()->set_host_disassembly(host_text);
    return output;
  }
};

TEST_F(ShaderDumpTest, TranslationDump) {
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, {}, 0xAB);
  Shader::Translation* translation = shader->GetOrCreateTranslation(0x5);
  FixedOutputTranslator translator;
  translator.output = {'S', 0, 'P', 'V'};
  translator.host_text = "; host code\n";
  ASSERT_TRUE(translator.TranslateAnalyzedShader(*translation));
  // The explicit length is needed because the code holds a zero byte; a plain literal would end
  // after "S".
  EXPECT_EQ(translation->GetTranslatedBinaryString(), std::string("S\0PV", 4));

  auto [binary, text] = translation->Dump(folder_, "spirv");
  // The modification follows the shader's hash in the name, so translations of one shader do not
  // overwrite each other's files.
  EXPECT_EQ(binary, folder_ / "shader_00000000000000AB_0000000000000005.spirv.bin.vert");
  EXPECT_EQ(text, folder_ / "shader_00000000000000AB_0000000000000005.spirv.vert");
  EXPECT_EQ(ReadFile(binary), std::string("S\0PV", 4));
  EXPECT_EQ(ReadFile(text), "; host code\n");

  // Without host text only the code is written.
  Shader::Translation* plain = shader->GetOrCreateTranslation(0x6);
  translator.host_text.clear();
  ASSERT_TRUE(translator.TranslateAnalyzedShader(*plain));
  auto [plain_binary, plain_text] = plain->Dump(folder_, "spirv");
  EXPECT_TRUE(std::filesystem::exists(plain_binary));
  EXPECT_TRUE(plain_text.empty());
}

TEST_F(ShaderDumpTest, InvalidTranslationDumpsNothing) {
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, {}, 0xAB);
  Shader::Translation* untranslated = shader->GetOrCreateTranslation(1);
  EXPECT_EQ(untranslated->Dump(folder_, "spirv"), (std::pair<std::filesystem::path, std::filesystem::path>{}));

  FixedOutputTranslator translator;
  translator.fatal = true;
  // There are bytes on offer, so the refusal to dump has to come from the fatal error.
  translator.output = {1, 2, 3};
  Shader::Translation* failed = shader->GetOrCreateTranslation(2);
  EXPECT_FALSE(translator.TranslateAnalyzedShader(*failed));
  EXPECT_EQ(failed->Dump(folder_, "spirv"), (std::pair<std::filesystem::path, std::filesystem::path>{}));
  // Neither call may even create the folder.
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

// ---------------------------------------------------------------------------------------------
// Sampler set-up

xenos::vn_gpu_texture_fetch_t MakeFetchConstant() {
  xenos::vn_gpu_texture_fetch_t fetch{};
  // The three axes get different values, and so do the three filters below, so a mix-up between
  // fields shows in the checks.
  fetch.dword_0.clamp_x = 1;
  fetch.dword_0.clamp_y = 5;
  fetch.dword_0.clamp_z = 7;
  fetch.dword_3.mag_filter = xenos::TextureFilter::kLinear;
  fetch.dword_3.min_filter = xenos::TextureFilter::kBaseMap;
  fetch.dword_3.mip_filter = xenos::TextureFilter::kPoint;
  fetch.dword_3.aniso_filter = xenos::AnisoFilter::kMax_8_1;
  fetch.dword_4.mip_min_level = 2;
  fetch.dword_4.mip_max_level = 13;
  fetch.dword_4.lod_bias = -48;  // -1.5 in 1/32
  fetch.dword_5.border_color = 3;
  return fetch;
}

TEST(SamplerInfoTest, FiltersFromTheInstructionOrTheFetchConstant) {
  xenos::vn_gpu_texture_fetch_t fetch = MakeFetchConstant();
  ParsedTextureFetchInstruction keep;  // every filter "use the fetch constant"
  SamplerInfo info;
  ASSERT_TRUE(SamplerInfo::Prepare(fetch, keep, &info));
  EXPECT_EQ(info.mag_filter, xenos::TextureFilter::kLinear);
  EXPECT_EQ(info.min_filter, xenos::TextureFilter::kBaseMap);
  EXPECT_EQ(info.mip_filter, xenos::TextureFilter::kPoint);
  EXPECT_EQ(info.aniso_filter, xenos::AnisoFilter::kMax_8_1);
  EXPECT_EQ(info.clamp_u, 1u);
  EXPECT_EQ(info.clamp_v, 5u);
  EXPECT_EQ(info.clamp_w, 7u);
  EXPECT_EQ(info.border_color, 3u);
  // -48 / 32 is exactly representable, so exact comparison is fine.
  EXPECT_EQ(info.lod_bias, -1.5f);
  EXPECT_EQ(info.mip_min_level, 2u);
  EXPECT_EQ(info.mip_max_level, 13u);

  // Each filter differs from the fetch constant's, so a value taken from the wrong source cannot
  // pass.
  ParsedTextureFetchInstruction own;
  own.attributes.mag_filter = xenos::TextureFilter::kPoint;
  own.attributes.min_filter = xenos::TextureFilter::kLinear;
  own.attributes.mip_filter = xenos::TextureFilter::kBaseMap;
  own.attributes.aniso_filter = xenos::AnisoFilter::kDisabled;
  SamplerInfo own_info;
  SamplerInfo::Prepare(fetch, own, &own_info);
  EXPECT_EQ(own_info.mag_filter, xenos::TextureFilter::kPoint);
  EXPECT_EQ(own_info.min_filter, xenos::TextureFilter::kLinear);
  EXPECT_EQ(own_info.mip_filter, xenos::TextureFilter::kBaseMap);
  EXPECT_EQ(own_info.aniso_filter, xenos::AnisoFilter::kDisabled);
  // Clamping still comes from the fetch constant when the instruction overrides all the filters.
  EXPECT_EQ(own_info.clamp_v, 5u);
}

TEST(SamplerInfoTest, ComparedAndHashedAsBytes) {
  xenos::vn_gpu_texture_fetch_t fetch = MakeFetchConstant();
  ParsedTextureFetchInstruction instr;
  SamplerInfo a, b;
  // Comparison and hash cover raw bytes, padding included. Starting from 0xFF would leave
  // differences in any byte that Prepare did not write.
  std::memset(&b, 0xFF, sizeof(b));  // Prepare zero-fills first
  SamplerInfo::Prepare(fetch, instr, &a);
  SamplerInfo::Prepare(fetch, instr, &b);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  fetch.dword_4.lod_bias = 1;
  SamplerInfo::Prepare(fetch, instr, &b);
  EXPECT_FALSE(a == b);
  EXPECT_NE(a.hash(), b.hash());
}

}  // namespace
}  // namespace orvix::graphics
