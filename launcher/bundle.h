// The launcher's application bundle on Linux: a folder holding the program and, beside it, a
// "resources" folder with what the bundle carries: its "info" file (identifier, build, version,
// executable name, one "key=value" per line), the scripts and the update's public key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::launcher {

inline constexpr std::string_view kResourcesFolder = "resources";
inline constexpr std::string_view kInfoFile = "info";
inline constexpr std::string_view kIdentifierKey = "CFBundleIdentifier";
inline constexpr std::string_view kBuildKey = "CFBundleVersion";
inline constexpr std::string_view kVersionKey = "CFBundleShortVersionString";
inline constexpr std::string_view kExecutableKey = "CFBundleExecutable";
// More than any info file needs: a larger one is not read.
inline constexpr uintmax_t kMaxInfoSize = 64 << 10;

class Bundle {
 public:
  // The bundle at `root`, or none when it has no readable info file.
  static std::optional<Bundle> open(const std::filesystem::path& root);
  // The bundle that holds the running program.
  static std::optional<Bundle> running();

  const std::filesystem::path& root() const { return root_; }
  std::optional<std::string> value(std::string_view key) const;
  std::optional<std::string> identifier() const { return value(kIdentifierKey); }
  // The build number: the build value as a decimal integer (a leading "+" or "-" allowed), 0 when
  // it is missing, empty or not a number.
  int64_t build() const;
  // The program the bundle names, or none when it names none.
  std::optional<std::filesystem::path> executable() const;
  // The resource `name` (with ".type" appended when a type is given), when the bundle has it.
  std::optional<std::filesystem::path> resource(std::string_view name, std::string_view type = {}) const;

 private:
  Bundle(std::filesystem::path root, std::map<std::string, std::string, std::less<>> values)
      : root_(std::move(root)), values_(std::move(values)) {}

  std::filesystem::path root_;
  std::map<std::string, std::string, std::less<>> values_;
};

// A decimal integer with an optional sign, the whole text; none otherwise.
std::optional<int64_t> parseDecimal(std::string_view text);

// True when an executable regular file is at `file`.
bool isExecutableFile(const std::filesystem::path& file);

}  // namespace tarn::launcher
