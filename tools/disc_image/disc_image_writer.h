// Writes small disc images in the format the launcher reads: a game partition at a chosen base, its
// volume descriptor and a tree of directory tables, each a binary tree of named entries. Tests use
// the raw encoders to build images damaged on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace disc_image {

inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint64_t kDescriptorOffset = 0x10000;  // from the partition base
inline constexpr uint32_t kFirstFreeSector = 33;         // the one after the descriptor's
inline constexpr uint8_t kDirectoryAttribute = 0x10;
inline constexpr uint8_t kFileAttribute = 0x80;  // "normal", as mastering tools write it

// The 28 bytes of a volume descriptor naming the root table.
std::vector<uint8_t> EncodeVolumeDescriptor(uint32_t rootSector, uint32_t rootSize);

// One directory table entry; `name` holds the stored (Latin-1) bytes. Padded to 4 bytes.
std::vector<uint8_t> EncodeEntry(uint16_t left, uint16_t right, uint32_t sector, uint32_t size, uint8_t attributes,
                                 std::span<const uint8_t> name);

// The Latin-1 bytes of a UTF-8 name; throws std::invalid_argument for characters past U+00FF.
std::vector<uint8_t> Latin1Name(const std::string& utf8);

// Where the writer put a path of the tree (absolute image offsets); "" is the root, whose entry
// offset is the volume descriptor's.
struct Placement {
  uint64_t entryOffset = 0;  // its entry in the parent's table
  uint64_t dataOffset = 0;   // a file's data, or a directory's table
  uint32_t size = 0;         // a file's length, or a directory's table length
};

struct Options {
  uint64_t base = 0;      // the game partition's offset in the image
  bool scatter = false;   // files stored out of index order with gaps, tables after the data
};

class Writer {
 public:
  // Paths are UTF-8, components joined by "/"; parent folders are added as needed.
  void AddFile(const std::string& path, std::vector<uint8_t> data);
  void AddHostFile(const std::string& path, const std::filesystem::path& source);
  void AddDirectory(const std::string& path);
  // Every file and folder under `folder`, named as on the host.
  void AddFolder(const std::filesystem::path& folder);

  // Writes the image (it ends with the last byte of data placed) and says where each path went.
  std::map<std::string, Placement> Write(const std::filesystem::path& image, const Options& options = {}) const;

 private:
  using Content = std::variant<std::vector<uint8_t>, std::filesystem::path>;
  struct Node {
    std::string name;
    bool directory = false;
    Content content;
    std::map<std::string, Node> children;  // by folded name: the order of the table's tree
  };
  Node& Insert(const std::string& path, bool directory);

  Node root_{"", true, {}, {}};
};

}  // namespace disc_image
