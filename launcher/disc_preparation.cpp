// The edition check and the preparation of the game folder: an image is extracted into a staging
// folder that takes the final name in one rename, so that no half-written copy is ever the game folder.
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "launcher/disc_media.h"
#include "launcher/edition_digests.h"
#include "launcher/file_support.h"

namespace DiscMedia {

namespace fs = std::filesystem;
using tarn::launcher::FileDescriptor;
using tarn::launcher::HexText;
using tarn::launcher::ThrowErrno;

namespace {

constexpr size_t kDigestBytes = crypto_hash_sha256_BYTES;
constexpr size_t kFolderReadChunk = 1 << 20;

void InitSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}

// The digest text of a file's content, read in bounded chunks with the stop request looked at
// before each: a file of the user's folder that shrinks while it is read then ends the read instead
// of faulting a mapping. Only a regular file is read: a pipe or a device under an executable's name
// would block or never end. A file over `limit` bytes (or growing past it while read) has no digest
// here: no executable of the edition is that large, and reading one could take minutes.
std::optional<std::string> FileDigestText(const fs::path& file, uint64_t limit, std::stop_token stop) {
  InitSodium();
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowErrno("cannot open", file);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) ThrowErrno("cannot read", file);
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    ThrowErrno("not a regular file", file);
  }
  if (static_cast<uint64_t>(status.st_size) > limit) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<uint8_t> chunk(kFolderReadChunk);
  for (uint64_t total = 0;;) {
    if (stop.stop_requested()) throw Cancelled();
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("cannot read", file);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > limit) return std::nullopt;
    crypto_hash_sha256_update(&state, chunk.data(), static_cast<size_t>(n));
  }
  std::array<uint8_t, kDigestBytes> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return HexText(digest);
}

// Whether the folder is a prepared game folder; a stop request still ends the preparation.
bool Passes(const fs::path& folder, std::stop_token stop) {
  try {
    verifyFolder(folder, stop);
    return true;
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    components.push_back(path.substr(start, slash - start));
  }
  components.push_back(path.substr(start));
  return components;
}

// True when every component of an index path names an entry inside its folder; the index is
// writable by its users, so the walk's own checks cannot be relied on here.
bool StaysInside(const std::string& path) {
  for (const std::string& component : SplitPath(path)) {
    if (component.empty() || component == "." || component == ".." || component.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

// The folders under an extraction root, opened one component at a time and never through a
// symbolic link, so that no file lands outside the root whatever the root already holds.
class FolderTree {
 public:
  explicit FolderTree(const fs::path& root) : root_(root) {
    fs::create_directories(root);
    rootFd_ = FileDescriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd_.get() < 0) ThrowErrno("cannot open", root);
  }

  int root() const { return rootFd_.get(); }

  // The descriptor of the folder made of `components`, created where missing.
  int Open(const std::vector<std::string>& components) {
    if (components.empty()) return rootFd_.get();
    if (components == openComponents_) return openFd_.get();
    FileDescriptor current;
    int parent = rootFd_.get();
    fs::path shown = root_;
    for (const std::string& component : components) {
      shown /= component;
      if (::mkdirat(parent, component.c_str(), 0755) != 0 && errno != EEXIST) ThrowErrno("cannot create", shown);
      FileDescriptor next(::openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) ThrowErrno("cannot open", shown);
      current = std::move(next);
      parent = current.get();
    }
    openFd_ = std::move(current);
    openComponents_ = components;
    return openFd_.get();
  }

 private:
  fs::path root_;
  FileDescriptor rootFd_;
  std::vector<std::string> openComponents_;
  FileDescriptor openFd_;
};

void CheckFreeSpace(const fs::path& root, uint64_t needed) {
  struct statvfs info {};
  if (::statvfs(root.c_str(), &info) != 0) ThrowErrno("cannot query free space", root);
  const uint64_t available = uint64_t{info.f_bavail} * info.f_frsize;
  if (available < needed) {
    throw Failure("No hay espacio libre suficiente en " + root.string() + ": se necesitan " +
                  std::to_string(needed) + " bytes y hay " + std::to_string(available) + ".");
  }
}

// Held while a preparation runs in the support folder: staging folders found while holding it were
// left by a run that was killed, and a second preparation is refused instead of sharing the target.
class PreparationLock {
 public:
  explicit PreparationLock(const fs::path& supportFolder) {
    const fs::path file = supportFolder / ".prepare.lock";
    fd_ = FileDescriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd_.get() < 0) ThrowErrno("cannot open", file);
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw Failure("Ya hay otra preparación del disco en curso.");
      ThrowErrno("cannot lock", file);
    }
  }

 private:
  FileDescriptor fd_;
};

void RemoveStaleStagingFolders(const fs::path& supportFolder) {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(supportFolder, ignored)) {
    if (entry.path().filename().string().starts_with(kStagingPrefix) && entry.is_directory(ignored) &&
        !entry.is_symlink(ignored)) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// The staging folder takes the target's name only while nothing else has it.
void MoveIntoPlace(const fs::path& staging, const fs::path& target) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL) throw fs::filesystem_error("cannot move", staging, target, std::error_code(errno, std::generic_category()));
  // A file system without the no-replace rename: the lock keeps other preparations away.
  if (fs::exists(fs::symlink_status(target))) {
    throw fs::filesystem_error("cannot move", staging, target, std::make_error_code(std::errc::file_exists));
  }
  fs::rename(staging, target);
}

// The extracted data reaches the disk before the folder takes its final name.
void SyncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) ThrowErrno("cannot open", folder);
  if (::syncfs(fd.get()) != 0) ThrowErrno("cannot sync", folder);
}

}  // namespace

std::string digestText(std::span<const uint8_t> bytes) {
  InitSodium();
  std::array<uint8_t, kDigestBytes> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return HexText(digest);
}

std::string uuidText() {
  InitSodium();
  std::array<uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HexText(std::span(bytes).subspan(i, 1));
  }
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' ? c - 0x20 : c; });
  return text;
}

std::span<const EditionDigest> hashes() { return kEditionDigests; }

void verifyFolder(const fs::path& folder, std::stop_token stop) {
  for (const EditionDigest& row : hashes()) {
    const std::optional<std::string> digest =
        FileDigestText(folder / row.name, static_cast<uint64_t>(kMaxExecutableSize), stop);
    if (digest != row.digest) {
      throw Failure("Edición incompatible: " + std::string(row.name) + ".");
    }
  }
  for (std::string_view item : kRequiredItems) {
    std::error_code ignored;
    if (!fs::exists(folder / item, ignored)) {
      throw Failure("La carpeta del disco está incompleta: falta " + std::string(item) + ".");
    }
  }
}

void ISO::verify() const {
  for (const EditionDigest& row : hashes()) {
    const std::string wanted = foldCase(row.name);
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return foldCase(e.path) == wanted; });
    if (entry == entries.end() || entry->size > kMaxExecutableSize ||
        digestText(read(entry->offset, static_cast<size_t>(entry->size))) != row.digest) {
      throw Failure("Usa la edición USA/Europa compatible de TARN (7A4E21C6). No coincide " + std::string(row.name) +
                    ".");
    }
  }
}

void ISO::extract(const fs::path& root, const Progress& progress, std::stop_token stop) const {
  std::vector<const Entry*> selected;
  uint64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.path.starts_with(kSystemUpdatePrefix)) continue;
    if (!StaysInside(entry.path)) throw Failure("La ISO contiene una ruta inválida.");
    selected.push_back(&entry);
    total += static_cast<uint64_t>(entry.size);
  }
  if (selected.empty()) return;

  FolderTree folders(root);
  CheckFreeSpace(root, total);
  std::vector<uint8_t> chunk;  // only for file systems that cannot copy between files themselves
  uint64_t done = 0;
  for (const Entry* entry : selected) {
    std::vector<std::string> components = SplitPath(entry->path);
    const std::string leaf = components.back();
    components.pop_back();
    const int parent = folders.Open(components);
    const fs::path shown = root / entry->path;
    FileDescriptor file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) throw Failure("No se pudo crear " + entry->path + ".");
    const auto size = static_cast<uint64_t>(entry->size);
    for (uint64_t copied = 0; copied < size;) {
      if (stop.stop_requested()) throw Cancelled();
      const auto count = static_cast<size_t>(std::min(size - copied, kCopyChunk));
      copyOut(entry->offset + copied, count, file.get(), chunk, shown);
      copied += count;
      done += count;
      if (progress) progress(static_cast<double>(done) / static_cast<double>(std::max<uint64_t>(total, 1)));
    }
  }
}

const fs::path& support() {
  static const fs::path folder = userDataFolder() / "TARN Recomp/Metal RC1";
  return folder;
}

fs::path userDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  return fs::path(home) / ".local/share";
}

fs::path prepare(const fs::path& source, const Progress& progress, std::stop_token stop) {
  return prepare(source, support(), progress, stop);
}

fs::path prepare(const fs::path& source, const fs::path& supportFolder, const Progress& progress,
                 std::stop_token stop) {
  if (fs::is_directory(source)) {
    verifyFolder(source, stop);
    return source;
  }
  const ISO iso(source);
  iso.verify();
  const fs::path holder = fs::absolute(source).parent_path();
  if (Passes(holder, stop)) return holder;
  const fs::path target = supportFolder / kTargetName;
  if (Passes(target, stop)) return target;
  if (fs::exists(fs::symlink_status(target))) {
    throw Failure("Ya existe una carpeta incompleta en " + target.string() +
                  ". Elige otra carpeta extraída o aparta esa instalación.");
  }

  fs::create_directories(supportFolder);
  const PreparationLock lock(supportFolder);
  RemoveStaleStagingFolders(supportFolder);
  const fs::path staging = supportFolder / (std::string(kStagingPrefix) + uuidText());
  fs::create_directory(staging);
  try {
    iso.extract(staging, progress, stop);
    verifyFolder(staging, stop);
    SyncFolder(staging);
    MoveIntoPlace(staging, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
  return target;
}

}  // namespace DiscMedia
