// The image reader: what the writer puts on a disc is indexed exactly, and images that are damaged
// or crafted are refused with the text that says what is wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include "launcher/disc_media.h"
#include "tests/launcher/disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using tarn::test::Pattern;
using tarn::test::RawDisc;
using tarn::test::RawEntry;
using tarn::test::ScratchFolder;

constexpr uint8_t kDir = disc_image::kDirectoryAttribute;
// The reader's messages are compared word for word, so a change of wording there has to be made
// here too. Several kinds of damage share one text, which means that a match shows the class of
// the refusal and not the exact check.
const std::string kNoPartition = "La ISO no contiene una partición de Xbox 360 compatible.";
const std::string kTruncated = "La imagen está truncada.";
const std::string kInvalidTable = "La tabla de archivos de la ISO es inválida.";
const std::string kInvalidPath = "La ISO contiene una ruta inválida.";
const std::string kDuplicates = "La ISO contiene rutas duplicadas o demasiados archivos.";

// The constructor does all the indexing, so building the object is enough to provoke a refusal.
// Only DiscMedia::Failure is turned into text; any other exception passes through and fails the
// calling test.
std::string FailureText(const std::filesystem::path& image) {
  try {
    DiscMedia::ISO iso(image);
  } catch (const DiscMedia::Failure& failure) {
    return failure.errorDescription();
  }
  return "(opened)";
}

// Keeps the order of the index, which the test of the walking order relies on.
std::vector<std::string> Paths(const DiscMedia::ISO& iso) {
  std::vector<std::string> paths;
  for (const DiscMedia::Entry& entry : iso.entries) paths.push_back(entry.path);
  return paths;
}

TEST(DiscImageReader, IndexesWhatTheWriterStoredAtEveryPartitionBase) {
  // The letter a is written as \x61 because a hex escape takes every hex digit that follows it,
  // and a plain a would be read as part of \x91.
  const std::string latinFolder = "\xC3\x91\x61ndú y café";  // stored as 12 Latin-1 bytes
  // The sizes cover an empty file, files within one sector and files that end partway through a
  // later one, such as 3 * 2048 + 5. DATA.BIN and data.bin may coexist because they are in
  // different folders, and 255 is the longest name that a one-byte length can describe.
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"readme.txt", Pattern(100, 1)},
      {"big.bin", Pattern(3 * 2048 + 5, 2)},
      {"Nested/empty.bin", {}},
      {"Nested/Deeper/Deepest/leaf.bin", Pattern(5000, 3)},
      {"a/DATA.BIN", Pattern(3000, 4)},
      {"b/data.bin", Pattern(2049, 5)},
      {std::string(255, 'L'), Pattern(10, 6)},
      {latinFolder + "/señal #1 $x.txt", Pattern(7, 7)},
  };
  const disc_image::Options layouts[] = {{0, false}, {0x0FD90000, true}, {0x02080000, false}, {0x18300000, true}};
  for (const disc_image::Options& layout : layouts) {
    SCOPED_TRACE(layout.base);
    ScratchFolder scratch;
    disc_image::Writer writer;
    for (const auto& [path, bytes] : files) writer.AddFile(path, bytes);
    // The empty folder is missing from the expected map: the index lists files only, so a folder
    // that produced an entry would make the comparison below fail.
    writer.AddDirectory("Vacío");
    const auto placements = writer.Write(scratch / "disc.iso", layout);

    const DiscMedia::ISO iso(scratch / "disc.iso");
    EXPECT_EQ(iso.base(), layout.base);
    std::map<std::string, std::vector<uint8_t>> indexed;
    for (const DiscMedia::Entry& entry : iso.entries) {
      // The offset of an empty file is not checked, as it has no data to point at.
      if (entry.size > 0) {
        EXPECT_GE(entry.offset, layout.base + disc_image::kDescriptorOffset) << entry.path;
      }
      indexed[entry.path] = iso.read(entry.offset, static_cast<size_t>(entry.size));
    }
    EXPECT_EQ(indexed, files);
    // Byte 13 of an entry holds the length of its name. The folder's name is 15 bytes in UTF-8 but
    // 12 in Latin-1, so 12 shows which form is on the disc.
    const std::vector<uint8_t> stored = iso.read(placements.at(latinFolder).entryOffset + 13, 1);
    EXPECT_EQ(stored[0], 12);
  }
}

TEST(DiscImageReader, MeetsEachEntryBeforeItsRightThenLeftSubtree) {
  ScratchFolder scratch;
  RawDisc disc;
  // Each of these entries takes 16 bytes, 14 of header plus the name, padded to a multiple of 4. R
  // at 0 therefore links left to L at 16 and right to Rt at 32. All three name the same sector,
  // which the reader accepts.
  const uint32_t length = disc.Table(33, {RawEntry("R", 40, 1, 0, 16, 32), RawEntry("L", 40, 1), RawEntry("Rt", 40, 1)});
  disc.Descriptor(33, length);
  disc.Save(scratch / "disc.iso");
  EXPECT_EQ(Paths(DiscMedia::ISO(scratch / "disc.iso")), (std::vector<std::string>{"R", "Rt", "L"}));
}

TEST(DiscImageReader, RootThatIsAnUnusedSlotIsAnEmptyIndex) {
  ScratchFolder scratch;
  RawDisc disc;
  // Both links are 0xFFFF, which marks the slot as unused. An empty name with ordinary links is
  // refused as an invalid path in the table of damaged images. Table runs first, as its result is
  // the root size that Descriptor stores.
  disc.Descriptor(33, disc.Table(33, {disc_image::EncodeEntry(0xFFFF, 0xFFFF, 0, 0, 0, {})}));
  disc.Save(scratch / "disc.iso");
  EXPECT_TRUE(DiscMedia::ISO(scratch / "disc.iso").entries.empty());
}

TEST(DiscImageReader, WalksFortySevenEnclosingFoldersButNotFortyEight) {
  for (const size_t depth : {size_t{47}, size_t{48}}) {
    SCOPED_TRACE(depth);
    ScratchFolder scratch;
    std::string path;
    for (size_t i = 0; i < depth; ++i) path += "d/";
    disc_image::Writer writer;
    writer.AddFile(path + "f", Pattern(4, 1));
    writer.Write(scratch / "disc.iso");
    if (depth == 47) {
      EXPECT_EQ(Paths(DiscMedia::ISO(scratch / "disc.iso")), std::vector<std::string>{path + "f"});
    } else {
      EXPECT_EQ(FailureText(scratch / "disc.iso"), kInvalidTable);
    }
  }
}

// 40 folders of 250-byte names above every file: about 10 KB a path, from an image of a few
// hundred kilobytes.
TEST(DiscImageReader, RefusesPathsThatTogetherWouldHoldTooMuchMemory) {
  // Each name with its slash is 251 bytes, so a path has about 10,040 bytes before the file name.
  // 100 files make about 1 MB of paths and 3500 about 35 MB, though the image stores each folder
  // name once. 40 folders stay under the depth limit, so that check cannot cause the refusal.
  std::string folders;
  for (int i = 0; i < 40; ++i) folders += std::string(249, 'a') + static_cast<char>('a' + i % 26) + "/";
  for (const size_t files : {size_t{100}, size_t{3500}}) {
    SCOPED_TRACE(files);
    ScratchFolder scratch;
    disc_image::Writer writer;
    for (size_t i = 0; i < files; ++i) writer.AddFile(folders + "f" + std::to_string(i), {});
    writer.Write(scratch / "disc.iso");
    if (files == 100) {
      EXPECT_EQ(DiscMedia::ISO(scratch / "disc.iso").entries.size(), files);
    } else {
      EXPECT_EQ(FailureText(scratch / "disc.iso"), kDuplicates);
    }
  }
}

TEST(DiscImageReader, FileEndingAtTheImageEndIsAcceptedOneByteFurtherIsTruncated) {
  ScratchFolder scratch;
  disc_image::Writer writer;
  writer.AddFile("first.bin", Pattern(10, 1));
  writer.AddFile("last.bin", Pattern(2048 + 3, 2));
  const auto placements = writer.Write(scratch / "disc.iso");
  const uint64_t end = placements.at("last.bin").dataOffset + placements.at("last.bin").size;
  // The writer adds no padding after the last file. The test depends on this, because cutting one
  // byte below must remove file data and not filler.
  ASSERT_EQ(std::filesystem::file_size(scratch / "disc.iso"), end);
  EXPECT_EQ(DiscMedia::ISO(scratch / "disc.iso").entries.size(), 2u);
  std::filesystem::resize_file(scratch / "disc.iso", end - 1);
  EXPECT_EQ(FailureText(scratch / "disc.iso"), kTruncated);
}

TEST(DiscImageReader, RefusesDamagedImages) {
  struct Case {
    const char* name;
    // Fills a fresh RawDisc with base 0. The links given to RawEntry are byte offsets in the
    // table, left before right, and 0 means no link.
    void (*build)(RawDisc&);
    std::string expected;
  };
  // File data lives at sector 40; the root table at sector 33 unless a case says otherwise.
  static const Case cases[] = {
      {"no descriptor anywhere", [](RawDisc&) {}, kNoPartition},
      {"image too short for a descriptor",
       [](RawDisc& d) {
         d.Descriptor(33, 16);
         // The cut has to follow the descriptor, since Put would grow the buffer again.
         d.bytes.resize(0x1001B);
       },
       kNoPartition},
      {"name ..", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("..", 40, 1)})); }, kInvalidPath},
      {"name .", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry(".", 40, 1)})); }, kInvalidPath},
      {"name with a slash", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a/b", 40, 1)})); }, kInvalidPath},
      {"name with a backslash", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a\\b", 40, 1)})); },
       kInvalidPath},
      {"name with a colon", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("c:x", 40, 1)})); }, kInvalidPath},
      {"name with a NUL", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry(std::string("a\0b", 3), 40, 1)})); },
       kInvalidPath},
      {"empty name", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("", 40, 1)})); }, kInvalidPath},
      {"name past the table's end",
       [](RawDisc& d) {
         d.Table(33, {RawEntry("twenty-letters-long!", 40, 1)});
         // The entry needs 14 + 20 bytes, but the descriptor declares a table of 16, so the name
         // runs past its end.
         d.Descriptor(33, 16);
       },
       kInvalidPath},
      {"names equal but for case",
       [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("DATA.BIN", 40, 1, 0, 24), RawEntry("data.bin", 41, 1)})); },
       kDuplicates},
      {"empty folder then a file of its name",
       [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("Stuff", 0, 0, kDir, 0, 20), RawEntry("STUFF", 40, 1)})); },
       kDuplicates},
      {"two folders sharing one table",
       [](RawDisc& d) {
         // Each folder would be valid alone; the second reference to sector 34 is what gets
         // refused.
         d.Descriptor(33, d.Table(33, {RawEntry("a", 34, 16, kDir, 0, 16), RawEntry("b", 34, 16, kDir)}));
         d.Table(34, {RawEntry("f", 40, 1)});
       },
       kInvalidTable},
      {"folder holding the root table", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a", 33, 16, kDir)})); },
       kInvalidTable},
      {"link back to an entry already met",
       [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a", 40, 1, 0, 0, 16), RawEntry("b", 40, 1, 0, 0, 16)})); },
       kInvalidTable},
      {"link past the table", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a", 40, 1, 0, 64)})); },
       kInvalidTable},
      {"root table of size 0",
       [](RawDisc& d) {
         d.Table(33, {RawEntry("a", 40, 1)});
         d.Descriptor(33, 0);
       },
       kInvalidTable},
      {"root table over 16 MiB",
       [](RawDisc& d) {
         d.Table(33, {RawEntry("a", 40, 1)});
         // One byte over the limit. The size also exceeds the image, yet the text is that of an
         // invalid table and not of truncation, so the limit is checked first.
         d.Descriptor(33, 0x1000001);
       },
       kInvalidTable},
      {"root table past the image's end", [](RawDisc& d) { d.Descriptor(5000, 16); }, kTruncated},
      {"tables overlapping into more bytes than the image holds",
       [](RawDisc& d) {
         // Each table fits by itself: the image has 0x10000 + 64 * 2048 = 196608 bytes, and the
         // table at sector 35 ends at 171680. Together they claim 200000, more than the image
         // holds.
         d.Descriptor(33, d.Table(33, {RawEntry("a", 34, 100000, kDir)}));
         d.Table(34, {RawEntry("b", 35, 100000, kDir)});
       },
       kInvalidTable},
      {"file longer than the image", [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a", 40, 0x100000)})); },
       kTruncated},
      {"file sector whose offset would wrap",
       [](RawDisc& d) { d.Descriptor(33, d.Table(33, {RawEntry("a", 0xFFFFFFFF, 0xFFFFFFFF)})); }, kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    RawDisc disc;
    c.build(disc);
    disc.Save(scratch / "disc.iso");
    EXPECT_EQ(FailureText(scratch / "disc.iso"), c.expected);
  }
}

// A pipe, a device or a folder under an image's name is refused at once with one text: a pipe
// would block the opening for as long as nobody writes to it.
TEST(DiscImageReader, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const std::string kNotAFile = "La ISO elegida no es un archivo.";
  ScratchFolder scratch;
  disc_image::Writer writer;
  writer.AddFile("a.bin", Pattern(10, 1));
  writer.Write(scratch / "real.iso");
  // The reader judges what a link points to: this one opens, while the link to a device is
  // refused.
  fs::create_symlink(scratch / "real.iso", scratch / "link.iso");
  fs::create_symlink("/dev/null", scratch / "device.iso");
  fs::create_directory(scratch / "folder.iso");
  const tarn::test::UnansweredPipe pipe(scratch / "pipe.iso");
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {{"pipe.iso", kNotAFile}, {"device.iso", kNotAFile}, {"folder.iso", kNotAFile}, {"link.iso", "(opened)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The async policy gives the opening its own thread; a deferred call would run only inside
    // get, and the wait below could not time it.
    std::future<std::string> text = std::async(std::launch::async, [&] { return FailureText(scratch / c.name); });
    const bool ended = text.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Release has to come before get, which would otherwise wait forever for a blocked reader.
    if (!ended) pipe.release();
    EXPECT_TRUE(ended) << "the opening blocked";
    EXPECT_EQ(text.get(), c.expected);
  }
}

TEST(DiscImageReader, ImageThatCannotBeOpenedIsTheFileSystemsError) {
  ScratchFolder scratch;
  // Checked without FailureText, which catches only DiscMedia::Failure. A type derived from
  // std::system_error passes too.
  EXPECT_THROW(DiscMedia::ISO(scratch / "missing.iso"), std::system_error);
}

}  // namespace
