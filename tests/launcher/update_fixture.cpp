/*
 * Makes everything an update test needs without leaving the machine: a local HTTPS server, signing
 * keys and signed envelopes, zip archives, bundles and pictures. The server is a Python child
 * process that is told what to serve through a JSON file, rewritten on each change of the routes.
 * Its life is tied to the ReleaseServer object, which waits for its port at the start and stops it
 * in the destructor. An archive and an unpacked bundle come from the same list of entries, so both
 * forms have the same content. Problems during set-up are mostly thrown as std::runtime_error.
 */
#include "tests/launcher/update_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/ui/support/subprocess.h"
#include "tests/support/source_root.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <webp/encode.h>

extern char** environ;

namespace tarn::test {

namespace fs = std::filesystem;

namespace {

// Limits each single wait for output of the server, not the whole start.
constexpr int kStartSeconds = 30;
constexpr auto kStopBound = std::chrono::seconds(10);

// Escapes quotes and backslashes only, so a"b becomes "a\"b". The text must hold no line breaks or
// other control characters, which JSON does not allow unescaped.
std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

ReleaseServer::ReleaseServer(const fs::path& folder)
    : folder_(folder), certificate_(folder / "certificate.pem"), routesFile_(folder / "routes.json") {
  fs::create_directories(folder_);
  const fs::path key = folder_ / "key.pem";
  const auto made = orvix::test::RunProgram(
      "/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", key.string(), "-out", certificate_.string(), "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.status != 0) throw std::runtime_error("openssl could not make a certificate: " + made.output);
  // The routes file has to exist before the server starts, since its path is one of the server's
  // arguments. It is an empty object at this point.
  WriteRoutes();

  int input[2];
  int output[2];
  // With O_CLOEXEC the child keeps just the two ends copied onto its standard input and output. If
  // it also inherited the writing end of its own input, it would never see that input end.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string script = std::string(ORVIX_SOURCE_ROOT) + "/tests/launcher/release_server.py";
  std::vector<std::string> arguments{"python3", script, certificate_.string(), key.string(), routesFile_.string()};
  std::vector<char*> argv;
  // The pointers refer to the strings in "arguments", which must not change until posix_spawn()
  // has returned. The list ends with a null pointer, as exec requires.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // Held open for as long as the server is wanted. The destructor closes it, which gives the child
  // end of file on its standard input.
  input_ = input[1];
  if (spawned != 0) {
    pid_ = -1;
    ::close(output[0]);
    throw std::runtime_error("python3 could not start");
  }
  std::string line;
  pollfd wait{output[0], POLLIN, 0};
  // The port arrives as one line, possibly in pieces: "84" and then "43\n" give 8443. A timeout,
  // an error or the child's end stops the loop early, and with nothing read port_ becomes 0.
  while (line.find('\n') == std::string::npos && ::poll(&wait, 1, kStartSeconds * 1000) > 0) {
    char buffer[64];
    const ssize_t n = ::read(output[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(output[0]);
  port_ = std::atoi(line.c_str());
}

// Closes the child's input first, as the request to end, and then waits for up to kStopBound. A
// child still running after that is killed. It is reaped either way, so no zombie process remains.
ReleaseServer::~ReleaseServer() {
  if (input_ >= 0) ::close(input_);
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kStopBound;
  int status = 0;
  // With WNOHANG the result is 0 while the child still runs. Its process number, or -1 on an
  // error, ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ReleaseServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

// A second call with the same path replaces the earlier route. The file is complete again when
// this returns.
void ReleaseServer::set(const std::string& path, const Route& route) {
  routes_[path] = route;
  WriteRoutes();
}

void ReleaseServer::clear() {
  routes_.clear();
  WriteRoutes();
}

// Writes the whole table each time. A path /a with status 200 and file f becomes
// {"/a":{"status":200,"file":"f"}}, and optional settings that are unset are left out.
void ReleaseServer::WriteRoutes() const {
  std::string text = "{";
  for (const auto& [path, route] : routes_) {
    // The opening brace alone is one character, so a greater length means that a route precedes
    // this one and a comma is due.
    if (text.size() > 1) text += ",";
    text += JsonText(path) + ":{\"status\":" + std::to_string(route.status);
    if (route.file) text += ",\"file\":" + JsonText(route.file->string());
    if (route.declare) text += ",\"declare\":" + std::to_string(*route.declare);
    if (route.chunked) text += ",\"chunked\":true";
    text += "}";
  }
  text += "}";
  // The table is written beside the real file and renamed over it. A rename within one folder
  // replaces the file in a single step, so the server cannot read a half-written table.
  const fs::path temporary = routesFile_.string() + ".tmp";
  WriteText(temporary, text);
  fs::rename(temporary, routesFile_);
}

SigningKey::SigningKey() : publicKey(crypto_sign_PUBLICKEYBYTES), secretKey(crypto_sign_SECRETKEYBYTES) {
  // sodium_init() returns 1 when the library is already initialized, which is normal for a second
  // key. Only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

std::string SigningKey::publicKeyText() const { return Base64(publicKey); }

std::string Base64(const std::vector<uint8_t>& bytes) {
  // The length from libsodium includes the closing zero byte. Three bytes need 4 characters and so
  // 5 places, and the text is cut back to 4 below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// Signs one text and encloses another. With two different texts the envelope is well formed but
// its signature does not fit its payload. The signature covers the raw payload and not its Base64
// form.
std::string EnvelopeSigning(const std::string& payload, const std::string& signedPayload, const SigningKey& key) {
  std::vector<uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(signedPayload.data()),
                       signedPayload.size(), key.secretKey.data());
  return "{\"payload\":" + JsonText(Base64({payload.begin(), payload.end()})) +
         ",\"signature\":" + JsonText(Base64(signature)) + "}";
}

std::string Envelope(const std::string& payload, const SigningKey& key) {
  return EnvelopeSigning(payload, payload, key);
}

void WriteZip(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(writer.get());
  if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  // Entries are stored in the order given, so a folder should be listed before its content. If an
  // entry is marked both as a directory and as a link, the directory wins.
  for (const ArchiveEntry& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    if (item.directory) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else if (item.symlink) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), item.symlink->c_str());
      archive_entry_set_perm(entry.get(), 0777);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), item.mode);
      // The size has to be known when the header is written, before any data follows.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
    }
    archive_write_header(writer.get(), entry.get());
    if (!item.directory && !item.symlink) archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  // Closing writes the zip's central directory at the end of the file. Until then the archive
  // cannot be read back.
  archive_write_close(writer.get());
}

std::vector<ArchiveEntry> BundleEntries(const std::string& identifier, const std::string& build,
                                        const std::string& version) {
  const std::string root = std::string(Updates::kStagedBundleName) + "/";
  return {
      Folder(root),
      Folder(root + "resources/"),
      File(root + "TarnLauncher", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n", 0755),
      File(root + "resources/info", "CFBundleIdentifier=" + identifier + "\nCFBundleVersion=" + build +
                                        "\nCFBundleShortVersionString=" + version +
                                        "\nCFBundleExecutable=TarnLauncher\n"),
      File(root + "resources/launch-tarn", "#!/bin/sh\nexit 0\n", 0755),
      File(root + "resources/apply-update.sh", "exit 0\n"),
  };
}

// Overwrites the files of the list but removes nothing else, so extra files in an existing folder
// stay.
void WriteBundle(const fs::path& root, const std::string& identifier, const std::string& build,
                 const std::string& version) {
  const std::string prefix = std::string(Updates::kStagedBundleName) + "/";
  for (const ArchiveEntry& entry : BundleEntries(identifier, build, version)) {
    // Cuts off the archive's top folder, so the bundle can be written under any root. The entry
    // for the top folder itself becomes an empty path and creates the root.
    const fs::path path = root / entry.path.substr(prefix.size());
    if (entry.directory) {
      fs::create_directories(path);
      continue;
    }
    WriteText(path, entry.content);
    // Set on every write, because a file that already exists would keep its old mode when it is
    // rewritten.
    fs::permissions(path, static_cast<fs::perms>(entry.mode));
  }
}

// Four bytes a pixel, row after row without padding: 8 by 4 pixels give 128 bytes.
std::vector<uint8_t> SolidPixels(uint32_t width, uint32_t height, std::array<uint8_t, 4> color) {
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), color.begin(), color.end());
  return pixels;
}

// The pixels must hold width * height * 4 bytes. The last argument of the encoder is the length of
// a row in bytes.
void WritePng(const fs::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  fs::create_directories(file.parent_path());
  if (!stbi_write_png(file.c_str(), int(width), int(height), 4, pixels.data(), int(width * 4))) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

void WriteWebP(const fs::path& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  uint8_t* encoded = nullptr;
  // Lossless, so an opaque colour decodes to exactly the same values. The buffer is allocated by
  // libwebp and goes back through WebPFree() after it has been copied, and a size of 0 means that
  // encoding failed.
  const size_t size = WebPEncodeLosslessRGBA(pixels.data(), int(width), int(height), int(width * 4), &encoded);
  if (size == 0) throw std::runtime_error("cannot encode " + file.string());
  WriteText(file, std::string(reinterpret_cast<const char*>(encoded), size));
  WebPFree(encoded);
}

}  // namespace tarn::test
