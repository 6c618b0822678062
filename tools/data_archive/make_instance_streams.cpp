// Writes the instance stream readers' sample inputs (InstanceSampleStreams) into a folder, one
// file per sample, as the seeds of their fuzz target:
//   make_instance_streams tools/fuzz/corpus/instance_streams_fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/data_archive/instance_streams.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const auto& sample : tarn::tools::InstanceSampleStreams()) {
    std::ofstream out(folder / sample.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(sample.bytes.data()), std::streamsize(sample.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (folder / sample.name).c_str());
      return 1;
    }
  }
  return 0;
}
