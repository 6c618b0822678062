// The image reader: finds the game partition and indexes its directory tree. The image comes from
// the user, so every offset, length and name it holds is checked before use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "launcher/disc_media.h"

namespace DiscMedia {

namespace {

const char* const kNotAFile = "La ISO elegida no es un archivo.";
const char* const kNoPartition = "La ISO no contiene una partición de Xbox 360 compatible.";
const char* const kTruncated = "La imagen está truncada.";
const char* const kShortRead = "No se pudo leer la ISO completa.";
const char* const kInvalidTable = "La tabla de archivos de la ISO es inválida.";
const char* const kInvalidPath = "La ISO contiene una ruta inválida.";
const char* const kDuplicatePaths = "La ISO contiene rutas duplicadas o demasiados archivos.";

// A directory table entry's header, at table offset e.
struct EntryHeader {
  static constexpr size_t kLeft = 0, kRight = 2, kSector = 4, kSize = 8, kAttributes = 12, kNameLength = 13;
};
static_assert(EntryHeader::kNameLength + 1 == kEntryHeaderSize);

// The volume descriptor's fields after the magic.
constexpr size_t kRootSectorField = 20;
constexpr size_t kRootSizeField = 24;
static_assert(kRootSizeField + 4 == kVolumeDescriptorSize);

bool IsValidName(std::string_view name) {
  if (name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set, where a plain literal would end before it. A
  // name must stay a single component, because Join puts the slashes between them.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string Join(const std::vector<std::string>& components, const std::string& name) {
  std::string path;
  for (const std::string& component : components) path += component + "/";
  return path + name;
}

// True when `count` bytes from `offset` fit in `length`, without wrapping.
bool Fits(uint64_t offset, uint64_t count, uint64_t length) { return offset <= length && count <= length - offset; }

}  // namespace

Cancelled::Cancelled() : Failure("Se canceló la preparación del disco.") {}

uint64_t littleEndian(std::span<const uint8_t> bytes, size_t start, size_t count) {
  uint64_t value = 0;
  // Runs from the last byte to the first, so the bytes 34 12 give 0x12 and then 0x1234. The caller
  // must keep start + count within `bytes`.
  for (size_t i = count; i-- > 0;) value = (value << 8) | bytes[start + i];
  return value;
}

std::string latin1ToUtf8(std::span<const uint8_t> name) {
  std::string text;
  text.reserve(name.size() * 2);
  for (uint8_t byte : name) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // Latin-1 values equal their Unicode code points, so two bytes are enough: 0xC4 becomes C3
      // 84.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string foldCase(std::string_view utf8) {
  std::string folded(utf8);
  for (size_t i = 0; i < folded.size(); ++i) {
    const auto byte = static_cast<uint8_t>(folded[i]);
    if (byte >= 'A' && byte <= 'Z') {
      folded[i] = static_cast<char>(byte + 0x20);
    } else if (byte == 0xC3 && i + 1 < folded.size()) {
      // U+00C0 to U+00DE, less the multiplication sign U+00D7: the upper-case Latin-1 letters.
      const auto next = static_cast<uint8_t>(folded[i + 1]);
      // The lower-case letter lies 0x20 higher in the second byte: C3 84 becomes C3 A4. The length
      // stays the same.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return folded;
}

ISO::ISO(const std::filesystem::path& image) {
  // Without blocking: a named pipe under an image's name would hold the open until a writer came.
  file_ = tarn::launcher::FileDescriptor(::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file_.get() < 0) throw std::system_error(errno, std::generic_category(), image.string());
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0) throw std::system_error(errno, std::generic_category(), image.string());
  if (!S_ISREG(status.st_mode)) throw Failure(kNotAFile);
  const off_t end = ::lseek(file_.get(), 0, SEEK_END);
  if (end < 0) throw std::system_error(errno, std::generic_category(), image.string());
  // Must be set before findPartition(), whose reads are checked against it. The file position
  // stays at the end, which does not matter because later reads pass their own offsets.
  size_ = static_cast<uint64_t>(end);
  if (!findPartition()) throw Failure(kNoPartition);
}

ISO::~ISO() = default;

bool ISO::findPartition() {
  for (uint64_t candidate : kPartitionBases) {
    std::vector<uint8_t> descriptor;
    try {
      descriptor = read(candidate + kVolumeDescriptorOffset, kVolumeDescriptorSize);
    } catch (const Failure&) {
      // A base beyond the end of a short image, or one that cannot be read, only rules out that
      // candidate.
      continue;
    } catch (const std::system_error&) {
      continue;
    }
    if (!std::equal(kVolumeMagic.begin(), kVolumeMagic.end(), descriptor.begin())) continue;
    // Set before the walk, which adds it to each sector offset. Errors from here on are not
    // caught: a matching descriptor with a bad tree ends the constructor instead of trying the
    // next base.
    base_ = candidate;
    const auto rootSector = static_cast<uint32_t>(littleEndian(descriptor, kRootSectorField, 4));
    const uint64_t rootSize = littleEndian(descriptor, kRootSizeField, 4);
    std::vector<std::string> components;
    walk(rootSector, rootSize, components);
    return true;
  }
  return false;
}

std::vector<uint8_t> ISO::read(uint64_t offset, size_t count) const {
  if (!Fits(offset, count, size_)) throw Failure(kTruncated);  // before anything is allocated
  std::vector<uint8_t> bytes(count);
  readInto(offset, bytes);
  return bytes;
}

void ISO::readInto(uint64_t offset, std::span<uint8_t> out) const {
  if (!Fits(offset, out.size(), size_)) throw Failure(kTruncated);
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(file_.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "pread");
    // The range was inside the image when it was opened, so an end of file here means it has
    // shrunk; the check after the loop reports it.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != out.size()) throw Failure(kShortRead);
}

// `count` must not exceed kCopyChunk, the size the buffer gets; extract() keeps to this by copying
// in chunks. An empty buffer means the kernel copy is still in use, so the caller passes the same
// buffer each time to remember the fallback.
void ISO::copyOut(uint64_t offset, size_t count, int out, std::vector<uint8_t>& buffer,
                  const std::filesystem::path& shown) const {
  if (!Fits(offset, count, size_)) throw Failure(kTruncated);
  // The kernel copies between the files without the bytes passing through here.
  auto from = static_cast<off64_t>(offset);
  size_t left = count;
  while (left > 0 && buffer.empty()) {
    // Advances `from` itself, while the null output offset makes it write at the current position
    // of `out`, just as write() does below.
    const ssize_t n = ::copy_file_range(file_.get(), &from, out, nullptr, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      buffer.resize(static_cast<size_t>(kCopyChunk));
      break;
    }
    if (n < 0) tarn::launcher::ThrowErrno("cannot copy to", shown);
    if (n == 0) throw Failure(kShortRead);
    left -= static_cast<size_t>(n);
  }
  if (left == 0) return;
  const std::span<uint8_t> chunk(buffer.data(), left);
  // `from` and `left` already account for what the kernel copied, so the fallback carries on from
  // there without repeating bytes.
  readInto(static_cast<uint64_t>(from), chunk);
  for (std::span<const uint8_t> bytes = chunk; !bytes.empty();) {
    const ssize_t n = ::write(out, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tarn::launcher::ThrowErrno("cannot write", shown);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

// Indexes one directory table, whose entries form a binary tree linked by offsets, and calls
// itself for each subfolder. `components` holds the enclosing folder names; the seen tables, paths
// and byte totals are shared by the whole walk.
void ISO::walk(uint32_t sector, uint64_t length, std::vector<std::string>& components) {
  const uint64_t tableOffset = base_ + uint64_t{sector} * kSectorSize;
  // Refusing a table seen before stops a folder that contains itself, and the depth limit bounds
  // the recursion through distinct tables.
  if (length == 0 || length > kMaxDirectoryTable || components.size() > kMaxEnclosingDirectories ||
      seenDirectories_.contains(tableOffset)) {
    throw Failure(kInvalidTable);
  }
  seenDirectories_.insert(tableOffset);
  if (!Fits(tableOffset, length, size_)) throw Failure(kTruncated);
  // Tables that overlap could otherwise make a small image cost gigabytes of reading and memory.
  if (length > size_ - tableBytes_) throw Failure(kInvalidTable);
  // Staying within size_ keeps the subtraction in the check above from wrapping.
  tableBytes_ += length;
  const std::vector<uint8_t> table = read(tableOffset, static_cast<size_t>(length));

  // With an explicit stack, a tree that is one long chain does not deepen the recursion.
  std::vector<uint64_t> stack{0};
  std::set<uint64_t> visited;
  while (!stack.empty()) {
    const uint64_t e = stack.back();
    stack.pop_back();
    // Refusing a second visit ends loops between entries. A link reaches at most 0xFFFF * 4 =
    // 262140, so the sum cannot wrap.
    if (e + kEntryHeaderSize > length || !visited.insert(e).second) throw Failure(kInvalidTable);
    const auto left = static_cast<uint16_t>(littleEndian(table, e + EntryHeader::kLeft, 2));
    const auto right = static_cast<uint16_t>(littleEndian(table, e + EntryHeader::kRight, 2));
    // An unused slot ends its branch: the right link is not followed either.
    if (left == kUnusedSlot) continue;

    const size_t nameLength = table[e + EntryHeader::kNameLength];
    if (nameLength == 0 || e + kEntryHeaderSize + nameLength > length) throw Failure(kInvalidPath);
    const std::string name =
        latin1ToUtf8(std::span(table).subspan(static_cast<size_t>(e) + kEntryHeaderSize, nameLength));
    if (!IsValidName(name)) throw Failure(kInvalidPath);

    const std::string path = Join(components, name);
    // Folders are recorded as well as files, so a file and a folder of the same name clash, as do
    // names that differ only in case. The limits are tested before the insertion.
    if (paths_.size() >= kMaxPaths || path.size() > kMaxPathBytes - pathBytes_ ||
        !paths_.insert(foldCase(path)).second) {
      throw Failure(kDuplicatePaths);
    }
    pathBytes_ += path.size();

    const auto startSector = static_cast<uint32_t>(littleEndian(table, e + EntryHeader::kSector, 4));
    const uint64_t size = littleEndian(table, e + EntryHeader::kSize, 4);
    const uint8_t attributes = table[e + EntryHeader::kAttributes];
    if (attributes & kDirectoryAttribute) {
      // A folder of size 0 has no table to read, and walk() would refuse that length. Its path is
      // recorded, but it gets no entry.
      if (size >= 1) {
        components.push_back(name);
        walk(startSector, size, components);
        components.pop_back();
      }
    } else {
      // Sectors count from the partition base: sector 3 at base 0x0FD90000 gives 0x0FD90000 + 3 *
      // 2048 = 0x0FD91800.
      const uint64_t offset = base_ + uint64_t{startSector} * kSectorSize;
      if (!Fits(offset, size, size_)) throw Failure(kTruncated);
      entries.push_back(Entry{path, offset, static_cast<int64_t>(size)});
    }
    // Links count 4-byte units, so 9 means table offset 36, and 0 means no child. The right link
    // is pushed last and handled first, which decides the order of `entries`.
    if (left != 0) stack.push_back(uint64_t{left} * 4);
    if (right != 0) stack.push_back(uint64_t{right} * 4);
  }
}

}  // namespace DiscMedia
