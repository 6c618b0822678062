/*
 * Builds a directory tree in memory, plans where everything in it goes, and then writes it out as
 * a disc image. The Add methods go through Insert, which keys each child by its folded Latin-1
 * name, so a folder's map is already in the order its table needs. Write first turns folders into
 * tables and files into sized records, then gives both their sectors, and only then opens the
 * image. This order matters because table entries hold the sectors and sizes of what they name.
 * The encoders at the top produce the raw bytes and do no placing of their own.
 */
#include "tools/disc_image/disc_image_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace disc_image {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
// Leaves out the literal's terminating null: 20 bytes are stored, and the sector and size after
// them make up a 28-byte descriptor.
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
// Two 2-byte links, a 4-byte sector, a 4-byte size, the attribute byte and the name length byte;
// the name starts right after them.
constexpr size_t kEntryHeader = 14;
constexpr uint16_t kUnused = 0xFFFF;
// The largest link is 0xFFFE, since 0xFFFF marks an unused slot; an entry can therefore start no
// later than byte 262136 of its table.
constexpr size_t kMaxLinkOffset = 0xFFFEu * 4;  // links count 4-byte units in 16 bits
constexpr size_t kHostCopyChunk = 1 << 20;

// Lowest byte first, whatever the host's byte order. The vector must already reach at + count, as
// nothing here grows it.
void PutLittle(std::vector<uint8_t>& out, size_t at, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rounds up to 4 bytes because links count in that unit. A 5-byte name needs 19 bytes and takes
// 20; an empty name takes 16.
size_t EntryLength(size_t nameLength) { return (kEntryHeader + nameLength + 3) & ~size_t{3}; }

// Rounds up: 0 bytes take no sector, 2048 take one and 2049 take two.
uint32_t SectorsFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + kSectorSize - 1) / kSectorSize); }

// Names compare without case in a table's tree, as the disc's own tools sort them.
std::string FoldedKey(const std::vector<uint8_t>& latin1) {
  std::string key;
  for (uint8_t byte : latin1) {
    // 0xC0 to 0xDE are the accented capitals, each 0x20 below its small letter, so 0xC9 becomes
    // 0xE9. 0xD7 lies among them but is the multiplication sign and has no small form.
    const bool upper = (byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
    key += static_cast<char>(upper ? byte + 0x20 : byte);
  }
  return key;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    components.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An empty path, a leading or trailing slash and a doubled slash each leave an empty component,
  // so all of them are refused here.
  for (const std::string& component : components) {
    if (component.empty()) throw std::invalid_argument("empty component in " + path);
  }
  return components;
}

// pwrite may take fewer bytes than asked, so the span and the offset advance by what was written
// until nothing is left. A call interrupted by a signal is repeated. Each write names its own
// offset, so callers may write regions in any order.
void WriteAt(int fd, std::span<const uint8_t> bytes, uint64_t offset, const fs::path& image) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fs::filesystem_error("cannot write", image, std::error_code(errno, std::generic_category()));
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace

std::vector<uint8_t> EncodeVolumeDescriptor(uint32_t rootSector, uint32_t rootSize) {
  std::vector<uint8_t> descriptor(kMagicLength + 8);
  std::copy(kMagic, kMagic + kMagicLength, descriptor.begin());
  PutLittle(descriptor, kMagicLength, rootSector, 4);
  PutLittle(descriptor, kMagicLength + 4, rootSize, 4);
  return descriptor;
}

// The links are offsets within the table divided by 4, and a link of 0 means no child. Bytes left
// over after the name stay 0xFF.
std::vector<uint8_t> EncodeEntry(uint16_t left, uint16_t right, uint32_t sector, uint32_t size, uint8_t attributes,
                                 std::span<const uint8_t> name) {
  if (name.size() > 0xFF) throw std::invalid_argument("a name holds at most 255 bytes");
  std::vector<uint8_t> entry(EntryLength(name.size()), 0xFF);
  PutLittle(entry, 0, left, 2);
  PutLittle(entry, 2, right, 2);
  PutLittle(entry, 4, sector, 4);
  PutLittle(entry, 8, size, 4);
  entry[12] = attributes;
  entry[13] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), entry.begin() + kEntryHeader);
  return entry;
}

std::vector<uint8_t> Latin1Name(const std::string& utf8) {
  std::vector<uint8_t> name;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<uint8_t>(utf8[i]);
    if (byte < 0x80) {
      name.push_back(byte);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      // Lead bytes 0xC2 and 0xC3 cover U+0080 to U+00FF. The lead gives the top two bits and the
      // next byte the low six: C3 A9 becomes 0xC0 | 0x29, which is 0xE9.
      name.push_back(static_cast<uint8_t>(((byte & 0x03) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F)));
    } else {
      throw std::invalid_argument("name not storable as Latin-1: " + utf8);
    }
  }
  return name;
}

// Walks down from the root, creating missing folders. Adding "Data/a" and then "data/b" yields one
// folder that keeps the first spelling, "Data". The returned reference stays valid through later
// insertions because std::map does not move its nodes.
Writer::Node& Writer::Insert(const std::string& path, bool directory) {
  const std::vector<std::string> components = Split(path);
  Node* parent = &root_;
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const std::string key = FoldedKey(Latin1Name(components[i]));
    auto found = parent->children.find(key);
    if (found == parent->children.end()) {
      // Every component but the last must be a folder; the last is what the caller asked for.
      // Content starts as an empty byte vector.
      found = parent->children.emplace(key, Node{components[i], !last || directory, {}, {}}).first;
    } else if (last || !found->second.directory) {
      throw std::invalid_argument("path added twice, or below a file: " + path);
    }
    parent = &found->second;
  }
  return *parent;
}

void Writer::AddFile(const std::string& path, std::vector<uint8_t> data) { Insert(path, false).content = std::move(data); }

// Keeps only the path. The source is sized and read during Write, so it must still exist then.
void Writer::AddHostFile(const std::string& path, const fs::path& source) { Insert(path, false).content = source; }

void Writer::AddDirectory(const std::string& path) { Insert(path, true); }

void Writer::AddFolder(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
  // Directory iteration has no set order; sorting makes the insertion order repeatable.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    const std::string relative = fs::relative(path, folder).generic_string();
    if (fs::is_directory(path)) {
      // A folder with contents comes into being through the paths below it, so only an empty one
      // has to be added by itself.
      if (fs::is_empty(path)) AddDirectory(relative);
    } else {
      AddHostFile(relative, path);
    }
  }
}

// All sizes and limits are checked before the image is opened, so a table or file that is too
// large throws without truncating an existing image.
std::map<std::string, Placement> Writer::Write(const fs::path& image, const Options& options) const {
  // The vectors run in parallel: index i is the same child in order, entryOffsets, left and right.
  struct Table {
    const Node* node;
    std::string path;
    std::vector<const Node*> order;    // children sorted by folded name
    std::vector<size_t> entryOffsets;  // each child's entry in the table, in tree preorder
    std::vector<uint16_t> left, right;
    size_t length = 0;
    uint32_t sector = 0;
  };
  struct File {
    const Node* node;
    std::string path;
    uint64_t size;
    uint32_t sector = 0;
  };
  std::vector<Table> tables;
  std::vector<File> files;
  // Holds indices and not pointers, since the tables vector reallocates while the tree is being
  // walked.
  std::map<const Node*, size_t> tableOf;

  // Each table is a balanced tree over its sorted names, entries laid out in preorder.
  const auto layOut = [](Table& table) {
    const size_t count = table.order.size();
    table.entryOffsets.assign(count, 0);
    table.left.assign(count, 0);
    table.right.assign(count, 0);
    size_t cursor = 0;
    // Puts the middle name of the range first, then its left half, then its right half. Three
    // 20-byte entries give the second name offset 0, the first offset 20 (link 5) and the third
    // offset 40 (link 10). Returning 0 for an empty range is unambiguous, as offset 0 is the
    // tree's top entry, which no other entry links to.
    const auto place = [&](auto&& self, size_t lo, size_t hi) -> uint16_t {
      if (lo >= hi) return 0;
      const size_t mid = lo + (hi - lo) / 2;
      if (cursor > kMaxLinkOffset) throw std::invalid_argument("directory too large: " + table.path);
      table.entryOffsets[mid] = cursor;
      cursor += EntryLength(Latin1Name(table.order[mid]->name).size());
      table.left[mid] = self(self, lo, mid);
      table.right[mid] = self(self, mid + 1, hi);
      return static_cast<uint16_t>(table.entryOffsets[mid] / 4);
    };
    place(place, 0, count);
    table.length = count == 0 ? EntryLength(0) : cursor;  // an empty root holds one unused slot
  };
  const auto collect = [&](auto&& self, const Node& directory, const std::string& path) -> void {
    // The index is taken before this folder's table is pushed, and the push comes before the
    // recursion, so the two agree and the root is table 0.
    tableOf[&directory] = tables.size();
    Table table{&directory, path, {}, {}, {}, {}, 0, 0};
    for (const auto& [key, child] : directory.children) table.order.push_back(&child);
    layOut(table);
    tables.push_back(std::move(table));
    for (const auto& [key, child] : directory.children) {
      const std::string childPath = path.empty() ? child.name : path + "/" + child.name;
      if (child.directory) {
        // An empty subfolder gets no table; its entry keeps sector 0 and size 0.
        if (!child.children.empty()) self(self, child, childPath);
      } else {
        const auto* bytes = std::get_if<std::vector<uint8_t>>(&child.content);
        const uint64_t size = bytes ? bytes->size() : fs::file_size(std::get<fs::path>(child.content));
        if (size > 0xFFFFFFFFu) throw std::invalid_argument("file too large for the format: " + childPath);
        files.push_back(File{&child, childPath, size, 0});
      }
    }
  };
  collect(collect, root_, "");

  // Sectors: tables then files in index order, or, scattered, files backwards with a free sector
  // after each and the tables last.
  uint32_t cursor = kFirstFreeSector;
  const auto placeTables = [&] {
    for (Table& table : tables) {
      table.sector = cursor;
      cursor += SectorsFor(table.length);
    }
  };
  const auto placeFile = [&](File& file) {
    file.sector = file.size == 0 ? 0 : cursor;
    // A 5000-byte file moves the cursor by three sectors, or by four when scattered. An empty file
    // takes none and keeps sector 0.
    cursor += SectorsFor(file.size) + (options.scatter && file.size != 0 ? 1 : 0);
  };
  if (options.scatter) {
    std::for_each(files.rbegin(), files.rend(), placeFile);
    placeTables();
  } else {
    placeTables();
    std::for_each(files.begin(), files.end(), placeFile);
  }

  // Widened to 64 bits before multiplying, as a byte offset can pass 4 GiB.
  const auto absolute = [&](uint32_t sector) { return options.base + uint64_t{sector} * kSectorSize; };
  // The maximum is needed because either a table or a file may lie last, depending on the scatter
  // option.
  uint64_t end = options.base + kDescriptorOffset + kMagicLength + 8;
  for (const Table& table : tables) end = std::max(end, absolute(table.sector) + table.length);
  for (const File& file : files) end = std::max(end, absolute(file.sector) + file.size);

  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw fs::filesystem_error("cannot create", image, std::error_code(errno, std::generic_category()));
  std::map<std::string, Placement> placements;
  try {
    // Sets the full length up front; gaps that are never written read as zeros.
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
      throw fs::filesystem_error("cannot size", image, std::error_code(errno, std::generic_category()));
    }
    const Table& root = tables.front();
    WriteAt(fd, EncodeVolumeDescriptor(root.sector, static_cast<uint32_t>(root.length)),
            options.base + kDescriptorOffset, image);
    std::map<const Node*, const File*> fileOf;
    for (const File& file : files) fileOf[file.node] = &file;
    for (const Table& table : tables) {
      std::vector<uint8_t> bytes(table.length, 0xFF);
      // Only an empty root gets here. The slot is 16 bytes long, the same as the length planned
      // for it.
      if (table.order.empty()) bytes = EncodeEntry(kUnused, kUnused, 0, 0, 0, {});
      for (size_t i = 0; i < table.order.size(); ++i) {
        const Node& child = *table.order[i];
        const std::string childPath = table.path.empty() ? child.name : table.path + "/" + child.name;
        Placement placement{absolute(table.sector) + table.entryOffsets[i], 0, 0};
        uint32_t sector = 0;
        uint8_t attributes = kFileAttribute;
        if (child.directory) {
          attributes = kDirectoryAttribute;
          if (const auto sub = tableOf.find(&child); sub != tableOf.end()) {
            sector = tables[sub->second].sector;
            placement.size = static_cast<uint32_t>(tables[sub->second].length);
            placement.dataOffset = absolute(sector);
          }
        } else {
          const File& file = *fileOf.at(&child);
          sector = file.sector;
          placement.size = static_cast<uint32_t>(file.size);
          placement.dataOffset = absolute(sector);
        }
        const std::vector<uint8_t> entry =
            EncodeEntry(table.left[i], table.right[i], sector, placement.size, attributes, Latin1Name(child.name));
        std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(table.entryOffsets[i]));
        placements[childPath] = placement;
      }
      WriteAt(fd, bytes, absolute(table.sector), image);
    }
    placements[""] = Placement{options.base + kDescriptorOffset, absolute(root.sector), static_cast<uint32_t>(root.length)};
    for (const File& file : files) {
      if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&file.node->content)) {
        WriteAt(fd, *bytes, absolute(file.sector), image);
        continue;
      }
      const fs::path& source = std::get<fs::path>(file.node->content);
      std::ifstream in(source, std::ios::binary);
      std::vector<char> chunk(kHostCopyChunk);
      uint64_t copied = 0;
      // Reads no further than the size planned earlier, so a source that has grown cannot run into
      // the next file's sectors. One that has shrunk fails the read and ends in the exception
      // below.
      while (copied < file.size && in.read(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(
                                                              chunk.size(), file.size - copied)))) {
        const auto got = static_cast<size_t>(in.gcount());
        WriteAt(fd, std::span(reinterpret_cast<const uint8_t*>(chunk.data()), got), absolute(file.sector) + copied,
                image);
        copied += got;
      }
      if (copied != file.size) throw std::runtime_error("cannot read " + source.string());
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return placements;
}

}  // namespace disc_image
