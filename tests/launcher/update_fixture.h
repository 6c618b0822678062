// What the launcher's update tests share: a local HTTPS release server with a certificate made for
// the test, a signing key, signed envelopes and update archives.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/updates.h"

namespace tarn::test {

// One answer of the server for a path.
struct Route {
  int status = 200;
  std::optional<std::filesystem::path> file;  // the body; none: empty
  std::optional<int64_t> declare;             // a longer length announced than sent: a truncated answer
  bool chunked = false;                       // sent without a length
};

inline Route Answer(int status) {
  Route route;
  route.status = status;
  return route;
}
inline Route Chunked() {
  Route route;
  route.chunked = true;
  return route;
}
// Announces more than it sends: the length is set where the body is known.
inline Route Truncated() {
  Route route;
  route.declare = 0;
  return route;
}

// A server on 127.0.0.1 that the test's own certificate authenticates; it ends with the object.
class ReleaseServer {
 public:
  explicit ReleaseServer(const std::filesystem::path& folder);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  bool running() const { return port_ != 0; }
  // "127.0.0.1:<port>"
  std::string authority() const;
  std::string url(const std::string& path) const { return "https://" + authority() + path; }
  const std::filesystem::path& certificate() const { return certificate_; }

  void set(const std::string& path, const Route& route);
  void clear();

 private:
  void WriteRoutes() const;

  std::filesystem::path folder_;
  std::filesystem::path certificate_;
  std::filesystem::path routesFile_;
  std::map<std::string, Route> routes_;
  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input: closing it stops the server
  int port_ = 0;
};

// An Ed25519 key pair made for the test.
struct SigningKey {
  SigningKey();
  std::vector<uint8_t> publicKey;
  std::vector<uint8_t> secretKey;
  std::string publicKeyText() const;  // base64
};

std::string Base64(const std::vector<uint8_t>& bytes);

// The envelope of `payload` signed with `key`.
std::string Envelope(const std::string& payload, const SigningKey& key);
// An envelope whose signature is over `signedPayload` while it carries `payload`.
std::string EnvelopeSigning(const std::string& payload, const std::string& signedPayload, const SigningKey& key);

// One entry of an update archive.
struct ArchiveEntry {
  std::string path;
  std::string content;
  unsigned mode = 0644;
  std::optional<std::string> symlink;  // a link to this target instead of a file
  bool directory = false;
};

inline ArchiveEntry File(std::string path, std::string content, unsigned mode = 0644) {
  ArchiveEntry entry;
  entry.path = std::move(path);
  entry.content = std::move(content);
  entry.mode = mode;
  return entry;
}
inline ArchiveEntry Folder(std::string path) {
  ArchiveEntry entry;
  entry.path = std::move(path);
  entry.directory = true;
  return entry;
}
inline ArchiveEntry Link(std::string path, std::string target) {
  ArchiveEntry entry;
  entry.path = std::move(path);
  entry.symlink = std::move(target);
  return entry;
}

// Writes a zip archive of the entries.
void WriteZip(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// The entries of a launcher bundle under "TARN Recomp.app/" with this identifier and build, whose
// program writes "started" next to itself when run.
std::vector<ArchiveEntry> BundleEntries(const std::string& identifier, const std::string& build,
                                        const std::string& version = "2.0.0");

// Writes the same bundle as a folder.
void WriteBundle(const std::filesystem::path& root, const std::string& identifier, const std::string& build,
                 const std::string& version = "1.0.0");

// width * height RGBA8 pixels of one colour.
std::vector<uint8_t> SolidPixels(uint32_t width, uint32_t height, std::array<uint8_t, 4> color);
void WritePng(const std::filesystem::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
// A lossless WebP file of the pixels.
void WriteWebP(const std::filesystem::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);

}  // namespace tarn::test
