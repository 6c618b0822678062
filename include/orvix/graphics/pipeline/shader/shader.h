// One guest shader: its microcode (host byte order), the results of its one-time analysis, its
// listing, and one translation per translation variant (a 64-bit modification, opaque here).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/pipeline/shader/string_buffer.h"
#include "orvix/graphics/pipeline/shader/ucode.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics {

class Shader {
 public:
  // The host vertex-shader variant that a draw needs (4 bits in translation keys).
  enum class HostVertexShaderType : uint32_t {
    kPlainVertex = 0,
    kTessLineCpIndexed = 1,
    kTessLinePatchIndexed = 2,
    kTessTriangleCpIndexed = 3,
    kTessTrianglePatchIndexed = 4,
    kTessQuadCpIndexed = 5,
    kTessQuadPatchIndexed = 6,
    kMemExportCompute = 8,
    kPointSprite = 9,
    kRectangleList = 10,
  };

  struct Error {
    bool is_fatal = false;
    std::string message;
  };

  struct VertexBinding {
    struct Attribute {
      ParsedVertexFetchInstruction fetch_instr;
    };
    int binding_index = 0;
    uint32_t fetch_constant = 0;  // const_index * 3 + select, 0-95
    uint32_t stride_words = 0;    // of the fetch that created the binding
    std::vector<Attribute> attributes;
  };

  struct TextureBinding {
    static constexpr size_t kNoBindingIndex = ~size_t(0);
    size_t binding_index = kNoBindingIndex;  // shared by the entries of one fetch constant
    uint32_t fetch_constant = 0;             // 0-31
    ParsedTextureFetchInstruction fetch_instr;
  };

  struct ConstantRegisterMap {
    uint64_t float_bitmap[4] = {};  // bit n: float constant n is read
    uint32_t loop_bitmap = 0;
    uint32_t bool_bitmap[8] = {};
    uint32_t vertex_fetch_bitmap[3] = {};
    uint32_t float_count = 0;
    bool float_dynamic_addressing = false;  // some float constant is addressed relatively
  };

  // Per CF instruction, masks of eM0-eM4.
  struct ControlFlowMemExportInfo {
    uint8_t eM_potentially_written_before = 0;  // may hold data written before the instruction runs
    uint8_t eM_written = 0;                     // written by the instruction's own ALU instructions
  };

  class Translation {
   public:
    Translation(Shader& shader, uint64_t modification) : shader_(shader), modification_(modification) {}
    virtual ~Translation() = default;
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    Shader& shader() const { return shader_; }
    uint64_t modification() const { return modification_; }
    // Translated without a fatal error.
    bool is_valid() const { return is_valid_; }
    bool is_translated() const { return is_translated_; }
    const std::vector<Error>& errors() const { return errors_; }
    const std::vector<uint8_t>& translated_binary() const { return translated_binary_; }
    const std::string& host_disassembly() const { return host_disassembly_; }

    std::string GetTranslatedBinaryString() const;
    // Writes the translated code and its host text; two empty paths (and nothing written) when the
    // translation is not valid.
    std::pair<std::filesystem::path, std::filesystem::path> Dump(const std::filesystem::path& base_path,
                                                                 const char* path_prefix) const;

    // Optional text of the host code, filled by the translator that produced it.
    void set_host_disassembly(std::string text) { host_disassembly_ = std::move(text); }

   private:
    friend class ShaderTranslator;

    Shader& shader_;
    uint64_t modification_;
    bool is_valid_ = false;
    bool is_translated_ = false;
    std::vector<Error> errors_;
    std::vector<uint8_t> translated_binary_;
    std::string host_disassembly_;
  };

  // Copies the words; guest words are big-endian and are byte-swapped one by one unless word_order
  // is little-endian.
  Shader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_words, size_t word_count,
         std::endian word_order);
  virtual ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  xenos::ShaderType type() const { return type_; }
  const std::vector<uint32_t>& ucode_data() const { return ucode_data_; }
  const uint32_t* ucode_dwords() const { return ucode_data_.data(); }
  size_t ucode_dword_count() const { return ucode_data_.size(); }
  uint64_t ucode_data_hash() const { return ucode_data_hash_; }
  // CF instruction cf_index; the value 0 (a nop) outside the microcode.
  ucode::ControlFlowInstruction GetControlFlowInstruction(uint32_t cf_index) const;
  // The three words of an ALU or fetch slot, or null when the slot lies past the end of the microcode.
  const uint32_t* GetInstructionSlotWords(uint32_t slot_index) const;

  // Fills every field below once, and the listing; a second call does nothing. buffer is the
  // caller's scratch text builder.
  void AnalyzeUcode(StringBuffer& buffer);

  bool is_ucode_analyzed() const { return is_ucode_analyzed_; }
  const std::string& ucode_disassembly() const { return ucode_disassembly_; }
  const std::vector<VertexBinding>& vertex_bindings() const { return vertex_bindings_; }
  const std::vector<TextureBinding>& texture_bindings() const { return texture_bindings_; }
  const ConstantRegisterMap& constant_register_map() const { return constant_register_map_; }
  // CF indices that loops, jumps and calls target.
  const std::set<uint32_t>& label_addresses() const { return label_addresses_; }
  uint32_t cf_pair_index_bound() const { return cf_pair_index_bound_; }
  // One more than the highest temporary register addressed absolutely.
  uint32_t register_static_address_bound() const { return register_static_address_bound_; }
  uint32_t writes_interpolators() const { return writes_interpolators_; }
  // x = point size, y = edge flag, z = kill vertex.
  uint32_t writes_point_size_edge_flag_kill_vertex() const { return writes_point_size_edge_flag_kill_vertex_; }
  uint32_t writes_color_targets() const { return writes_color_targets_; }
  bool writes_color_target(uint32_t i) const { return (writes_color_targets_ >> i) & 1; }
  bool uses_register_dynamic_addressing() const { return uses_register_dynamic_addressing_; }
  bool kills_pixels() const { return kills_pixels_; }
  bool uses_texture_fetch_instruction_results() const { return uses_texture_fetch_instruction_results_; }
  bool writes_depth() const { return writes_depth_; }
  // Empty unless the shader writes memory-export data; indexed by CF index.
  const std::vector<ControlFlowMemExportInfo>& cf_memexport_info() const { return cf_memexport_info_; }
  uint8_t memexport_eM_written() const { return memexport_eM_written_; }
  uint8_t memexport_eM_potentially_written_before_end() const {
    return memexport_eM_potentially_written_before_end_;
  }
  // The shader writes memory-export data.
  bool uses_memexport() const { return memexport_eM_written_ != 0; }
  // Float constants that hold memory-export stream descriptions.
  const std::set<uint32_t>& memexport_stream_constants() const { return memexport_stream_constants_; }
  // Texture fetch constants that the bindings use (bit n: constant n).
  uint32_t GetUsedTextureMask() const;

  // For a pixel shader: the interpolators that arrive as inputs, and through
  // param_gen_interpolator the one that receives the generated parameters instead (all ones: none).
  uint32_t GetInterpolatorInputMask(reg::SQ_PROGRAM_CNTL program_cntl, reg::SQ_CONTEXT_MISC context_misc,
                                    uint32_t& param_gen_interpolator) const;

  // The translation for modification, created (not yet translated) when missing; is_new may be null.
  Translation* GetOrCreateTranslation(uint64_t modification, bool* is_new = nullptr);
  void DestroyTranslation(uint64_t modification);

  // Writes the microcode and, once analysed, its listing into base_path; returns both paths (the
  // second empty when not analysed). A file that cannot be written is logged and an earlier
  // file of its name stays as it was.
  std::pair<std::filesystem::path, std::filesystem::path> DumpUcode(const std::filesystem::path& base_path) const;

 protected:
  virtual std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification);

 private:
  // State of the listing pass, updated from one instruction to the next.
  struct GatherState {
    ucode::VertexFetchInstruction previous_vfetch_full{};
    size_t next_texture_binding_index = 0;
  };

  void GatherControlFlowBoundAndLabels();
  void GatherExecInformation(const ParsedExecInstruction& instr, GatherState& state, StringBuffer& buffer);
  void GatherVertexFetchInformation(const ucode::VertexFetchInstruction& op, GatherState& state,
                                    StringBuffer& buffer);
  void GatherTextureFetchInformation(const ucode::TextureFetchInstruction& op, GatherState& state,
                                     StringBuffer& buffer);
  void GatherAluInstructionInformation(const ucode::AluInstruction& op, uint32_t exec_cf_index,
                                       StringBuffer& buffer);
  void GatherAluResultInformation(const InstructionResult& result, uint32_t exec_cf_index);
  void GatherFetchResultInformation(const InstructionResult& result);
  void GatherOperandInformation(const InstructionOperand& operand);
  void GatherMemExportPotentialWrites();

  xenos::ShaderType type_;
  std::vector<uint32_t> ucode_data_;
  uint64_t ucode_data_hash_;

  bool is_ucode_analyzed_ = false;
  std::string ucode_disassembly_;
  std::vector<VertexBinding> vertex_bindings_;
  std::vector<TextureBinding> texture_bindings_;
  ConstantRegisterMap constant_register_map_;
  std::set<uint32_t> label_addresses_;
  uint32_t cf_pair_index_bound_ = 0;
  uint32_t register_static_address_bound_ = 0;
  uint32_t writes_interpolators_ = 0;
  uint32_t writes_point_size_edge_flag_kill_vertex_ = 0;
  uint32_t writes_color_targets_ = 0;
  bool uses_register_dynamic_addressing_ = false;
  bool kills_pixels_ = false;
  bool uses_texture_fetch_instruction_results_ = false;
  bool writes_depth_ = false;
  std::vector<ControlFlowMemExportInfo> cf_memexport_info_;
  uint8_t memexport_eM_written_ = 0;
  uint8_t memexport_eM_potentially_written_before_end_ = 0;
  std::set<uint32_t> memexport_stream_constants_;

  std::unordered_map<uint64_t, std::unique_ptr<Translation>> translations_;
};

}  // namespace orvix::graphics
