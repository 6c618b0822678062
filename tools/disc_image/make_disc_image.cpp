// Writes a disc image in the format the launcher reads.
//   make_disc_image --output <image> [--base <hex>] [--scatter] <folder>
//       packs a host folder (names as on the host, storable as Latin-1);
//   make_disc_image --sample --title <campaign program> --folder <folder> --output <image>
//       writes the sample disc's tree into <folder> (replacing it), then packs it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_save_icon.h"
#include "tools/data_archive/sample_texts.h"
#include "tools/disc_image/disc_image_writer.h"
#include "tools/disc_image/sample_shaders.h"
#include "tools/sound_data/sample_sound_data.h"

namespace fs = std::filesystem;

namespace {

int Usage(const char* message) {
  std::fprintf(stderr, "make_disc_image: %s\n", message);
  std::fprintf(stderr,
               "usage: make_disc_image --output <image> [--base <hex>] [--scatter] <folder>\n"
               "       make_disc_image --sample --title <campaign program> --folder <folder> --output <image>\n");
  return 2;
}

void WriteText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The sample disc: the campaign program the runtime runs, stand-ins for the other two executables,
// the data archive, the material pass shaders, the sound data, the movie, the texts of every language, the save icon and the data folders a
// prepared game folder must hold, a system update that preparation leaves out, a Latin-1 name and an empty file.
void WriteSampleTree(const fs::path& folder, const fs::path& title) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(title, folder / "Brumo_Final_Xenon.exe");
  WriteText(folder / "default.xex", "sample disc: start-up executable\n");
  WriteText(folder / "KV7Xenon_Release.exe", "sample disc: multiplayer executable\n");
  const std::vector<uint8_t> archive = tarn::tools::SampleArchive();
  WriteText(folder / "Brumo.big", std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
  WriteText(folder / "data/tables/readme.txt", "sample disc: tables\n");
  WriteText(folder / tarn::tools::kSampleMaterialVertexShaderPath, tarn::tools::kSampleMaterialVertexShader);
  WriteText(folder / tarn::tools::kSampleMaterialPixelShaderPath, tarn::tools::kSampleMaterialPixelShader);
  WriteText(folder / "video/readme.txt", "sample disc: movies\n");
  const std::vector<uint8_t> movie = tarn::tools::SampleMovie();
  WriteText(folder / tarn::tools::kSampleMoviePath,
            std::string_view(reinterpret_cast<const char*>(movie.data()), movie.size()));
  WriteText(folder / "Language/English/readme.txt", "sample disc: English texts\n");
  WriteText(folder / "Language/Espa\xC3\xB1ol/l\xC3\xA9\x65me.txt", "sample disc: Spanish texts\n");
  WriteText(folder / "Sound_Bin/empty.bin", "");
  const std::vector<uint8_t> icon = tarn::tools::SampleSaveIcon();
  WriteText(folder / tarn::tools::kSampleSaveIconPath, std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
  for (const tarn::tools::SampleTextFile& file : tarn::tools::SampleTextFiles()) {
    WriteText(folder / file.path, std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
  }
  for (const tarn::tools::SampleSoundFile& file : tarn::tools::SampleSoundFiles()) {
    WriteText(folder / file.path,
              std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
  }
  WriteText(folder / "$SystemUpdate/su20076000_00000000", "sample disc: system update\n");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path output, folder, title;
  disc_image::Options options;
  bool sample = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool takesValue = option == "--output" || option == "--base" || option == "--title" || option == "--folder";
    if (takesValue && i + 1 >= argc) return Usage("option without a value");
    if (option == "--output") {
      output = argv[++i];
    } else if (option == "--folder") {
      folder = argv[++i];
    } else if (option == "--title") {
      title = argv[++i];
    } else if (option == "--base") {
      char* end = nullptr;
      options.base = std::strtoull(argv[++i], &end, 16);
      if (*end != '\0') return Usage("--base takes a hexadecimal offset");
    } else if (option == "--scatter") {
      options.scatter = true;
    } else if (option == "--sample") {
      sample = true;
    } else if (!option.starts_with("--") && folder.empty() && !sample) {
      folder = option;
    } else {
      return Usage("unknown argument");
    }
  }
  if (output.empty() || folder.empty() || (sample && title.empty())) return Usage("missing argument");
  try {
    if (sample) WriteSampleTree(folder, title);
    disc_image::Writer writer;
    writer.AddFolder(folder);
    writer.Write(output, options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_disc_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
