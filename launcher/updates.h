// Signed updates of the launcher: the release feed, the signed envelope with its update manifest,
// and the staging of an offered update. Nothing from the feed is trusted by itself: the envelope's
// signature is checked with the public key of the running bundle, the manifest's values before
// anything is downloaded, and the archive's size and digest before anything of it is unpacked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace Updates {

// The error of the update check and staging: one fixed text, shown as it stands.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
  const char* message() const noexcept { return what(); }
};

inline constexpr std::string_view kFeedUnreadable = "No se pudo leer la actualización de GitHub.";
inline constexpr std::string_view kEnvelopeNotRelease = "No se pudo descargar el manifiesto firmado.";
inline constexpr std::string_view kBadSignature = "La firma de la actualización no es válida.";
inline constexpr std::string_view kBadManifest = "El manifiesto de la actualización no es válido.";
inline constexpr std::string_view kDownloadMismatch = "El archivo descargado no coincide con la publicación firmada.";
inline constexpr std::string_view kWrongApp = "La app descargada no corresponde a esta actualización.";

inline constexpr size_t kFeedLimit = 1 << 20;
inline constexpr size_t kEnvelopeLimit = 128 << 10;
inline constexpr int64_t kMaxArchiveSize = 512 << 20;
inline constexpr long kFetchSeconds = 15;
inline constexpr long kDownloadIdleSeconds = 120;
inline constexpr std::string_view kEnvelopeName = "update.json";
inline constexpr std::string_view kUserAgent = "TARN-Recomp-Launcher";
inline constexpr std::string_view kStagingPrefix = "TARN-Update-";
inline constexpr std::string_view kStagedBundleName = "TARN Recomp.app";

// The trust anchor of the update check: where the feed is, which host and repository its assets
// must come from, and the bundle's public-key resource. The program fills it from its build and
// resources, tests from their own; it is never a user setting.
struct Feed {
  std::string latestURL;   // HTTPS address of the latest-release endpoint
  std::string repository;  // owner and name joined by a slash
  std::string webHost;     // the host release downloads are served from, with ":port" when not the default
  std::optional<std::filesystem::path> keyText;  // the "update-public-key" resource, when the bundle has it
  std::string certificateAuthorities;  // a PEM file to trust instead of the system's store; empty: the system's
};

struct UpdateManifest {
  std::string version;
  int64_t build = 0;
  std::string url;
  std::string sha256;
  int64_t size = 0;
  std::string minimumSystem;
  std::string notes;
};

// The verified manifest of the latest release, or none when no update can be offered. A stop
// request ends its downloads with an error.
std::optional<UpdateManifest> latest(const Feed& feed, std::stop_token stop = {});

// The address of the first asset named "update.json" of a release feed's answer, or none when it
// has none; an answer that is not a release is an error.
std::optional<std::string> envelopeAddress(std::span<const uint8_t> release);

// The manifest inside a signed envelope, checked with the 32-byte raw Ed25519 public key.
UpdateManifest verified(std::span<const uint8_t> envelope, std::span<const uint8_t> key, const Feed& feed);

// True for an HTTPS address of a release download of the feed's repository on its web host.
bool releaseAsset(std::string_view url, const Feed& feed);

// SHA-256 as 64 lower-case hexadecimal characters.
std::string digest(std::span<const uint8_t> bytes);

// Standard base64 with padding, nothing around it; none when the text is not that.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

// What staging compares the unpacked bundle with: the running bundle's identifier.
struct StagingTarget {
  std::filesystem::path temporaryFolder;  // the staging folder is made inside it
  std::optional<std::string> identifier;  // of the running bundle; none when it has none
};

// Called with the fraction done (0 to 1) while the archive downloads and unpacks; any thread.
using Progress = std::function<void(double)>;

// Downloads the manifest's archive, checks its size and digest, unpacks it into a fresh staging
// folder and checks the bundle it holds; returns the staged bundle. On any failure nothing of it
// is left behind. A stop request ends it between steps and during the download.
std::filesystem::path stage(const UpdateManifest& manifest, const Feed& feed, const StagingTarget& target,
                            const Progress& progress = {}, std::stop_token stop = {});

}  // namespace Updates
