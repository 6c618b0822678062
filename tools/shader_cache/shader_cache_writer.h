// Writes the shader cache's three files (the key list, the index and the microcode file) as the
// game writes them, and the damage the start-up must survive: in-progress magics, a rotation flag,
// a foreign stamp, an id count past the table, lines of another length, cut files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::tools {

// A program key: kind (at most five digits to fit a line), option bits (eight switches at 0x8 ..
// 0x400, a 4-bit field from bit 11) and the two values in word1's first two bytes.
struct CacheProgram {
  uint32_t kind = 0;
  uint32_t bits = 0;
  uint32_t word1 = 0;
  uint32_t vertex_id = 0;  // 0: in the key list only
  uint32_t pixel_id = 0;
};

// A single shader (kind 7 vertex, 8 pixel).
struct CacheShader {
  uint32_t kind = 7;
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint8_t origin = 1;
  uint32_t id = 0;  // 0: in the key list only
};

struct CacheMicrocode {
  uint32_t id = 0;
  std::vector<uint8_t> code;
  bool crc = true;  // false: stored under a single-shader key, crc 0
};

struct CacheFolder {
  std::vector<CacheProgram> programs;
  std::vector<CacheShader> shaders;
  std::vector<CacheMicrocode> microcode;
  std::vector<uint32_t> ids;   // the index's id table
  uint64_t stamp = 0x0000001200003456;
  // Damage and odd cases.
  std::optional<uint64_t> microcode_stamp;  // a foreign stamp in the microcode file
  std::optional<uint8_t> id_count;          // the header's id count, ids padded with zeros
  uint8_t rotation = 0;
  bool index_in_progress = false;
  bool microcode_in_progress = false;
  std::vector<std::string> extra_lines;  // appended to the key list as given (without CR LF)
  std::optional<size_t> index_cut;       // bytes kept of the index
  std::optional<size_t> microcode_cut;   // bytes kept of the microcode file
};

inline constexpr size_t kCacheLineCharacters = 25;

// A key list line without its CR LF; empty when the key does not fit 25 characters.
std::string CacheProgramLine(const CacheProgram& p);
std::string CacheShaderLine(const CacheShader& s);

std::vector<uint8_t> CacheKeyList(const CacheFolder& f);
std::vector<uint8_t> CacheIndexFile(const CacheFolder& f);
std::vector<uint8_t> CacheMicrocodeFile(const CacheFolder& f);

// Writes the files into folder ("keys.txt", "index.bin", "microcode.bin"); index and microcode
// only when they name records or ids, or are damaged.
void CacheFolderWrite(const std::filesystem::path& folder, const CacheFolder& f);

}  // namespace tarn::tools
