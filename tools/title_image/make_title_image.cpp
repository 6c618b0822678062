// Writes a title image in the runtime's own format (docs/title-image.md):
//   make_title_image --output <file> [--entry <hex>] [--title-id <hex>] [--stack-size <bytes>]
//                    [--data <file>]
// The image is the program's (base 0x82000000, 0x950000 bytes); --data gives the bytes that load at
// its base, none by default. The defaults make the sample title.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/base/file_io.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/title_image.h"

namespace {

constexpr uint32_t kSampleEntryPoint = 0x82402660;  // the console runtime library's entry, xstart
constexpr uint32_t kSampleTitleId = 0x54425231;

bool ParseNumber(std::string_view text, int base, uint32_t* out) {
  const std::string copy(text);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(copy.c_str(), &end, base);
  if (copy.empty() || *end != '\0' || value > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

int Usage(const char* message) {
  std::fprintf(stderr, "make_title_image: %s\n", message);
  std::fprintf(stderr,
               "usage: make_title_image --output <file> [--entry <hex>] [--title-id <hex>] "
               "[--stack-size <bytes>] [--data <file>]\n");
  return 2;
}

// An error of the files rather than of the command line.
int Failure(const std::string& message) {
  std::fprintf(stderr, "make_title_image: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvix::runtime::TitleImageDescription description{orvix::ppc::kImageBase, orvix::ppc::kImageSize,
                                                    kSampleEntryPoint, kSampleTitleId, 0};
  std::filesystem::path output;
  std::filesystem::path data_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage("every option takes a value");
    const std::string_view value = argv[++i];
    bool ok = true;
    if (option == "--output") {
      output = value;
    } else if (option == "--data") {
      data_path = value;
    } else if (option == "--entry") {
      ok = ParseNumber(value, 16, &description.entry_point);
    } else if (option == "--title-id") {
      ok = ParseNumber(value, 16, &description.title_id);
    } else if (option == "--stack-size") {
      ok = ParseNumber(value, 10, &description.stack_size);
    } else {
      return Usage("unknown option");
    }
    if (!ok) return Usage("not a number");
  }
  if (output.empty()) return Usage("--output is required");

  std::vector<uint8_t> data;
  if (!data_path.empty()) {
    std::string error;
    const std::optional<std::string> text = orvix::ReadRegularFile(data_path, description.image_size, &error);
    if (!text) return Failure("cannot read the --data file " + error);
    data.assign(text->begin(), text->end());
  }

  const std::vector<uint8_t> file = orvix::runtime::BuildTitleImage(description, data);
  std::error_code ignored;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ignored);
  std::string error;
  if (!orvix::ReplaceFile(output, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), &error,
                          ".partial")) {
    return Failure("cannot write " + error);
  }
  return 0;
}
