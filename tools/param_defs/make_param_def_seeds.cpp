// Writes the seeds of the parameter definition fuzz target into a folder: the selector byte (bit
// 7: a parameter list's definition ids, else a definition; its low bits the number of ids), the
// ids little-endian, then the block's bytes.
//   make_param_def_seeds tools/fuzz/corpus/param_def_fuzz
#include <cstdio>
#include <string>

#include "tools/param_defs/param_def_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint8_t kLockedVectorSelector = 0x80;

bool WriteDef(const std::string& folder, const std::string& name, const ParamDefDesc& d) {
  return WriteStreamSeed(folder + "/" + name, 0, WriteParamDef(d));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_param_def_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  ParamDefDesc two;
  two.groups.push_back({0, {{0, 0, 0, {{0, 0.25f, 0.75f}, {1, 0.5f, 0.5f}}}, {1, 0, 7, {{4, 0.0f, 1.0f}}}}});
  two.groups.push_back({(5u << 16) | 1u, {{2, 1, 0, {{3, 0.1f, 0.9f}}}}});
  ParamDefDesc stored = two;
  stored.breakpoints = ParamDefBuiltBreakpoints(two);
  ParamDefDesc refused = two;
  refused.breakpoints = {{0.5f, 0, 0}, {0.25f, 1, 0}};
  ParamDefDesc empty;
  bool ok = WriteDef(folder, "two_groups", two) && WriteDef(folder, "stored_breakpoints", stored) &&
            WriteDef(folder, "descending_breakpoints", refused) && WriteDef(folder, "empty", empty);
  MaterialStream ids;
  ids.U8(3);
  ids.words = {0x100, 0xFFFFFFFF, 0x101};
  ok = ok && WriteStreamSeed(folder + "/list_ids", kLockedVectorSelector, ids);
  if (!ok) std::fprintf(stderr, "make_param_def_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
