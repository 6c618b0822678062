// The update check and the staging against a local HTTPS release server: every release and every
// archive is accepted or refused as it should be, and a refusal leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/updates.h"
#include "tests/launcher/disc_fixture.h"
#include "tests/launcher/update_fixture.h"

namespace {

namespace fs = std::filesystem;
using tarn::test::Bytes;
using tarn::test::Envelope;
using tarn::test::EnvelopeSigning;
using tarn::test::ReadFile;
using tarn::test::ReleaseServer;
using tarn::test::Route;
using tarn::test::ScratchFolder;
using tarn::test::SigningKey;
using tarn::test::File;
using tarn::test::Link;
using tarn::test::WriteFile;

// The repository is part of both the feed path and the download paths, so feed(), releasePath()
// and the feed bodies all build on this one name.
constexpr const char* kRepository = "tarn-test/launcher";
// The good bundles carry this identifier and stage() is given the same one; a bundle made with
// "org.other" instead is refused as the wrong app.
constexpr const char* kIdentifier = "org.tarn-recomp.launcher.test";
// What a truncated answer leaves out.
constexpr size_t kMissingBytes = 10;

// The manifest's fields as JSON texts, so that a case can put any value in any of them.
struct ManifestFields {
  std::string version = "\"2.0.0\"";
  // Kept in step with the bundles of the staging tests, which are made with build "42": staging
  // compares the two, and a bundle that reads "0042" is refused.
  std::string build = "42";
  // Has no default: Json() would write "url": followed by nothing, which is not JSON. manifest()
  // fills it in.
  std::string url;
  // Well formed but the digest of no archive. That is enough for tests that stop at the check; the
  // staging tests put the real digest here.
  std::string sha256 = "\"" + std::string(64, 'a') + "\"";
  std::string size = "1000";
  std::string minimumSystem = "\"12\"";
  std::string notes = "\"Notas de la versión\"";

  // Pastes the texts in as they are, without escaping, so a build of "42.5" becomes a JSON number
  // and a string must bring its own quotes. Notes must stay the last field: the case without notes
  // cuts the text from there on and closes the object again.
  std::string Json() const {
    return "{\"version\":" + version + ",\"build\":" + build + ",\"url\":" + url + ",\"sha256\":" + sha256 +
           ",\"size\":" + size + ",\"minimumSystem\":" + minimumSystem + ",\"notes\":" + notes + "}";
  }
};

// Escapes nothing, so the text must hold no quote, backslash or control character. URLs, digests
// and base64 meet that.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One server and its folder are shared by the whole suite, while the signing key, the key file and
// the served bodies belong to a single test, since googletest makes a new fixture object for each.
// Tests describe a release with manifest(), sign it with Envelope() and publish it with
// serveRelease(); feed() then points the launcher's code at that server.
class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder;
    // The server's folder lies inside the scratch folder, so the scratch folder has to be made
    // first.
    server_ = new ReleaseServer(scratch_->path() / "server");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the server must end before the folder it works in is deleted.
    delete server_;
    delete scratch_;
  }

  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so a server that did not start
    // gives one clear failure instead of many connection errors.
    ASSERT_TRUE(server_->running());
    // The server outlives each test, and routes left by an earlier one would otherwise still be
    // answered.
    server_->clear();
    WriteFile(keyFile(), Bytes(key_.publicKeyText() + "\n"));
  }

  fs::path keyFile() const { return files_.path() / "update-public-key.txt"; }

  // A feed that a good release passes: the API address and the web host are the same local server,
  // and the host includes its port. The key file is only named here, so a test can rewrite it
  // before it runs the check.
  Updates::Feed feed() const {
    Updates::Feed feed;
    feed.latestURL = server_->url(std::string("/repos/") + kRepository + "/releases/latest");
    feed.repository = kRepository;
    feed.webHost = server_->authority();
    feed.keyText = keyFile();
    feed.certificateAuthorities = server_->certificate().string();
    return feed;
  }

  // Gives a path of the form releaseAsset() accepts. The name may contain a slash, as in
  // "a/update.json", which lets one release hold two assets of the same name.
  std::string releasePath(const std::string& name) const {
    return std::string("/") + kRepository + "/releases/download/v2/" + name;
  }

  // Serves `body` at `path` of the server.
  void serve(const std::string& path, const std::string& body, Route route = {}) {
    // The counter gives each body a file of its own. With one shared name, serving the feed would
    // overwrite the envelope that an earlier route still points to.
    const fs::path file = files_.path() / ("body" + std::to_string(++bodies_));
    WriteFile(file, Bytes(body));
    route.file = file;
    server_->set(path, route);
  }

  // A release whose "update.json" asset is `envelope`.
  void serveRelease(const std::string& envelope) {
    // Two routes make a release: the envelope itself and the feed that names its URL. A case may
    // afterwards set the envelope's path again to spoil only the second request.
    serve(releasePath("update.json"), envelope);
    serve(std::string("/repos/") + kRepository + "/releases/latest",
          "{\"assets\":[{\"name\":\"update.json\",\"browser_download_url\":" +
              Quoted(server_->url(releasePath("update.json"))) + "}]}");
  }

  // The URL can't be a default of the struct, because the server's port is known only once it
  // runs.
  ManifestFields manifest() const {
    ManifestFields fields;
    fields.url = Quoted(server_->url(releasePath("update.zip")));
    return fields;
  }

  static ScratchFolder* scratch_;
  static ReleaseServer* server_;
  // A new pair for each test, whose public half SetUp() writes to the key file. Envelopes signed
  // with it verify; one signed with a fresh SigningKey() does not.
  SigningKey key_;
  ScratchFolder files_;
  int bodies_ = 0;
};

ScratchFolder* UpdateTest::scratch_ = nullptr;
ReleaseServer* UpdateTest::server_ = nullptr;

// How a check ended: an offered build, nothing offered, a fixed failure text, or another error.
struct Outcome {
  enum Kind { kOffered, kNothing, kFailure, kError };
  // The kind decides which other field counts: build for kOffered, text for kFailure and kError.
  Kind kind = kNothing;
  int64_t build = 0;
  std::string text;
};
Outcome Offered(int64_t build) { return {Outcome::kOffered, build, {}}; }
Outcome Nothing() { return {Outcome::kNothing, 0, {}}; }
Outcome Failed(std::string_view text) { return {Outcome::kFailure, 0, std::string(text)}; }
Outcome Error(std::string text = {}) { return {Outcome::kError, 0, std::move(text)}; }

// Turns the three ways latest() can end, a value, no value or an exception, into one comparable
// Outcome. The handler for Failure comes first so that the fixed texts are told apart from other
// errors, which the handler for std::exception takes.
Outcome Check(const Updates::Feed& feed) {
  try {
    const std::optional<Updates::UpdateManifest> offered = Updates::latest(feed);
    return offered ? Offered(offered->build) : Nothing();
  } catch (const Updates::Failure& failure) {
    return Failed(failure.message());
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

// Compares only what the expected kind gives meaning to. For kError the text is not compared, so
// Error() matches any such exception; the text is still printed when the kinds differ.
void ExpectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.kind, want.kind) << got.text;
  if (want.kind == Outcome::kOffered) {
    EXPECT_EQ(got.build, want.build);
  }
  if (want.kind == Outcome::kFailure) {
    EXPECT_EQ(got.text, want.text);
  }
}

TEST_F(UpdateTest, EachReleaseIsOfferedOrRefused) {
  const std::string latest = std::string("/repos/") + kRepository + "/releases/latest";
  const Outcome offered42 = Offered(42);
  const Outcome badManifest = Failed(Updates::kBadManifest);
  const Outcome badSignature = Failed(Updates::kBadSignature);
  const Outcome unreadable = Failed(Updates::kFeedUnreadable);
  // Starts from a good manifest, applies the change and only then signs. The signature is
  // therefore valid in these cases, and a refusal comes from the manifest's content.
  const auto withManifest = [this](const std::function<void(ManifestFields&)>& change) {
    ManifestFields fields = manifest();
    change(fields);
    serveRelease(Envelope(fields.Json(), key_));
  };
  struct Case {
    const char* name;
    std::function<void()> serve;
    Outcome want;
  };
  const Case cases[] = {
      {"a good release", [&] { withManifest([](ManifestFields&) {}); }, offered42},
      {"an upper-case digest", [&] { withManifest([](ManifestFields& m) { m.sha256 = Quoted(std::string(64, 'F')); }); },
       offered42},
      {"no release yet", [] {}, Nothing()},
      {"no signed envelope among the assets",
       [&] { serve(latest, "{\"assets\":[{\"name\":\"notes.txt\",\"browser_download_url\":" +
                               Quoted(server_->url(releasePath("notes.txt"))) + "}]}"); },
       Nothing()},
      {"two envelopes: the first counts",
       [&] {
         // Different build numbers show which envelope was read: 43 if the first asset counts, 44
         // if the second does.
         ManifestFields first = manifest();
         first.build = "43";
         ManifestFields second = manifest();
         second.build = "44";
         serve(releasePath("a/update.json"), Envelope(first.Json(), key_));
         serve(releasePath("b/update.json"), Envelope(second.Json(), key_));
         serve(latest, "{\"assets\":[{\"name\":\"update.json\",\"browser_download_url\":" +
                           Quoted(server_->url(releasePath("a/update.json"))) +
                           "},{\"name\":\"update.json\",\"browser_download_url\":" +
                           Quoted(server_->url(releasePath("b/update.json"))) + "}]}");
       },
       Offered(43)},
      {"an unsigned envelope",
       [&] { serveRelease("{\"payload\":" + Quoted(tarn::test::Base64(Bytes(manifest().Json()))) + ",\"signature\":\"\"}"); },
       badSignature},
      {"signed with another key", [&] { serveRelease(Envelope(manifest().Json(), SigningKey())); }, badSignature},
      {"a payload changed by one byte after signing",
       [&] {
         // The signature covers the text with build 42 while the envelope carries build 43, so the
         // two differ in a single character and both are well-formed manifests.
         const std::string signedText = manifest().Json();
         ManifestFields changed = manifest();
         changed.build = "43";
         serveRelease(EnvelopeSigning(changed.Json(), signedText, key_));
       },
       badSignature},
      {"size 0", [&] { withManifest([](ManifestFields& m) { m.size = "0"; }); }, badManifest},
      {"size past 512 MiB", [&] { withManifest([](ManifestFields& m) { m.size = "536870913"; }); }, badManifest},
      {"build 0", [&] { withManifest([](ManifestFields& m) { m.build = "0"; }); }, badManifest},
      {"a 63-character digest",
       [&] { withManifest([](ManifestFields& m) { m.sha256 = Quoted(std::string(63, 'a')); }); }, badManifest},
      {"a digest with a non-hexadecimal character",
       [&] { withManifest([](ManifestFields& m) { m.sha256 = Quoted(std::string(63, 'a') + "g"); }); }, badManifest},
      {"an archive on another host",
       [&] { withManifest([](ManifestFields& m) { m.url = Quoted("https://127.0.0.2/tarn-test/launcher/releases/download/v2/u.zip"); }); },
       badManifest},
      {"an archive of another repository",
       [&] { withManifest([&](ManifestFields& m) { m.url = Quoted(server_->url("/tarn-test/other/releases/download/v2/u.zip")); }); },
       badManifest},
      {"an archive over plain HTTP",
       [&] { withManifest([&](ManifestFields& m) { m.url = Quoted("http://" + server_->authority() + releasePath("u.zip")); }); },
       badManifest},
      {"a build that is not a whole number", [&] { withManifest([](ManifestFields& m) { m.build = "42.5"; }); },
       Error()},
      {"a manifest without notes",
       [&] {
         // Cuts at the comma before "notes" and closes the object again, which leaves valid JSON
         // that lacks just this field. It is signed after the cut, so the signature holds.
         std::string text = manifest().Json();
         text = text.substr(0, text.find(",\"notes\"")) + "}";
         serveRelease(Envelope(text, key_));
       },
       Error()},
      {"an envelope that is not a release download",
       [&] {
         // The envelope is correctly signed and can be fetched; only its address, outside the
         // repository's release downloads, is a reason to refuse it.
         serve("/elsewhere/update.json", Envelope(manifest().Json(), key_));
         serve(latest, "{\"assets\":[{\"name\":\"update.json\",\"browser_download_url\":" +
                           Quoted(server_->url("/elsewhere/update.json")) + "}]}");
       },
       Failed(Updates::kEnvelopeNotRelease)},
      {"an envelope of exactly 128 KiB",
       [&] {
         // Trailing spaces are legal after a JSON value and lie outside the signed payload, so
         // they change the length and nothing else. The limit itself is still accepted. The
         // envelope must start out shorter than the limit, or the difference would not be a
         // padding length.
         std::string envelope = Envelope(manifest().Json(), key_);
         envelope.append(Updates::kEnvelopeLimit - envelope.size(), ' ');
         serveRelease(envelope);
       },
       offered42},
      {"an envelope one byte over 128 KiB",
       [&] {
         std::string envelope = Envelope(manifest().Json(), key_);
         envelope.append(Updates::kEnvelopeLimit + 1 - envelope.size(), ' ');
         serveRelease(envelope);
       },
       unreadable},
      {"a feed over 1 MiB sent without a length",
       [&] { serve(latest, "{\"assets\":[]," + std::string(Updates::kFeedLimit, ' ') + "}", tarn::test::Chunked()); },
       unreadable},
      {"a feed that fails", [&] { serve(latest, "{}", tarn::test::Answer(500)); }, unreadable},
      {"an envelope that is missing",
       [&] {
         // Publishes a whole release first and then replaces the envelope's route, so the feed
         // still names an asset that answers 404.
         serveRelease(Envelope(manifest().Json(), key_));
         server_->set(releasePath("update.json"), tarn::test::Answer(404));
       },
       unreadable},
      {"a truncated envelope",
       [&] {
         // Announces the full length but sends 40 bytes. The expected end is an error of the
         // transfer, not one of the fixed failure texts.
         const std::string envelope = Envelope(manifest().Json(), key_);
         serveRelease(envelope);
         Route truncated;
         truncated.declare = static_cast<int64_t>(envelope.size());
         serve(releasePath("update.json"), envelope.substr(0, 40), truncated);
       },
       Error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no routes at all. "No release yet" depends on it, as its function sets
    // none and would otherwise meet the previous case's release.
    server_->clear();
    // The table holds functions, not finished routes, so that a case publishes its release only
    // now, after the clearing.
    c.serve();
    ExpectOutcome(Check(feed()), c.want);
  }
}

// The release stays good throughout and only the key text changes. Text that does not decode, or
// no key at all, means that nothing is offered; a key that decodes to the wrong length is an
// error.
TEST_F(UpdateTest, TheKeyResourceDecidesWhetherAnythingIsOffered) {
  serveRelease(Envelope(manifest().Json(), key_));
  struct Case {
    const char* name;
    std::optional<std::string> keyText;  // none: the bundle has no key resource
    Outcome want;
  };
  // One byte short of an Ed25519 public key. In base64 31 and 32 bytes both take 44 characters, so
  // the fault shows only in the decoded length.
  const std::vector<uint8_t> shortKey(31, 7);
  const Case cases[] = {
      {"base64 and a line break", key_.publicKeyText() + "\n", Offered(42)},
      {"spaces around it", "  " + key_.publicKeyText() + " \t", Offered(42)},
      {"a line break inside it",
       key_.publicKeyText().substr(0, 10) + "\n" + key_.publicKeyText().substr(10),
       Nothing()},
      {"not base64", "not a key!", Nothing()},
      {"no key resource", std::nullopt, Nothing()},
      {"a key of 31 bytes", tarn::test::Base64(shortKey), Error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Updates::Feed withKey = feed();
    if (c.keyText) {
      WriteFile(keyFile(), Bytes(*c.keyText));
    } else {
      // The file of an earlier case is still on disk; taking the path out of the feed is what
      // stands for a missing resource.
      withKey.keyText.reset();
    }
    ExpectOutcome(Check(withKey), c.want);
  }
}

// Needs no server, since releaseAsset() judges the URL alone. The cases pin down an exact,
// case-sensitive match of scheme, host and path prefix: another port, a user name before the host
// or a longer host name is refused, while the bare download folder passes.
TEST(ReleaseAsset, OnlyDownloadsOfTheRepositoryOnItsHost) {
  Updates::Feed feed;
  feed.repository = "owner/name";
  feed.webHost = "downloads.example";
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://downloads.example/owner/name/releases/download/v1/a.zip", true},
      {"https://downloads.example/owner/name/releases/download/", true},
      {"http://downloads.example/owner/name/releases/download/v1/a.zip", false},
      {"https://Downloads.example/owner/name/releases/download/v1/a.zip", false},
      {"https://downloads.example/Owner/name/releases/download/v1/a.zip", false},
      {"https://downloads.example/owner/name/releases/v1/a.zip", false},
      {"https://downloads.example.evil/owner/name/releases/download/v1/a.zip", false},
      {"https://downloads.example:8443/owner/name/releases/download/v1/a.zip", false},
      {"https://user@downloads.example/owner/name/releases/download/v1/a.zip", false},
      {"https://evil.example/downloads.example/owner/name/releases/download/v1/a.zip", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Updates::releaseAsset(c.url, feed), c.accepted) << c.url;
}

// What staging left in the temporary folder.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// For each case this builds an archive, signs a manifest for it, serves both and runs the check
// and then the staging. The check has to succeed every time, so a refusal can come only from
// stage().
TEST_F(UpdateTest, EachArchiveIsStagedOrRefusedLeavingNothingBehind) {
  const std::string good = "good";
  const std::string bundle = std::string(Updates::kStagedBundleName) + "/";
  struct Case {
    const char* name;
    std::vector<tarn::test::ArchiveEntry> entries;
    std::function<void(ManifestFields&, const std::string& archive)> adjust;  // manifest for the archive
    Route route;
    std::optional<std::string> failure;  // none: staged; "" for an error of its own
  };
  // Describes the archive truthfully. Cases that need one false value call this first and then
  // overwrite that value.
  const auto exact = [](ManifestFields& m, const std::string& archive) {
    m.size = std::to_string(archive.size());
    m.sha256 = Quoted(Updates::digest(Bytes(archive)));
  };
  const auto entries = tarn::test::BundleEntries(kIdentifier, "42");
  // Works on a copy, so the shared entries stay a good bundle. The extra entry comes last, after a
  // complete bundle that would be accepted without it.
  const auto plus = [&](tarn::test::ArchiveEntry extra) {
    auto all = entries;
    all.push_back(std::move(extra));
    return all;
  };
  const std::string mismatch(Updates::kDownloadMismatch);
  const std::string wrongApp(Updates::kWrongApp);
  const Case cases[] = {
      {"a good archive", entries, exact, {}, std::nullopt},
      {"an upper-case digest", entries,
       [&](ManifestFields& m, const std::string& archive) {
         exact(m, archive);
         std::string upper = Updates::digest(Bytes(archive));
         for (char& c : upper) c = static_cast<char>(std::toupper(c));
         m.sha256 = Quoted(upper);
       },
       {}, std::nullopt},
      {"one byte longer than signed", entries,
       [&](ManifestFields& m, const std::string& archive) {
         // Size and digest both fit the archive without its last byte: for 1000 bytes the manifest
         // signs 999. Staging that merely stopped reading at the signed size would find a matching
         // digest, so the surplus byte itself must be noticed.
         m.size = std::to_string(archive.size() - 1);
         m.sha256 = Quoted(Updates::digest(Bytes(archive.substr(0, archive.size() - 1))));
       },
       {}, mismatch},
      {"far longer than signed, sent without a length", entries,
       [&](ManifestFields& m, const std::string& archive) {
         // Signs the first quarter, 250 of 1000 bytes, with its true digest. Without an announced
         // length the excess shows only while the body arrives.
         m.size = std::to_string(archive.size() / 4);
         m.sha256 = Quoted(Updates::digest(Bytes(archive.substr(0, archive.size() / 4))));
       },
       tarn::test::Chunked(), mismatch},
      {"a truncated download", entries,
       [&](ManifestFields& m, const std::string& archive) {
         exact(m, archive);
         // The signed size equals the length the server will announce: for a 1000-byte archive
         // both are 1010, though 1000 bytes are sent. The announcement thus gives no reason to
         // refuse, and the download has to fail because it ends early.
         m.size = std::to_string(archive.size() + kMissingBytes);
       },
       tarn::test::Truncated(), ""},
      {"another digest", entries,
       [&](ManifestFields& m, const std::string& archive) {
         exact(m, archive);
         // Right size and valid form, so only the comparison of digests can refuse it.
         m.sha256 = Quoted(std::string(64, '0'));
       },
       {}, mismatch},
      {"an archive that is not there", entries, exact, tarn::test::Answer(404), mismatch},
      {"a bundle whose build reads 0042", tarn::test::BundleEntries(kIdentifier, "0042"), exact, {}, wrongApp},
      {"a bundle of another identifier", tarn::test::BundleEntries("org.other", "42"), exact, {}, wrongApp},
      {"no bundle", {File("readme.txt", "no bundle here")}, exact, {}, wrongApp},
      {"an entry climbing out", plus(File("../escaped", "out")), exact, {}, wrongApp},
      {"an entry climbing out from inside", plus(File(bundle + "../../escaped", "out")), exact, {}, wrongApp},
      {"an absolute entry", plus(File("/tmp/tarn-absolute-entry", "out")), exact, {}, wrongApp},
      {"a link out of the folder", plus(Link(bundle + "link", "../../outside")), exact, {}, wrongApp},
      {"an absolute link", plus(Link(bundle + "link", "/etc")), exact, {}, wrongApp},
      {"a link that stays inside", plus(Link(bundle + "link", "resources/info")), exact, {}, std::nullopt},
      {"a link out through an earlier link to the folder itself",
       [&] {
         // Read as plain text, "up/../outside" stays in the bundle. Followed on disk, "up" leads
         // to the staging folder, ".." to that folder's parent, and "outside" then lies beyond it.
         auto all = plus(Link(bundle + "up", ".."));
         all.push_back(Link(bundle + "out", "up/../outside"));
         return all;
       }(),
       exact, {}, wrongApp},
      {"not an archive", {}, exact, {}, wrongApp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so whatever is found in it later was left by this one staging.
    ScratchFolder temporary;
    const fs::path archiveFile = files_.path() / "update.zip";
    // An empty list stands for a file that is no zip archive at all, not for an archive without
    // entries.
    if (c.entries.empty()) {
      WriteFile(archiveFile, Bytes("PK this is not a zip archive"));
    } else {
      tarn::test::WriteZip(archiveFile, c.entries);
    }
    // The archive is read back because size and digest must describe the exact bytes that the
    // server sends.
    const std::vector<uint8_t> bytes = ReadFile(archiveFile);
    const std::string archive(bytes.begin(), bytes.end());
    ManifestFields fields = manifest();
    c.adjust(fields, archive);
    serveRelease(Envelope(fields.Json(), key_));
    Route route = c.route;
    route.file = archiveFile;
    // Truncated() could only mark the route with 0, as the archive did not exist yet. The real
    // length is set here, ten bytes more than the file holds.
    if (route.declare) route.declare = static_cast<int64_t>(archive.size() + kMissingBytes);
    server_->set(releasePath("update.zip"), route);
    const std::optional<Updates::UpdateManifest> offered = Updates::latest(feed());
    ASSERT_TRUE(offered);

    std::optional<std::string> failure;
    fs::path staged;
    try {
      staged = Updates::stage(*offered, feed(), {temporary.path(), kIdentifier});
    } catch (const Updates::Failure& refused) {
      // Keeps the text of a Failure, while another exception becomes an empty text. No value means
      // that staging succeeded.
      failure = refused.message();
    } catch (const std::exception&) {
      failure = "";
    }
    EXPECT_EQ(failure.has_value(), c.failure.has_value()) << failure.value_or("");
    // Compares only the beginning, so a message may go on after the fixed text. For a case that
    // expects "" any failure will do.
    if (c.failure && !c.failure->empty() && failure) {
      EXPECT_EQ(failure->substr(0, c.failure->size()), *c.failure);
    }
    // Checked for refused and staged archives alike, because an absolute entry would land outside
    // the temporary folder, where Leftovers() does not look.
    EXPECT_FALSE(fs::exists("/tmp/tarn-absolute-entry"));
    if (failure) {
      EXPECT_TRUE(Leftovers(temporary.path()).empty());
      continue;
    }
    // Fatal, as the next line reads the first name.
    ASSERT_EQ(Leftovers(temporary.path()).size(), 1u);
    EXPECT_TRUE(Leftovers(temporary.path())[0].starts_with(Updates::kStagingPrefix));
    EXPECT_EQ(staged.filename(), Updates::kStagedBundleName);
    struct stat status {};
    ASSERT_EQ(::stat(staged.parent_path().c_str(), &status), 0);
    // The mask drops the file type bits. The folder that holds the bundle must be open to its
    // owner only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::directory_iterator(staged.parent_path())->path(), staged);  // the download is no file of it
    const std::vector<uint8_t> program = ReadFile(staged / "TarnLauncher");
    // Index 2 relies on BundleEntries() listing the program third. The comparison holds for each
    // staged case, since all of them are built from these same entries.
    EXPECT_EQ(std::string(program.begin(), program.end()), entries[2].content);
    // Content alone is not enough: the execute permission has to survive the unpacking, or the
    // program could not be started.
    EXPECT_EQ(::access((staged / "TarnLauncher").c_str(), X_OK), 0);
  }
}

TEST_F(UpdateTest, AnInterruptedStagingLeavesNothingBehind) {
  tarn::test::WriteZip(files_.path() / "update.zip", tarn::test::BundleEntries(kIdentifier, "42"));
  const std::vector<uint8_t> archive = ReadFile(files_.path() / "update.zip");
  ManifestFields fields = manifest();
  fields.size = std::to_string(archive.size());
  fields.sha256 = Quoted(Updates::digest(archive));
  serveRelease(Envelope(fields.Json(), key_));
  Route route;
  route.file = files_.path() / "update.zip";
  server_->set(releasePath("update.zip"), route);
  // The check runs before the stop is requested, so only the staging meets it.
  const std::optional<Updates::UpdateManifest> offered = Updates::latest(feed());
  ASSERT_TRUE(offered);
  ScratchFolder temporary;
  std::stop_source stop;
  // Requested before stage() is called, so the outcome does not depend on timing: the token is
  // already stopped on entry.
  stop.request_stop();
  EXPECT_THROW(Updates::stage(*offered, feed(), {temporary.path(), kIdentifier}, {}, stop.get_token()),
               std::runtime_error);
  // The archive and manifest are good, so without the stop a staged bundle would be here.
  EXPECT_TRUE(Leftovers(temporary.path()).empty());
}

}  // namespace
