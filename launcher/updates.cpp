// The update check: the release feed, the signed envelope and the manifest inside it.
#include "launcher/updates.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "launcher/disc_media.h"
#include "launcher/https_request.h"

namespace Updates {

namespace {

using nlohmann::json;

// crypto_sign_verify_detached takes the key and the signature as bare pointers without lengths, so
// verified() compares both sizes with these before it calls it.
constexpr size_t kPublicKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureBytes = crypto_sign_BYTES;
// A 32-byte key is 44 characters of base64, so this leaves ample room for white space around it; a
// larger file counts as holding no key.
constexpr uintmax_t kMaxKeyFile = 4096;

// A decoding error: the value of `key` is missing or of the wrong kind.
[[noreturn]] void ThrowDecoding(std::string_view what, std::string_view key) {
  // A plain std::runtime_error, not a Failure: a handler that catches only Failure lets decoding
  // errors pass.
  throw std::runtime_error("No se pudieron leer los datos (" + std::string(what) + ": \"" + std::string(key) +
                           "\").");
}

json ParseJson(std::span<const uint8_t> bytes) {
  // The final false turns parse exceptions off, so broken text comes back as a discarded value and
  // ends in the same decoding error as a top-level array or number.
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) ThrowDecoding("no es un objeto JSON", "");
  return value;
}

// The reference points into `object`, which must outlive it.
const json& Member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) ThrowDecoding("falta la clave", key);
  return *it;
}

std::string StringMember(const json& object, std::string_view key) {
  const json& value = Member(object, key);
  if (!value.is_string()) ThrowDecoding("no es un texto", key);
  return value.get<std::string>();
}

// A JSON number that is a whole number a signed 64-bit integer holds.
int64_t IntegerMember(const json& object, std::string_view key) {
  const json& value = Member(object, key);
  // The parser stores whole numbers without a minus sign as unsigned, so this branch takes the
  // negative ones.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  // 9223372036854775807 passes; one more fits the unsigned type but not the result, and falls
  // through to the error.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.get<uint64_t>());
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 3.0 and 1e3 are accepted, 3.5 is not. The upper bound is strict because 2^63 is exact as a
    // double but one past the largest int64_t; the range must hold before the cast, which is
    // undefined outside it.
    if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63) return static_cast<int64_t>(number);
  }
  ThrowDecoding("no es un número entero", key);
}

std::vector<uint8_t> Base64Member(const json& object, std::string_view key) {
  std::optional<std::vector<uint8_t>> bytes = decodeBase64(StringMember(object, key));
  if (!bytes) ThrowDecoding("no es base64", key);
  return *bytes;
}

// An address that parses as a URL.
std::string UrlMember(const json& object, std::string_view key) {
  std::string text = StringMember(object, key);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // With flags 0 libcurl guesses no scheme, so a bare "host/path" is refused. The text is returned
  // as written, not as libcurl would normalise it.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) ThrowDecoding("no es una URL", key);
  return text;
}

// Copies the part and frees libcurl's own string. A part the address lacks, such as a port it
// doesn't spell out, gives none.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value = text;
  curl_free(text);
  return value;
}

bool IsHexDigest(std::string_view text) {
  // Either letter case passes, since the staging lower-cases the manifest's digest before
  // comparing it.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The body of a 200 answer at `url`, at most `limit` bytes; none when the feed has no release.
std::optional<std::vector<uint8_t>> fetch(const std::string& url, size_t limit, const Feed& feed,
                                          std::stop_token stop) {
  std::vector<uint8_t> body;
  detail::RequestOptions options;
  options.totalSeconds = kFetchSeconds;
  options.limit = static_cast<int64_t>(limit);
  options.stop = stop;
  const detail::RequestResult result = detail::Get(url, feed, options, [&](std::span<const uint8_t> piece) {
    body.insert(body.end(), piece.begin(), piece.end());
    return true;
  });
  // Tested first, so that an interrupted request is reported as such and not as a transport error
  // or an unreadable feed.
  if (stop.stop_requested()) throw std::runtime_error("La comprobación de actualizaciones se interrumpió.");
  // Only the feed's own address may answer 404 quietly; for the envelope a 404 goes on to the
  // Failure below.
  if (url == feed.latestURL && result.status == 404) return std::nullopt;
  if (result.refused) throw Failure(std::string(kFeedUnreadable));
  if (result.code != CURLE_OK) detail::ThrowTransportError(result);
  if (result.status != 200) throw Failure(std::string(kFeedUnreadable));
  return body;
}

// A file that can't be read throws, while an oversized, blank or non-base64 one gives none, which
// latest() turns into "no update".
std::optional<std::vector<uint8_t>> ReadKey(const std::filesystem::path& file) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw std::filesystem::filesystem_error("cannot read the public key", file, error);
  if (size > kMaxKeyFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail state without end-of-file, and ends here instead of passing for an
  // empty key.
  if (!in && !in.eof()) {
    throw std::filesystem::filesystem_error("cannot read the public key", file,
                                            std::make_error_code(std::errc::io_error));
  }
  // decodeBase64 accepts no white space, so even the newline that ends a text file has to be cut
  // off first.
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(kSpace);
  return decodeBase64(std::string_view(text).substr(first, last - first + 1));
}

}  // namespace

std::string digest(std::span<const uint8_t> bytes) { return DiscMedia::digestText(bytes); }

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  // Four characters give three bytes; the extra 3 cover an incomplete last group. 44 characters
  // reserve 36 bytes, and a 32-byte key is then cut to its real length.
  std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports where it stopped instead of failing on a foreign
  // character, so the comparison of `end` is what refuses trailing text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

bool releaseAsset(std::string_view address, const Feed& feed) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  const std::string text(address);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const std::optional<std::string> scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = UrlPart(url.get(), CURLUPART_HOST);
  const std::optional<std::string> port = UrlPart(url.get(), CURLUPART_PORT);
  // An explicit port becomes part of the compared host: "host:443" doesn't match a webHost of
  // "host", though both reach the same port.
  if (host && port) *host += ":" + *port;
  const std::optional<std::string> path = UrlPart(url.get(), CURLUPART_PATH);
  // Credentials in the address would let it read as the host to a person and not to the check.
  const bool credentials = UrlPart(url.get(), CURLUPART_USER) || UrlPart(url.get(), CURLUPART_PASSWORD);
  // The slashes around the repository make it match whole: for "a/b",
  // "/a/b/releases/download/v1/x" passes and "/a/bc/releases/download/v1/x" doesn't. A missing
  // scheme or host compares unequal.
  return !credentials && scheme == "https" && host == feed.webHost && !feed.repository.empty() && path &&
         path->starts_with("/" + feed.repository + "/releases/download/");
}

// The signature covers the decoded payload bytes exactly as they came, and those bytes are parsed
// as a manifest only once it has been verified.
UpdateManifest verified(std::span<const uint8_t> envelope, std::span<const uint8_t> key, const Feed& feed) {
  const json signedUpdate = ParseJson(envelope);
  const std::vector<uint8_t> payload = Base64Member(signedUpdate, "payload");
  const std::vector<uint8_t> signature = Base64Member(signedUpdate, "signature");
  if (key.size() != kPublicKeyBytes) throw std::runtime_error("La clave pública de la actualización no es válida.");
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  if (signature.size() != kSignatureBytes ||
      crypto_sign_verify_detached(signature.data(), payload.data(), payload.size(), key.data()) != 0) {
    throw Failure(std::string(kBadSignature));
  }

  const json object = ParseJson(payload);
  UpdateManifest manifest;
  manifest.version = StringMember(object, "version");
  manifest.build = IntegerMember(object, "build");
  manifest.url = UrlMember(object, "url");
  manifest.sha256 = StringMember(object, "sha256");
  manifest.size = IntegerMember(object, "size");
  manifest.minimumSystem = StringMember(object, "minimumSystem");
  manifest.notes = StringMember(object, "notes");
  // The staging relies on these limits: it divides by the size for its progress and uses it as the
  // download's limit. Version, minimumSystem and notes are checked only for being texts.
  if (!releaseAsset(manifest.url, feed) || manifest.size < 1 || manifest.size > kMaxArchiveSize || manifest.build < 1 ||
      !IsHexDigest(manifest.sha256)) {
    throw Failure(std::string(kBadManifest));
  }
  return manifest;
}

std::optional<std::string> envelopeAddress(std::span<const uint8_t> body) {
  const json release = ParseJson(body);
  const json& assets = Member(release, "assets");
  if (!assets.is_array()) ThrowDecoding("no es una lista", "assets");
  std::optional<std::string> address;
  for (const json& asset : assets) {
    if (!asset.is_object()) ThrowDecoding("no es un objeto", "assets");
    const std::string name = StringMember(asset, "name");
    const std::string url = UrlMember(asset, "browser_download_url");
    // The first match wins, but the loop goes on, so a malformed asset after it still makes the
    // whole answer an error.
    if (!address && name == kEnvelopeName) address = url;
  }
  return address;
}

// None means there is nothing to offer: no key, no feed address, no release or no envelope in it.
// Anything that goes wrong after that throws. The manifest's build and minimumSystem aren't
// compared with the running program here, so that is left to the caller.
std::optional<UpdateManifest> latest(const Feed& feed, std::stop_token stop) {
  if (!feed.keyText || feed.latestURL.empty()) return std::nullopt;
  const std::optional<std::vector<uint8_t>> key = ReadKey(*feed.keyText);
  if (!key) return std::nullopt;
  const std::optional<std::vector<uint8_t>> body = fetch(feed.latestURL, kFeedLimit, feed, stop);
  if (!body) return std::nullopt;

  const std::optional<std::string> envelopeURL = envelopeAddress(*body);
  if (!envelopeURL) return std::nullopt;
  // The feed's answer is unsigned, so the address it names is checked before any request goes to
  // it.
  if (!releaseAsset(*envelopeURL, feed)) throw Failure(std::string(kEnvelopeNotRelease));
  const std::optional<std::vector<uint8_t>> envelope = fetch(*envelopeURL, kEnvelopeLimit, feed, stop);
  // fetch() gives none only for a 404 at the feed's own address, so this is reached only when the
  // envelope's address equals it.
  if (!envelope) throw Failure(std::string(kFeedUnreadable));
  return verified(*envelope, *key, feed);
}

}  // namespace Updates
