// The user's disc, as an image file or an extracted folder: reading the image's file index, the
// edition check, and the preparation of the game folder the game runs from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/file_support.h"

namespace DiscMedia {

// The error of disc preparation: one fixed text that the user reads as it stands.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& errorDescription) : std::runtime_error(errorDescription) {}
  const char* errorDescription() const noexcept { return what(); }
};

// Thrown when the caller's stop token asked an extraction to end.
class Cancelled : public Failure {
 public:
  Cancelled();
};

// One file of the image: its path on the disc (UTF-8, components joined by "/", no leading slash),
// the absolute byte offset of its data in the image (partition base included) and its length.
struct Entry {
  std::string path;
  uint64_t offset = 0;
  int64_t size = 0;
};

// Called with the fraction done (0 to 1) after every chunk, on the extracting thread.
using Progress = std::function<void(double)>;

inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint64_t kPartitionBases[] = {0x00000000, 0x0FD90000, 0x02080000, 0x18300000};
inline constexpr uint64_t kVolumeDescriptorOffset = 0x10000;
inline constexpr std::string_view kVolumeMagic = "MICROSOFT*XBOX*MEDIA";
inline constexpr size_t kVolumeDescriptorSize = 28;
inline constexpr uint64_t kMaxDirectoryTable = 0x1000000;
inline constexpr size_t kMaxEnclosingDirectories = 47;
inline constexpr size_t kMaxPaths = 100000;
// The bytes of all indexed paths together: deep folders of long names would otherwise let a small
// image make the index hold gigabytes. A real disc's paths take well under a megabyte.
inline constexpr uint64_t kMaxPathBytes = 0x2000000;
inline constexpr size_t kEntryHeaderSize = 14;
inline constexpr uint16_t kUnusedSlot = 0xFFFF;
inline constexpr uint8_t kDirectoryAttribute = 0x10;
inline constexpr uint64_t kCopyChunk = 0x400000;
inline constexpr int64_t kMaxExecutableSize = 0x1000000;

// An opened disc image and the index of every file in it. Built whole or not at all.
class ISO {
 public:
  // Opens the image read-only and indexes it. File-system errors come as std::system_error,
  // anything but a regular file and everything wrong with the image's content as Failure.
  explicit ISO(const std::filesystem::path& image);
  ~ISO();
  ISO(const ISO&) = delete;
  ISO& operator=(const ISO&) = delete;

  uint64_t size() const { return size_; }
  uint64_t base() const { return base_; }

  // Edition check of the image's root executables; extracts nothing.
  void verify() const;

  // Writes the image's files (less the system update) under `root`, never outside it. Stops with
  // Cancelled between chunks once `stop` is requested.
  void extract(const std::filesystem::path& root, const Progress& progress, std::stop_token stop = {}) const;

  // Exactly `count` bytes at the absolute `offset`, or a Failure.
  std::vector<uint8_t> read(uint64_t offset, size_t count) const;

  std::vector<Entry> entries;

 private:
  void readInto(uint64_t offset, std::span<uint8_t> out) const;
  // Appends `count` image bytes from `offset` to the file `out`; `buffer` is filled in for file
  // systems that cannot copy between files, and then used from there on.
  void copyOut(uint64_t offset, size_t count, int out, std::vector<uint8_t>& buffer,
               const std::filesystem::path& shown) const;
  bool findPartition();
  void walk(uint32_t sector, uint64_t length, std::vector<std::string>& components);

  tarn::launcher::FileDescriptor file_;
  uint64_t size_ = 0;
  uint64_t base_ = 0;
  uint64_t tableBytes_ = 0;  // directory table bytes read so far, never more than the image holds
  std::set<uint64_t> seenDirectories_;
  std::set<std::string> paths_;
  uint64_t pathBytes_ = 0;  // of the paths accepted so far, never more than kMaxPathBytes
};

// The unsigned little-endian integer of `count` (1 to 8) bytes of `bytes` from `start`.
uint64_t littleEndian(std::span<const uint8_t> bytes, size_t start, size_t count);

// An image's name bytes as UTF-8 (they are stored as ISO Latin-1).
std::string latin1ToUtf8(std::span<const uint8_t> name);

// The text lower-cased the way names are compared (ASCII and the Latin-1 letters).
std::string foldCase(std::string_view utf8);

// SHA-256 of `bytes` as 64 lower-case hexadecimal characters.
std::string digestText(std::span<const uint8_t> bytes);

// A new random UUID in its standard upper-case text form.
std::string uuidText();

// The supported edition: each executable's name and the digest text of its content.
struct EditionDigest {
  std::string_view name;
  std::string_view digest;
};
std::span<const EditionDigest> hashes();

// Files or folders every prepared game folder holds directly, in the order they are checked.
inline constexpr std::string_view kRequiredItems[] = {"Brumo.big", "data", "video", "Language", "Sound_Bin"};
inline constexpr std::string_view kSystemUpdatePrefix = "$SystemUpdate/";
inline constexpr std::string_view kTargetName = "Disc 7A4E21C6";
inline constexpr std::string_view kStagingPrefix = ".disc-";

// Returns normally when `folder` is a prepared game folder of the supported edition. An executable
// over kMaxExecutableSize is refused unread; Cancelled once `stop` is requested between chunks.
void verifyFolder(const std::filesystem::path& folder, std::stop_token stop = {});

// The launcher's support folder, in the user's data folder.
const std::filesystem::path& support();
// The user's data folder: XDG_DATA_HOME when it names an absolute path, else ~/.local/share.
std::filesystem::path userDataFolder();

// Turns the chosen folder or image into a verified prepared game folder and returns it; images are
// extracted into `supportFolder` (support() by default) through a staging folder.
std::filesystem::path prepare(const std::filesystem::path& source, const Progress& progress,
                              std::stop_token stop = {});
std::filesystem::path prepare(const std::filesystem::path& source, const std::filesystem::path& supportFolder,
                              const Progress& progress, std::stop_token stop = {});

}  // namespace DiscMedia
