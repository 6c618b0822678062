// Staging of an offered update: the archive is downloaded into an unnamed file inside a fresh
// staging folder, checked against the signed size and digest, and only then unpacked, without
// absolute paths, ".." or links that lead out of the folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "launcher/bundle.h"
#include "launcher/disc_media.h"
#include "launcher/file_support.h"
#include "launcher/https_request.h"
#include "launcher/updates.h"

namespace Updates {

namespace {

namespace fs = std::filesystem;
using tarn::launcher::FileDescriptor;
using tarn::launcher::HexText;
using tarn::launcher::ThrowErrno;

// Bounds on what an archive may unpack to, beyond the signed size of the archive itself.
constexpr uint64_t kMaxUnpackedBytes = uint64_t{4} << 30;
constexpr size_t kMaxArchiveEntries = 100000;
constexpr double kDownloadShare = 0.8;  // of the progress bar; unpacking takes the rest

// A file without a name in `folder`: whatever ends the staging, it is gone with its descriptor.
FileDescriptor AnonymousFile(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern = (folder / ".download-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) ThrowErrno("cannot create the download file", folder);
  return FileDescriptor(fd);
}

void WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowErrno("cannot write the download", "");
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; });
  return text;
}

void CheckStop(std::stop_token stop) {
  if (stop.stop_requested()) throw std::runtime_error("La actualización se interrumpió.");
}

// Downloads the archive into `file`, refusing it the moment it passes the signed size, and checks
// the answer, the size and the digest.
void Download(const UpdateManifest& manifest, const Feed& feed, int file, const Progress& progress,
              std::stop_token stop) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  int64_t written = 0;
  detail::RequestOptions options;
  options.idleSeconds = kDownloadIdleSeconds;
  options.limit = manifest.size;
  options.stop = stop;
  options.progress = [&](int64_t now, int64_t) {
    if (progress) progress(kDownloadShare * static_cast<double>(now) / static_cast<double>(manifest.size));
  };
  const detail::RequestResult result = detail::Get(manifest.url, feed, options, [&](std::span<const uint8_t> piece) {
    WriteAll(file, piece);
    crypto_hash_sha256_update(&hash, piece.data(), piece.size());
    written += static_cast<int64_t>(piece.size());
    return true;
  });
  CheckStop(stop);
  if (result.refused) throw Failure(std::string(kDownloadMismatch));
  if (result.code != CURLE_OK) detail::ThrowTransportError(result);
  std::array<uint8_t, crypto_hash_sha256_BYTES> sum{};
  crypto_hash_sha256_final(&hash, sum.data());
  struct stat status {};
  if (::fstat(file, &status) != 0) ThrowErrno("cannot read the download's size", "");
  if (result.status != 200 || written != manifest.size || status.st_size != manifest.size ||
      HexText(sum) != LowerCase(manifest.sha256)) {
    throw Failure(std::string(kDownloadMismatch));
  }
}

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// True when a link stored at `entryPath` pointing at `target` stays inside the folder. The target
// may climb only before its first name: a ".." after a name climbs from wherever that name leads,
// which is another link's target when the name is a link (a link to ".." then "link/../x").
bool LinkStaysInside(const std::string& entryPath, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  const fs::path parent = fs::path(entryPath).parent_path();
  for (const fs::path& part : parent) {
    if (part != "." && !part.empty()) ++depth;
  }
  bool named = false;
  for (const fs::path& part : fs::path(target)) {
    if (part == "..") {
      if (named || --depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      named = true;
    }
  }
  return true;
}

void Unpack(int file, const fs::path& staging, const Progress& progress, int64_t archiveSize,
            std::stop_token stop) {
  if (::lseek(file, 0, SEEK_SET) != 0) ThrowErrno("cannot read the download", "");
  ArchiveReader reader(archive_read_new(), archive_read_free);
  ArchiveWriter writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) throw std::runtime_error("libarchive could not start");
  archive_read_support_format_zip(reader.get());
  // Entries are written under the staging folder's absolute path, so libarchive's refusal of
  // absolute paths would refuse them all: an absolute entry name is refused below instead.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  // The user is shown the fixed text; what the archive library saw goes to the error stream.
  const auto fail = [](archive* a) {
    if (const char* text = archive_error_string(a)) std::fprintf(stderr, "update archive: %s\n", text);
    throw Failure(std::string(kWrongApp));
  };
  if (archive_read_open_fd(reader.get(), file, 1 << 16) != ARCHIVE_OK) fail(reader.get());

  uint64_t unpacked = 0;
  size_t entries = 0;
  for (;;) {
    CheckStop(stop);
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) fail(reader.get());
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || ++entries > kMaxArchiveEntries || archive_entry_hardlink(entry) != nullptr) {
      throw Failure(std::string(kWrongApp));
    }
    const std::string path = name;
    if (path.empty() || path.front() == '/') throw Failure(std::string(kWrongApp));
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !LinkStaysInside(path, target)) throw Failure(std::string(kWrongApp));
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      throw Failure(std::string(kWrongApp));
    }
    archive_entry_set_pathname(entry, (staging / path).c_str());
    // No set-user or set-group bits from a download; permissions otherwise as stored.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) fail(writer.get());
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) fail(reader.get());
        unpacked += size;
        if (unpacked > kMaxUnpackedBytes) throw Failure(std::string(kWrongApp));
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) fail(writer.get());
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) fail(writer.get());
    if (progress) {
      const double read = static_cast<double>(archive_filter_bytes(reader.get(), -1));
      progress(kDownloadShare + (1 - kDownloadShare) * std::min(1.0, read / static_cast<double>(archiveSize)));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get());
}

void CheckBundle(const fs::path& staged, const UpdateManifest& manifest, const StagingTarget& target) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(staged, error);
  const std::optional<tarn::launcher::Bundle> bundle =
      fs::is_directory(status) ? tarn::launcher::Bundle::open(staged) : std::nullopt;
  if (!bundle || bundle->identifier() != target.identifier ||
      bundle->value(tarn::launcher::kBuildKey) != std::to_string(manifest.build)) {
    throw Failure(std::string(kWrongApp));
  }
}

}  // namespace

fs::path stage(const UpdateManifest& manifest, const Feed& feed, const StagingTarget& target, const Progress& progress,
               std::stop_token stop) {
  // Without links on the way, so that the check for links in the unpacked paths passes.
  const fs::path staging = fs::canonical(target.temporaryFolder) / (std::string(kStagingPrefix) + DiscMedia::uuidText());
  // Made here and now, by this process alone, and readable by nobody else.
  if (::mkdir(staging.c_str(), 0700) != 0) ThrowErrno("cannot create the staging folder", staging);
  try {
    const FileDescriptor file = AnonymousFile(staging);
    Download(manifest, feed, file.get(), progress, stop);
    Unpack(file.get(), staging, progress, manifest.size, stop);
    const fs::path staged = staging / kStagedBundleName;
    CheckBundle(staged, manifest, target);
    if (progress) progress(1.0);
    return staged;
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
}

}  // namespace Updates
