// The preparation tool: standard output carries only the prepared folder's path, so that scripts can
// take it; progress and errors go to standard error.
#include <gtest/gtest.h>

#include <string>

#include "tests/launcher/build_paths.h"
#include "tests/launcher/disc_fixture.h"
#include "tests/ui/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using tarn::test::AddEdition;
using tarn::test::Bytes;
using tarn::test::ReadFile;
using tarn::test::ScratchFolder;

// Runs the built tool once on an accepted image and once on a refused one, with a fresh scratch
// folder each time so that no prepared folder is left over.
TEST(PrepareDiscImageTool, PrintsOnlyThePathAndReportsOnStandardError) {
  struct Case {
    const char* name;
    bool edition;
    int status;
    std::string standardError;  // a part of it
  };
  const Case cases[] = {
      {"the edition", true, 0, "extracting: 100 %"},
      {"another disc", false, 1, "Usa la edición USA/Europa compatible de TARN (7A4E21C6). No coincide default.xex."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    disc_image::Writer writer;
    if (c.edition) {
      AddEdition(writer);
    } else {
      // The file has the expected name but other content, so the refusal has to come from
      // comparing the content.
      writer.AddFile("default.xex", Bytes("other"));
    }
    writer.Write(scratch / "disc.iso");
    const fs::path support = scratch / "support";
    // The shell is there for its redirection: $0 is the tool, $1 the support folder, $2 the image,
    // and $3 the file that takes standard error. With the errors sent there, result.output can be
    // compared exactly.
    const auto result = orvix::test::RunProgram(
        "/bin/sh", {"-c", "\"$0\" --support \"$1\" \"$2\" 2>\"$3\"", TARN_PREPARE_DISC_IMAGE, support.string(),
                    (scratch / "disc.iso").string(), (scratch / "stderr.txt").string()});
    EXPECT_EQ(result.status, c.status);
    // On failure standard output must be empty, so a script never takes an error text for a path.
    EXPECT_EQ(result.output, c.status == 0 ? (support / "Disc 7A4E21C6").string() + "\n" : "");
    const std::vector<uint8_t> errors = ReadFile(scratch / "stderr.txt");
    EXPECT_NE(std::string(errors.begin(), errors.end()).find(c.standardError), std::string::npos);
  }
}

}  // namespace
