// The launcher's small parts: the system release and the ordering of version texts, the disc
// chooser's listing, and the command-line modes of the program.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "launcher/file_chooser.h"
#include "launcher/file_support.h"
#include "launcher/pictures.h"
#include "launcher/system_release.h"
#include "tests/launcher/build_paths.h"
#include "tests/launcher/disc_fixture.h"
#include "tests/launcher/update_fixture.h"
#include "tests/ui/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using tarn::test::Bytes;
using tarn::test::ScratchFolder;
using tarn::test::WriteFile;

// Numbers compare by value, so 14.9 comes before 14.10, and leading zeros do not matter: 012.1 and
// 12.1 are equal, hence false in both directions. When one text continues the other, the shorter
// comes first: 12 before 12.0.0, 12.0.0 before 12.0.0-beta, and the empty text before 1.
TEST(SystemRelease, VersionTextsOrderByTheirNumbers) {
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"14.9", "14.10", true}, {"14.10", "14.9", false}, {"12.0.0", "12", false}, {"12", "12.0.0", true},
      {"12.0.0", "12.0.0", false}, {"11.7.10", "12", true}, {"12.0.0", "13", true}, {"012.1", "12.1", false},
      {"12.1", "012.1", false}, {"12.0.0", "12.0.0-beta", true}, {"", "1", true}, {"1", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tarn::launcher::versionOrdersBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

// Values may stand in double quotes, single quotes or none. Missing numbers become 0 (12 gives
// 12.0.0), leading zeros go (24.04 gives 24.4.0) and a fourth number is dropped. Without NAME the
// result is Linux, without VERSION_ID it is 0.0.0.
TEST(SystemRelease, TheVersionHasThreeNumbers) {
  const struct {
    const char* file;
    const char* name;
    const char* version;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux", "12.0.0"},
      {"NAME=Ubuntu\nVERSION_ID=24.04\n", "Ubuntu", "24.4.0"},
      {"NAME='Fedora Linux'\nVERSION_ID=40.1.2.3\n", "Fedora Linux", "40.1.2"},
      {"NAME=Arch Linux\n", "Arch Linux", "0.0.0"},
      {"VERSION_ID=\"00.0\"\n", "Linux", "0.0.0"},
      {"", "Linux", "0.0.0"},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    WriteFile(scratch / "os-release", Bytes(c.file));
    const tarn::launcher::SystemRelease release = tarn::launcher::systemRelease(scratch / "os-release");
    EXPECT_EQ(release.name, c.name);
    EXPECT_EQ(release.version, c.version) << c.file;
  }
}

TEST(FileChooser, ListsFoldersThenImagesAndEntersFolders) {
  ScratchFolder scratch;
  // Only b.iso and A.ISO qualify: the extension counts in either case, it has to be the last one,
  // and names with a leading dot are hidden.
  for (const char* file : {"b.iso", "A.ISO", "notes.txt", ".hidden.iso", "disc.iso.part"}) {
    WriteFile(scratch / file, Bytes("x"));
  }
  fs::create_directories(scratch / "zeta/inner");
  fs::create_directories(scratch / "alpha");
  fs::create_directories(scratch / ".config");
  // Only regular files (through a link too) under an image's name: a pipe would block its reader.
  const tarn::test::UnansweredPipe pipe(scratch / "pipe.iso");
  // Both links end in .iso, but what counts is the target: the device is left out, while c.iso
  // leads to a regular file and is listed.
  fs::create_symlink("/dev/zero", scratch / "device.iso");
  fs::create_symlink(scratch / "b.iso", scratch / "c.iso");
  tarn::launcher::FileChooser chooser(scratch.path());
  std::vector<std::string> shown;
  for (const tarn::launcher::ChooserEntry& entry : chooser.entries()) shown.push_back(entry.name + (entry.folder ? "/" : ""));
  // The indices used below refer to this order: 1 is zeta and 3 is b.iso.
  EXPECT_EQ(shown, (std::vector<std::string>{"alpha/", "zeta/", "A.ISO", "b.iso", "c.iso"}));
  EXPECT_EQ(chooser.choice(), scratch.path());  // nothing selected: the folder shown
  chooser.select(3);
  EXPECT_EQ(chooser.choice(), scratch / "b.iso");
  EXPECT_EQ(chooser.activate(3), scratch / "b.iso");
  // Activating an image returns its path; activating a folder enters it and returns nothing.
  EXPECT_EQ(chooser.activate(1), std::nullopt);
  EXPECT_EQ(chooser.folder(), scratch / "zeta");
  ASSERT_EQ(chooser.entries().size(), 1u);
  // Index 3 was selected in the previous folder and means nothing in a list of one entry, so
  // entering a folder clears the selection.
  EXPECT_FALSE(chooser.selected());
  chooser.up();
  EXPECT_EQ(chooser.folder(), scratch.path());
}

TEST(LauncherProgram, CommandLineModesPrintTheirResult) {
  ScratchFolder scratch;
  disc_image::Writer edition;
  tarn::test::AddEdition(edition);
  edition.Write(scratch / "disc.iso");
  WriteFile(scratch / "other.iso", Bytes("no disc"));
  const tarn::test::UnansweredPipe pipe(scratch / "pipe.iso");
  // A game folder whose start-up executable is far larger than any: read whole, it would take
  // minutes.
  const fs::path huge = scratch / "huge";
  fs::copy(tarn::test::SampleDisc(), huge, fs::copy_options::recursive);
  tarn::test::SparseFile(huge / "default.xex", uint64_t{64} << 30);
  const fs::path data = scratch / "data";
  // Where the program puts the copy when XDG_DATA_HOME names the data folder. The successful
  // preparations print this path.
  const std::string prepared = (data / "TARN Recomp/Metal RC1/Disc 7A4E21C6").string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  // The order matters, because the cases share one data folder: the first --prepare-disc creates
  // the copy, the second finds it, and the --verify-disc after them checks it.
  const Case cases[] = {
      {{"--verify-disc", tarn::test::SampleDisc().string()}, 0, "Carpeta compatible: 7A4E21C6\n"},
      {{"--verify-disc", (scratch / "disc.iso").string()}, 0, "ISO compatible: 7A4E21C6 (8 archivos)\n"},
      {{"--verify-disc", (scratch / "other.iso").string()}, 1,
       "La ISO no contiene una partición de Xbox 360 compatible.\n"},
      {{"--prepare-disc", (scratch / "disc.iso").string()}, 0, prepared + "\n"},
      {{"--prepare-disc", (scratch / "disc.iso").string()}, 0, prepared + "\n"},  // the earlier copy
      {{"--verify-disc", prepared}, 0, "Carpeta compatible: 7A4E21C6\n"},
      {{"--verify-disc", pipe.path().string()}, 1, "La ISO elegida no es un archivo.\n"},
      {{"--prepare-disc", pipe.path().string()}, 1, "La ISO elegida no es un archivo.\n"},
      {{"--verify-disc", huge.string()}, 1, "Edición incompatible: default.xex.\n"},
      {{"--prepare-disc", huge.string()}, 1, "Edición incompatible: default.xex.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const auto result = orvix::test::RunProgram(TARN_LAUNCHER_PROGRAM, c.arguments, {"XDG_DATA_HOME=" + data.string()});
    // Reading the pipe or the whole 64 GiB executable would show up here as a timeout rather than
    // as a different message.
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
  }
}

// The file helpers the disc and the update code share.
TEST(LauncherFiles, DescriptorsCloseWithTheirOwnerAndErrorsKeepTheirNumber) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    tarn::launcher::FileDescriptor owner(fd);
    tarn::launcher::FileDescriptor moved(std::move(owner));
    // The source of a move gives up the number. If it kept it, both destructors would close the
    // same descriptor.
    EXPECT_EQ(owner.get(), -1);
    EXPECT_EQ(moved.get(), fd);
    // Shows that the descriptor is still open after the move and has kept its close-on-exec flag.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
  }
  // fcntl returns -1 for a closed descriptor. Nothing may be opened between the end of the block
  // and this line, or the number could be in use again.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed with its owner";

  // ThrowErrno takes the error number from errno, so it is set directly before the call.
  errno = ENOENT;
  try {
    tarn::launcher::ThrowErrno("cannot open", "/no/such/file");
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), "/no/such/file");
  }

  const std::vector<uint8_t> bytes = {0x00, 0x0F, 0xA5, 0xFF};
  // Two lower-case digits a byte with leading zeros kept: 0x00 gives 00 and 0x0F gives 0f.
  EXPECT_EQ(tarn::launcher::HexText(bytes), "000fa5ff");
  EXPECT_EQ(tarn::launcher::HexText({}), "");
}

TEST(Pictures, PngAndWebPDecodeAndAnythingElseIsNoPicture) {
  ScratchFolder scratch;
  std::vector<uint8_t> pixels;
  // Six RGBA pixels for a picture of 3 by 2. Red and green change from pixel to pixel, up to 200
  // and 250 in the last one, so swapped rows or channels would be noticed.
  for (uint8_t i = 0; i < 6; ++i) pixels.insert(pixels.end(), {uint8_t(40 * i), uint8_t(255 - i), 7, 255});
  tarn::test::WritePng(scratch / "title.png", 3, 2, pixels);
  tarn::test::WriteWebP(scratch / "background.webp", 3, 2, pixels);
  // A valid PNG with few pixels, refused for its width of 9000 alone.
  tarn::test::WritePng(scratch / "wide.png", 9000, 1, tarn::test::SolidPixels(9000, 1, {1, 2, 3, 255}));
  const std::vector<uint8_t> png = tarn::test::ReadFile(scratch / "title.png");
  WriteFile(scratch / "truncated.png", std::span(png).first(png.size() / 2));
  WriteFile(scratch / "empty.png", {});
  // The bytes still are a valid PNG, so the refusal comes from the file name's extension.
  fs::copy_file(scratch / "title.png", scratch / "title.jpg");
  const struct {
    const char* file;
    bool decodes;
  } cases[] = {
      {"title.png", true},      {"background.webp", true}, {"wide.png", false}, {"truncated.png", false},
      {"empty.png", false},     {"title.jpg", false},      {"missing.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<tarn::launcher::Picture> picture = tarn::launcher::loadPicture(scratch / c.file);
    ASSERT_EQ(picture.has_value(), c.decodes);
    if (!picture) continue;
    EXPECT_EQ(picture->width, 3u);
    EXPECT_EQ(picture->height, 2u);
    // An exact comparison, so the WebP file has to be stored without loss as well.
    EXPECT_EQ(picture->pixels, pixels);
  }
}

}  // namespace
