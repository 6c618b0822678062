/*
 * Holds a guest shader's microcode as host-order words and owns its translations, one per
 * modification value. The constructor copies and swaps the words once, so the lookups and dumps
 * that follow read them without conversion. Dumps of the microcode and of a translation go through
 * the same folder and write helpers, and a failed write is only logged, never returned to the
 * caller.
 */
#include "orvix/graphics/pipeline/shader/shader.h"

#include <system_error>

#include <fmt/format.h>
#include <orvix/memory/byte_order.h>

#include "orvix/base/file_io.h"
#include "orvix/log.h"

namespace orvix::graphics {

namespace {

const char* GetShaderStageWord(xenos::ShaderType type) { return type == xenos::ShaderType::kVertex ? "vert" : "frag"; }

// An absolute base folder, created with its parents; failures show up when the files are opened.
std::filesystem::path PrepareDumpFolder(const std::filesystem::path& base_path) {
  // An empty base stays empty, so the dump names resolve against the current directory.
  if (base_path.empty()) return base_path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(base_path, error);
  if (error) absolute = base_path;
  std::filesystem::create_directories(absolute, error);
  return absolute;
}

// A dump that cannot be written is reported and leaves any earlier dump of the name intact.
void WriteDump(const std::filesystem::path& path, const void* data, size_t size) {
  std::string error;
  if (!ReplaceFile(path, std::string_view(static_cast<const char*>(data), size), &error)) {
    ORVIX_LOG_WARN(log::gpu(), "Shader dump not written: {}", error);
  }
}

}  // namespace

Shader::Shader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words, size_t word_count,
               std::endian word_order)
    : type_(type), ucode_data_(ucode_words, ucode_words + word_count), ucode_data_hash_(ucode_data_hash) {
  // word_order describes the incoming words. The swap works on the member copy, leaving the
  // caller's buffer untouched.
  if (word_order != std::endian::little) {
    for (uint32_t& word : ucode_data_) word = byte_swap(word);
  }
}

Shader::~Shader() = default;

ucode::ControlFlowInstruction Shader::GetControlFlowInstruction(uint32_t cf_index) const {
  // Two control flow instructions share one slot: index 5 reads slot 2 and takes its second half,
  // because 5 & 1 is 1. A slot that would run past the end yields a zeroed instruction instead.
  size_t pair_word = size_t(cf_index / 2) * ucode::kWordsPerSlot;
  if (pair_word + ucode::kWordsPerSlot > ucode_data_.size()) return ucode::ControlFlowInstruction{0};
  return ucode::UnpackControlFlowInstruction(ucode_data_.data() + pair_word, cf_index & 1);
}

// Returns null when the slot does not fit entirely in the microcode. Otherwise the pointer refers
// to the shader's own storage and must not outlive it.
const uint32_t* Shader::GetInstructionSlotWords(uint32_t slot_index) const {
  size_t first_word = size_t(slot_index) * ucode::kWordsPerSlot;
  if (first_word + ucode::kWordsPerSlot > ucode_data_.size()) return nullptr;
  return ucode_data_.data() + first_word;
}

uint32_t Shader::GetUsedTextureMask() const {
  uint32_t mask = 0;
  // Masking keeps the shift within 32 bits, so constants 3 and 35 both set bit 3. Repeated
  // bindings of one constant collapse into a single bit.
  for (const TextureBinding& binding : texture_bindings_) mask |= 1u << (binding.fetch_constant & 31);
  return mask;
}

// The map keeps ownership; the returned pointer survives later insertions because the map stores a
// unique_ptr, but not DestroyTranslation for the same modification. is_new may be null.
Shader::Translation* Shader::GetOrCreateTranslation(uint64_t modification, bool* is_new) {
  auto it = translations_.find(modification);
  if (it != translations_.end()) {
    if (is_new) *is_new = false;
    return it->second.get();
  }
  Translation* translation =
      translations_.emplace(modification, CreateTranslationInstance(modification)).first->second.get();
  if (is_new) *is_new = true;
  return translation;
}

// Frees the translation, leaving earlier pointers to it dangling; an unknown modification does
// nothing.
void Shader::DestroyTranslation(uint64_t modification) { translations_.erase(modification); }

std::unique_ptr<Shader::Translation> Shader::CreateTranslationInstance(uint64_t modification) {
  return std::make_unique<Translation>(*this, modification);
}

std::pair<std::filesystem::path, std::filesystem::path> Shader::DumpUcode(
    const std::filesystem::path& base_path) const {
  std::filesystem::path folder = PrepareDumpFolder(base_path);
  const char* stage = GetShaderStageWord(type_);

  // Host byte order, which on this machine is little-endian.
  std::filesystem::path binary_path = folder / fmt::format("shader_{:016X}.ucode.bin.{}", ucode_data_hash_, stage);
  WriteDump(binary_path, ucode_data_.data(), ucode_data_.size() * sizeof(uint32_t));

  // Stays empty until the microcode has been analyzed, so callers must check the second path
  // before using it.
  std::filesystem::path listing_path;
  if (is_ucode_analyzed_) {
    listing_path = folder / fmt::format("shader_{:016X}.ucode.{}", ucode_data_hash_, stage);
    WriteDump(listing_path, ucode_disassembly_.data(), ucode_disassembly_.size());
  }
  return {binary_path, listing_path};
}

std::string Shader::Translation::GetTranslatedBinaryString() const {
  // The explicit size keeps zero bytes inside the binary from cutting the string short.
  return std::string(reinterpret_cast<const char*>(translated_binary_.data()), translated_binary_.size());
}

std::pair<std::filesystem::path, std::filesystem::path> Shader::Translation::Dump(
    const std::filesystem::path& base_path, const char* path_prefix) const {
  // An invalid translation returns two empty paths and creates no folder.
  if (!is_valid_) return {};
  std::filesystem::path folder = PrepareDumpFolder(base_path);
  const char* stage = GetShaderStageWord(shader_.type());

  // Both keys are padded to 16 hex digits, so hash 0x1A with modification 2 starts
  // shader_000000000000001A_0000000000000002, and translations of one shader do not overwrite each
  // other.
  std::filesystem::path binary_path = folder / fmt::format("shader_{:016X}_{:016X}.{}.bin.{}", shader_.ucode_data_hash(),
                                                           modification_, path_prefix, stage);
  WriteDump(binary_path, translated_binary_.data(), translated_binary_.size());

  std::filesystem::path text_path;
  if (!host_disassembly_.empty()) {
    text_path = folder / fmt::format("shader_{:016X}_{:016X}.{}.{}", shader_.ucode_data_hash(), modification_,
                                     path_prefix, stage);
    WriteDump(text_path, host_disassembly_.data(), host_disassembly_.size());
  }
  return {binary_path, text_path};
}

}  // namespace orvix::graphics
