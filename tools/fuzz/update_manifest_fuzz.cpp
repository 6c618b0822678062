// The release feed's answer and the signed envelope come from the network: any bytes must be refused
// with an error or give values within their bounds. The first byte picks what the rest is: a feed
// answer, an envelope, or a manifest that the target signs itself with its own key, so that the
// manifest's checks are reached past the signature.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "launcher/updates.h"

namespace {

struct Key {
  Key() : publicKey(crypto_sign_PUBLICKEYBYTES), secretKey(crypto_sign_SECRETKEYBYTES) {
    if (sodium_init() < 0) __builtin_trap();
    std::vector<uint8_t> seed(crypto_sign_SEEDBYTES, 0x5A);
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
  }
  std::vector<uint8_t> publicKey;
  std::vector<uint8_t> secretKey;
};

std::string Base64(std::span<const uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

void CheckManifest(const Updates::UpdateManifest& manifest, const Updates::Feed& feed) {
  if (manifest.build < 1 || manifest.size < 1 || manifest.size > Updates::kMaxArchiveSize ||
      manifest.sha256.size() != 64 || !Updates::releaseAsset(manifest.url, feed)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Key key;
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  Updates::Feed feed;
  feed.repository = "owner/name";
  feed.webHost = "downloads.example";
  try {
    switch (data[0] % 3) {
      case 0:
        Updates::envelopeAddress(rest);
        break;
      case 1:
        CheckManifest(Updates::verified(rest, key.publicKey, feed), feed);
        break;
      default: {
        std::vector<uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, rest.data(), rest.size(), key.secretKey.data());
        const std::string envelope = "{\"payload\":\"" + Base64(rest) + "\",\"signature\":\"" + Base64(signature) + "\"}";
        CheckManifest(Updates::verified(std::span(reinterpret_cast<const uint8_t*>(envelope.data()), envelope.size()),
                                        key.publicKey, feed),
                      feed);
        break;
      }
    }
  } catch (const std::exception&) {
    // Refused: what every malformed input must come to.
  }
  return 0;
}
