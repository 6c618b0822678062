// The edition check and the preparation of the game folder: a prepared folder holds exactly the
// disc's files, and whatever goes wrong leaves neither a half folder nor anything outside it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "launcher/disc_media.h"
#include "tests/launcher/disc_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using tarn::test::AddEdition;
using tarn::test::Bytes;
using tarn::test::Pattern;
using tarn::test::ReadFile;
using tarn::test::SampleDisc;
using tarn::test::ScratchFolder;
using tarn::test::WriteFile;

constexpr size_t kMiB = 1 << 20;
// Ends in a space, so a case completes the sentence by appending the name of the executable that
// did not match and a full stop.
const std::string kWrongEdition = "Usa la edición USA/Europa compatible de TARN (7A4E21C6). No coincide ";

// Maps each regular file below the folder, by its relative path with forward slashes, to its
// bytes, so a single comparison covers names, contents and surplus files. Empty folders do not
// show up, links to folders are not entered, and the iterator throws if the folder does not exist.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
  }
  return tree;
}

// A prepared game folder: the sample disc without its system update.
void CopyPreparedFolder(const fs::path& folder) {
  fs::copy(SampleDisc(), folder, fs::copy_options::recursive);
  fs::remove_all(folder / "$SystemUpdate");
}

// Looks only at the direct children of the support folder and goes by the name prefix.
std::vector<std::string> StagingFolders(const fs::path& support) {
  std::vector<std::string> found;
  // A run may end before it creates the support folder. That counts as no staging folders, whereas
  // the iterator below would throw.
  if (!fs::exists(support)) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator(support)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(DiscMedia::kStagingPrefix)) found.push_back(name);
  }
  return found;
}

// Turns the outcome of an action into a text that the case tables can compare. The launcher's own
// failures keep their exact message. System errors, fs::filesystem_error among them, collapse into
// one text, so the tests do not depend on the wording of the system. Any other exception leaves
// this function and fails the test.
std::string Text(const std::function<void()>& action) {
  try {
    action();
  } catch (const DiscMedia::Failure& failure) {
    return failure.errorDescription();
  } catch (const std::system_error&) {
    return "(file system error)";
  }
  return "(passed)";
}

TEST(DiscFolderCheck, AcceptsOnlyACompleteFolderOfTheEdition) {
  struct Case {
    const char* name;
    // Applied to a fresh, complete copy, so the outcome of a case comes from this one change.
    std::function<void(const fs::path&)> damage;
    std::string expected;
  };
  const Case cases[] = {
      {"complete", [](const fs::path&) {}, "(passed)"},
      {"other multiplayer program", [](const fs::path& f) { WriteFile(f / "KV7Xenon_Release.exe", Bytes("other")); },
       "Edición incompatible: KV7Xenon_Release.exe."},
      {"no video folder", [](const fs::path& f) { fs::remove_all(f / "video"); },
       "La carpeta del disco está incompleta: falta video."},
      {"no data archive", [](const fs::path& f) { fs::remove(f / "Brumo.big"); },
       "La carpeta del disco está incompleta: falta Brumo.big."},
      {"no start-up executable", [](const fs::path& f) { fs::remove(f / "default.xex"); }, "(file system error)"},
      {"start-up executable is a pipe",
       [](const fs::path& f) {
         // The name has to be free first, since mkfifo fails on an existing path. The ASSERT below
         // returns from this lambda only, not from the test. Opening a pipe for reading normally
         // waits for a writer, so the check has to notice the file type without such a wait.
         fs::remove(f / "default.xex");
         ASSERT_EQ(::mkfifo((f / "default.xex").c_str(), 0600), 0);
       },
       "(file system error)"},
      {"start-up executable links to a device",
       [](const fs::path& f) {
         // The device never reports an end of file, so a check that followed the link and read to
         // the end would not return.
         fs::remove(f / "default.xex");
         fs::create_symlink("/dev/zero", f / "default.xex");
       },
       "(file system error)"},
      // Larger than any executable of the edition: refused before a byte of it is read.
      {"start-up executable of 2 GiB, sparse",
       [](const fs::path& f) { tarn::test::SparseFile(f / "default.xex", uint64_t{2} << 30); },
       "Edición incompatible: default.xex."},
      {"start-up executable one byte over the bound",
       [](const fs::path& f) { tarn::test::SparseFile(f / "default.xex", DiscMedia::kMaxExecutableSize + 1); },
       "Edición incompatible: default.xex."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path folder = scratch / "game";
    CopyPreparedFolder(folder);
    c.damage(folder);
    // Taken after the copy and the damage, so that their reads do not count and the difference
    // below belongs to verifyFolder alone.
    const uint64_t before = tarn::test::BytesReadSoFar();
    EXPECT_EQ(Text([&] { DiscMedia::verifyFolder(folder); }), c.expected);
    // The three executables of the sample edition are small.
    EXPECT_LT(tarn::test::BytesReadSoFar() - before, kMiB);
  }
}

TEST(DiscImageEditionCheck, MatchesTheRootExecutablesWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::function<void(disc_image::Writer&)> build;
    std::string expected;
  };
  const Case cases[] = {
      {"the edition", [](disc_image::Writer& w) { AddEdition(w); }, "(passed)"},
      {"start-up executable in upper case",
       [](disc_image::Writer& w) {
         // The spelling differs from the edition in both directions, upper case here and lower
         // case for kv7xenon_release.exe below, while the contents stay the same.
         w.AddHostFile("DEFAULT.XEX", SampleDisc() / "default.xex");
         w.AddHostFile("Brumo_Final_Xenon.exe", SampleDisc() / "Brumo_Final_Xenon.exe");
         w.AddHostFile("kv7xenon_release.exe", SampleDisc() / "KV7Xenon_Release.exe");
       },
       "(passed)"},
      {"start-up executable only in a folder",
       [](disc_image::Writer& w) {
         // Name and bytes are those of the edition and the other two executables are in place, so
         // only the location can cause the refusal.
         w.AddHostFile("sub/default.xex", SampleDisc() / "default.xex");
         w.AddHostFile("Brumo_Final_Xenon.exe", SampleDisc() / "Brumo_Final_Xenon.exe");
         w.AddHostFile("KV7Xenon_Release.exe", SampleDisc() / "KV7Xenon_Release.exe");
       },
       kWrongEdition + "default.xex."},
      {"other campaign program",
       [](disc_image::Writer& w) {
         w.AddHostFile("default.xex", SampleDisc() / "default.xex");
         // The right name with other bytes: finding the file is not enough, its contents have to
         // match too.
         w.AddFile("Brumo_Final_Xenon.exe", Bytes("other"));
         w.AddHostFile("KV7Xenon_Release.exe", SampleDisc() / "KV7Xenon_Release.exe");
       },
       kWrongEdition + "Brumo_Final_Xenon.exe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    disc_image::Writer writer;
    c.build(writer);
    writer.Write(scratch / "disc.iso");
    EXPECT_EQ(Text([&] { DiscMedia::ISO(scratch / "disc.iso").verify(); }), c.expected);
  }
}

TEST(DiscPreparation, ExtractsTheImageByteExactlyLessTheSystemUpdate) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  AddEdition(writer);
  // Progress arrives in steps of 4 MiB, so this file takes one full chunk and a remainder of 1 MiB
  // and 17 bytes. It also sits several folders deep, and those have to be created on the way.
  writer.AddFile("data/maps/deep/level.bin", Pattern(5 * kMiB + 17, 1));
  // An empty file has no bytes to copy but must still exist in the prepared folder, because Tree
  // compares the names as well.
  writer.AddFile("video/empty.bik", {});
  writer.AddFile("$SystemUpdate/su.bin", Pattern(1000, 2));
  writer.Write(scratch / "disc.iso", {0x0FD90000, true});
  const fs::path support = scratch / "support";

  std::vector<double> reported;
  const fs::path prepared = DiscMedia::prepare(scratch / "disc.iso", support, [&](double f) { reported.push_back(f); });

  EXPECT_EQ(prepared, support / "Disc 7A4E21C6");
  std::map<std::string, std::vector<uint8_t>> expected;
  // The expectation comes from the image's own index, which includes the files AddEdition put
  // there. The loop may iterate over a member of a temporary ISO because binding to the data
  // member keeps the whole object alive; a function returning a reference into it would not give
  // that guarantee.
  for (const DiscMedia::Entry& entry : DiscMedia::ISO(scratch / "disc.iso").entries) {
    if (!entry.path.starts_with("$SystemUpdate/")) {
      expected[entry.path] = DiscMedia::ISO(scratch / "disc.iso").read(entry.offset, static_cast<size_t>(entry.size));
    }
  }
  EXPECT_EQ(Tree(prepared), expected);
  // Both sides of the comparison above were read through the launcher's code. This ties one file
  // to bytes the test made itself.
  EXPECT_EQ(expected.at("data/maps/deep/level.bin"), Pattern(5 * kMiB + 17, 1));
  // An ASSERT, because back() below must not be called on an empty vector.
  ASSERT_FALSE(reported.empty());
  // Equal neighbours are accepted; only a step backwards fails.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.back(), 1.0);
  EXPECT_TRUE(StagingFolders(support).empty());

  // Prepared once, the same image returns the folder without extracting again.
  reported.clear();
  // A progress call would mean that files were copied again, so the list has to stay empty.
  EXPECT_EQ(DiscMedia::prepare(scratch / "disc.iso", support, [&](double f) { reported.push_back(f); }), prepared);
  EXPECT_TRUE(reported.empty());
}

TEST(DiscPreparation, UsesAPreparedFolderInPlace) {
  ScratchFolder scratch;
  const fs::path game = scratch / "game";
  CopyPreparedFolder(game);
  disc_image::Writer writer;
  AddEdition(writer);
  writer.Write(game / "disc.iso");
  const fs::path support = scratch / "support";
  bool reported = false;
  const auto progress = [&](double) { reported = true; };

  EXPECT_EQ(DiscMedia::prepare(game, support, progress), game);            // the folder itself
  // The image lies inside a folder that is already complete, so the answer is that folder and not
  // a second copy under the support folder.
  EXPECT_EQ(DiscMedia::prepare(game / "disc.iso", support, progress), game);  // an image inside it
  EXPECT_FALSE(reported);
  // Work in place must not even create the support folder.
  EXPECT_FALSE(fs::exists(support));
}

// A preparation asked to stop ends in the folder checks too, not only while it extracts.
TEST(DiscPreparation, AStopRequestEndsTheFolderCheck) {
  ScratchFolder scratch;
  const fs::path game = scratch / "game";
  CopyPreparedFolder(game);
  disc_image::Writer writer;
  AddEdition(writer);
  writer.Write(game / "disc.iso");
  std::stop_source stop;
  // The stop is requested before prepare starts, so the first check of the token has to end it.
  // Without a stop both sources succeed, as UsesAPreparedFolderInPlace shows.
  stop.request_stop();
  for (const fs::path& source : {game, game / "disc.iso"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(Text([&] { DiscMedia::prepare(source, scratch / "support", {}, stop.get_token()); }),
              "Se canceló la preparación del disco.");
  }
  EXPECT_FALSE(fs::exists(scratch / "support"));
}

TEST(DiscPreparation, ReportsProgressPerChunkOverTheCopiedFilesOnly) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  // The copied files add up to 10 MiB. The first 4 MiB chunk of big.bin gives 4/10, its remaining
  // 2 MiB give 6/10, and small.bin fits one chunk and gives 10/10. If the 3 MiB of the system
  // update counted, the first value would be 4/13.
  writer.AddFile("big.bin", Pattern(6 * kMiB, 1));
  writer.AddFile("small.bin", Pattern(4 * kMiB, 2));
  writer.AddFile("$SystemUpdate/update.bin", Pattern(3 * kMiB, 3));
  writer.Write(scratch / "disc.iso");
  const DiscMedia::ISO iso(scratch / "disc.iso");
  // The expected values depend on this order: with small.bin first they would be 0.4, 0.8 and 1.0.
  ASSERT_EQ(iso.entries.front().path, "big.bin");
  std::vector<double> reported;
  iso.extract(scratch / "root", [&](double f) { reported.push_back(f); });
  // The doubles are compared exactly. That holds for copied bytes divided by the total, but not
  // for a running sum of fractions, where 0.4 + 0.2 is not the same double as 0.6.
  EXPECT_EQ(reported, (std::vector<double>{0.4, 0.6, 1.0}));
  EXPECT_FALSE(fs::exists(scratch / "root/$SystemUpdate"));
}

// The kernel copies between files of one kind of file system; from memory to disk the bytes take
// the extraction's own chunks.
TEST(DiscPreparation, ExtractsByteExactlyFromAnImageOnAnotherFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  ScratchFolder memory("/dev/shm");
  ScratchFolder disk;
  // Two full 4 MiB chunks with a remainder of 1 MiB and 3 bytes, a file far below one chunk, and
  // one without any bytes.
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"a/large.bin", Pattern(9 * kMiB + 3, 1)}, {"b/small.bin", Pattern(100, 2)}, {"empty.bin", {}}};
  disc_image::Writer writer;
  for (const auto& [path, bytes] : files) writer.AddFile(path, bytes);
  writer.Write(memory / "disc.iso", {0x02080000, true});
  DiscMedia::ISO(memory / "disc.iso").extract(disk / "root", {});
  EXPECT_EQ(Tree(disk / "root"), files);
}

// Files that share one sparse extent add up to more than the disk holds: nothing is written.
TEST(DiscPreparation, RefusesToStartWithoutTheFreeSpaceForEveryFile) {
  ScratchFolder scratch;
  struct statvfs info {};
  ASSERT_EQ(::statvfs(scratch.path().c_str(), &info), 0);
  constexpr uint32_t kLargest = 0xFFFFFFFF;
  // Enough files of almost 4 GiB to exceed the free space. The division drops a remainder smaller
  // than one file, so adding 1 would already exceed it, and adding 2 leaves a whole file of
  // margin. With 100 GiB free the quotient is 25 and the count 27. The cast keeps the product in
  // 64 bits.
  const uint64_t count = uint64_t{info.f_bavail} * info.f_frsize / kLargest + 2;
  // The names below have three digits, so the highest index is 999. Beyond it the padding length
  // would wrap around.
  if (count > 1000) GTEST_SKIP() << "more free space than the test can outgrow";
  tarn::test::RawDisc disc;
  std::vector<uint8_t> table;
  for (uint64_t i = 0; i < count; ++i) {
    // Padding makes each name four characters long (7 becomes f007), which the fixed entry size in
    // the next line relies on.
    const std::string name = "f" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i);
    // The byte offset of the following entry within the table, 0 in the last one. Three entries
    // would carry 20, 40 and 0.
    const uint32_t next = i + 1 < count ? static_cast<uint32_t>((i + 1) * 20) : 0;  // 20 bytes an entry
    // Each entry names the same start, sector 40, and the largest size the 32-bit field can hold.
    const std::vector<uint8_t> entry = tarn::test::RawEntry(name, 40, kLargest, 0, 0, next);
    table.insert(table.end(), entry.begin(), entry.end());
  }
  disc.Put(uint64_t{33} * disc_image::kSectorSize, table);
  disc.Descriptor(33, static_cast<uint32_t>(table.size()));
  disc.Save(scratch / "disc.iso");
  // Extends the image to the end of the shared extent, so that the entries lie within the file.
  // The added part is a hole and takes up next to no disk space.
  fs::resize_file(scratch / "disc.iso", uint64_t{40} * disc_image::kSectorSize + kLargest);

  const DiscMedia::ISO iso(scratch / "disc.iso");
  const std::string text = Text([&] { iso.extract(scratch / "root", {}); });
  EXPECT_TRUE(text.starts_with("No hay espacio libre suficiente en ")) << text;
  // Tree throws for a missing folder, so this also requires that the root was created before the
  // refusal.
  EXPECT_TRUE(Tree(scratch / "root").empty());
}

TEST(DiscPreparation, ExtractionWithNothingToCopyLeavesTheRootAlone) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  writer.AddFile("$SystemUpdate/update.bin", Pattern(10, 1));
  writer.Write(scratch / "disc.iso");
  DiscMedia::ISO(scratch / "disc.iso").extract(scratch / "root", {});
  EXPECT_FALSE(fs::exists(scratch / "root"));
}

TEST(DiscPreparation, FailedOrCancelledExtractionLeavesNoFolderBehind) {
  struct Case {
    const char* name;
    bool cancel;
    // Bytes a single file may grow to while prepare runs. RLIM_INFINITY leaves the cancelled case
    // unrestricted.
    rlim_t fileSizeLimit;
    std::string expected;
  };
  const Case cases[] = {
      {"cancelled after the first chunk", true, RLIM_INFINITY, "Se canceló la preparación del disco."},
      {"a write fails", false, 2 * kMiB, "(file system error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    disc_image::Writer writer;
    AddEdition(writer);
    // Needs three chunks, so work remains after the first progress report, and exceeds the 2 MiB
    // limit of the second case.
    writer.AddFile("data/big.bin", Pattern(9 * kMiB, 1));
    writer.Write(scratch / "disc.iso");
    const fs::path support = scratch / "support";
    std::stop_source stop;
    std::string text;
    {
      // Set only after the image is written, since the image itself is larger than the limit, and
      // lifted at the end of the block before the checks.
      orvix::test::ScopedFileSizeLimit limit(c.fileSizeLimit);
      text = Text([&] {
        // The stop comes from inside the progress callback, so the extraction is already under way
        // when it sees the request.
        DiscMedia::prepare(scratch / "disc.iso", support, [&](double) { if (c.cancel) stop.request_stop(); },
                           stop.get_token());
      });
    }
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(StagingFolders(support).empty());
    EXPECT_FALSE(fs::exists(support / "Disc 7A4E21C6"));
  }
}

TEST(DiscPreparation, NeverReplacesAnIncompleteTargetOrAnotherRunsWork) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  AddEdition(writer);
  writer.Write(scratch / "disc.iso");
  const fs::path support = scratch / "support";
  const fs::path target = support / "Disc 7A4E21C6";
  // The target exists but lacks the edition's files, so it can be neither returned as prepared nor
  // overwritten.
  WriteFile(target / "keep.txt", Bytes("mine"));

  EXPECT_EQ(Text([&] { DiscMedia::prepare(scratch / "disc.iso", support, {}); }),
            "Ya existe una carpeta incompleta en " + target.string() +
                ". Elige otra carpeta extraída o aparta esa instalación.");
  EXPECT_EQ(Tree(target), (std::map<std::string, std::vector<uint8_t>>{{"keep.txt", Bytes("mine")}}));

  // While another preparation holds the support folder, a second one stays out of it.
  fs::remove_all(target);
  // A flock belongs to the open file description, so this separate open conflicts with the one in
  // prepare even within one process. That lets the test play the other run.
  const int held = ::open((support / ".prepare.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Looks like the remains that RemovesStagingFoldersOfAKilledRun expects to be deleted. Clean-up
  // therefore has to wait until the lock is held, or it would destroy the work of a live run.
  WriteFile(support / ".disc-RUNNING/file", Bytes("in progress"));
  EXPECT_EQ(Text([&] { DiscMedia::prepare(scratch / "disc.iso", support, {}); }),
            "Ya hay otra preparación del disco en curso.");
  EXPECT_TRUE(fs::exists(support / ".disc-RUNNING/file"));
  ::close(held);
}

TEST(DiscPreparation, RemovesStagingFoldersOfAKilledRun) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  AddEdition(writer);
  writer.Write(scratch / "disc.iso");
  const fs::path support = scratch / "support";
  // Nobody holds the lock here, so this folder counts as abandoned.
  WriteFile(support / ".disc-0A1B2C3D-0000-4000-8000-000000000000/data/half.bin", Bytes("half"));
  // Clean-up goes by name: other folders in the support folder stay.
  WriteFile(support / "notes/keep.txt", Bytes("keep"));

  DiscMedia::prepare(scratch / "disc.iso", support, {});
  EXPECT_TRUE(StagingFolders(support).empty());
  EXPECT_TRUE(fs::exists(support / "notes/keep.txt"));
  EXPECT_TRUE(fs::exists(support / "Disc 7A4E21C6/default.xex"));
}

TEST(DiscPreparation, ExtractionNeverFollowsALinkOutOfItsRoot) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  writer.AddFile("data/file.bin", Pattern(10, 1));
  writer.AddFile("link.bin", Pattern(10, 2));
  writer.Write(scratch / "disc.iso");
  const DiscMedia::ISO iso(scratch / "disc.iso");
  fs::create_directories(scratch / "outside");
  struct Case {
    const char* name;
    const char* link;
    std::string expected;
  };
  const Case cases[] = {
      {"folder link", "data", "(file system error)"},
      {"file link", "link.bin", "No se pudo crear link.bin."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = scratch / c.name;
    fs::create_directories(root);
    fs::create_symlink(scratch / "outside" / c.link, root / c.link);
    // The folder link gets a real target, so following it would succeed and leave a file outside.
    // The target of link.bin stays missing, since an ordinary creating open would make it through
    // the link.
    if (std::string(c.link) == "data") fs::create_directories(scratch / "outside/data");
    EXPECT_EQ(Text([&] { iso.extract(root, {}); }), c.expected);
    // The empty folder outside/data does not count, because Tree lists regular files only.
    EXPECT_TRUE(Tree(scratch / "outside").empty());
  }
}

// The index is open to its users: a path edited after the walk still cannot lead the extraction out
// of its root, and nothing is written before it is refused.
TEST(DiscPreparation, ExtractionRefusesAnIndexPathThatLeavesTheRoot) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  writer.AddFile("inner/file.bin", Pattern(10, 1));
  writer.AddFile("other.bin", Pattern(10, 2));
  writer.Write(scratch / "disc.iso");
  // A parent step, a parent step hidden behind a folder, a dot, an absolute path and an empty
  // component. The dot and the double slash would stay within the root, but are refused as well.
  for (const char* path : {"../escape.bin", "inner/../../escape.bin", "inner/./file.bin", "/escape.bin",
                           "inner//file.bin"}) {
    SCOPED_TRACE(path);
    DiscMedia::ISO iso(scratch / "disc.iso");
    // The last entry is changed and the one before it stays valid, so an extraction that checked
    // each path just before copying would already have written a file.
    iso.entries.back().path = path;
    EXPECT_EQ(Text([&] { iso.extract(scratch / "work/root", {}); }), "La ISO contiene una ruta inválida.");
    // From work/root, both paths with parent steps would end in work, so its absence covers them
    // too.
    EXPECT_FALSE(fs::exists(scratch / "work"));
    EXPECT_FALSE(fs::exists(scratch / "escape.bin"));
    fs::remove_all(scratch / "work");
  }
}

}  // namespace
