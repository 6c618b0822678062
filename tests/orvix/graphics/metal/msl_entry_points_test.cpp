/*
 * Checks the scan that collects entry point names from MSL text, using a second implementation
 * built on std::regex as the judge. Hand-written cases run through both, so a wrong expectation
 * shows up as well as a wrong scan. Random texts then compare the two with no expected values at
 * all. A very long text goes to the scan alone, since the regex matcher could not cope with it.
 * The last test covers the joining of names into one string.
 */
#include "orvix/graphics/metal/msl_entry_points.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/orvix/graphics/metal/msl_fixtures.h"

namespace orvix::graphics::metal::test {
namespace {

using Names = std::vector<std::string>;

// The list is taken by value and passed on as it came, so a case can start from names found
// earlier; the scan adds to them and does not clear them.
Names FromSource(const std::string& text, xenos::ShaderType type, Names names = {}) {
  AddEntryPointCandidatesFromMslSource(text, type, &names);
  return names;
}

// The two expressions the scan stands for, searched with the standard library's matcher: the judge
// on texts small enough for its recursion.
Names ByRegex(const std::string& text, xenos::ShaderType type, Names names = {}) {
  if (text.empty()) return names;
  // The lazy prefix makes the name the first word followed by a parenthesis: "fragment vec<float,
  // 4> shade (float x)" gives shade. The prefix may not cross a line end, but the whitespace after
  // the stage word and before the parenthesis may.
  static const std::regex qualifier(R"((?:^|\n)\s*(vertex|fragment)\s+[^\n\(\{;]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()",
                                    std::regex::ECMAScript);
  // The parameter list ends at the first closing parenthesis, so "a(f(x)) [[fragment]]" gives no
  // name: after "f(x)" comes another parenthesis and not the attribute. Here the name is group 1
  // and the stage group 2, the reverse of the expression above.
  static const std::regex attribute(
      R"((?:^|\n)\s*[^\n\(\{;]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\([^;\{\)]*\)\s*\[\[\s*(vertex|fragment)\s*\]\])",
      std::regex::ECMAScript);
  const std::string wanted = type == xenos::ShaderType::kPixel ? "fragment" : "vertex";
  // Keeps the order of first appearance and drops repeats, including repeats of names the caller
  // passed in.
  const auto add = [&](const std::string& stage, const std::string& name) {
    if (stage != wanted) return;
    for (const std::string& n : names) {
      if (n == name) return;
    }
    names.push_back(name);
  };
  // This whole pass runs before the attribute pass, so names are ordered by form first and by
  // position second. An attribute function on the first line still comes after a qualified one on
  // the second.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), qualifier); it != std::sregex_iterator(); ++it) {
    add((*it)[1], (*it)[2]);
  }
  for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it) {
    add((*it)[2], (*it)[1]);
  }
  return names;
}

TEST(MslEntryPointsTest, DeclarationsOfTheStageAreFound) {
  constexpr auto kPixel = xenos::ShaderType::kPixel;
  constexpr auto kVertex = xenos::ShaderType::kVertex;
  // The cases pin the edges of both forms. In "fragment a b(" the word a has no parenthesis after
  // it, so b is the name. In "9abc(" there is no word boundary between 9 and a, so abc does not
  // count.
  struct Case {
    const char* name;
    std::string text;
    xenos::ShaderType type;
    Names expected;
  } cases[] = {
      {"translated pixel shader", kTexturedFragment, kPixel, {"main0"}},
      {"translated pixel shader, vertex wanted", kTexturedFragment, kVertex, {}},
      {"translated vertex shader", kPlainVertex, kVertex, {"main0"}},
      {"qualifier at the very start", "fragment float4 first(uint x)", kPixel, {"first"}},
      {"the first word that a parenthesis follows", "fragment vec<float, 4> shade (float x) {}", kPixel, {"shade"}},
      {"the parenthesis may follow on a later line", "\nfragment float4 later\n\n  (uint x)", kPixel, {"later"}},
      {"blank lines before the qualifier", "\n\n   \n\tvertex float4 v(uint i)", kVertex, {"v"}},
      {"qualifier and name on different lines", "\nvertex\nfloat4 split(uint i)", kVertex, {"split"}},
      {"not at a line start", "int x; fragment float4 f(uint i)", kPixel, {}},
      {"qualifier inside a word", "\nfragmentish float4 f(uint i)\nvertexMain float4 g(uint i)", kPixel, {}},
      {"prefix ends at a brace", "\nfragment { float4 f(uint i)", kPixel, {}},
      {"prefix ends at a semicolon", "\nfragment float4; f(uint i)", kPixel, {}},
      {"a word starting with a digit is no name", "\nfragment 9abc(", kPixel, {}},
      {"each name once, in order", "\nfragment a b(\nfragment c(\nfragment b(", kPixel, {"b", "c"}},
      {"two qualifiers on one line: the first wins", "\nfragment f(x) vertex g(y)", kVertex, {}},
      {"attribute form", "\nfloat4 attr(uint i) [[fragment]]\n", kPixel, {"attr"}},
      {"attribute form with spaces", "\n  float4 attr ( uint i )  [[ vertex ]]", kVertex, {"attr"}},
      {"attribute form needs the attribute after the parameters", "\nfloat4 attr(uint i) [[kernel]]", kPixel, {}},
      {"attribute form stops at the first closing parenthesis", "\nfloat4 a(f(x)) [[fragment]]", kPixel, {}},
      {"qualifier form before attribute form",
       "\nfloat4 attr(uint i) [[fragment]]\nfragment float4 q(uint i)",
       kPixel,
       {"q", "attr"}},
      {"names already listed are kept once", "\nfragment float4 main0(uint i)", kPixel, {"main0"}},
      {"empty text", "", kPixel, {}},
  };
  for (const Case& c : cases) {
    // The list to start from is picked by the case's name, so the two strings must change
    // together. From an empty list that case would still pass, but it would no longer test
    // duplicates.
    const Names given = c.name == std::string("names already listed are kept once") ? Names{"main0"} : Names{};
    EXPECT_EQ(FromSource(c.text, c.type, given), c.expected) << c.name;
    EXPECT_EQ(ByRegex(c.text, c.type, given), c.expected) << c.name << " (the expressions)";
  }
}

// Random texts over the pieces the expressions care about must give what the expressions give.
TEST(MslEntryPointsTest, ScanAgreesWithTheExpressionsOnRandomTexts) {
  const std::vector<std::string> pieces = {"vertex", "fragment", " ",  "  ", "\n",         "\t",    "(",   ")",   "{",
                                           ";",      "[[",       "]]", "[",  "]",          "main0", "f",   "_g1", "9x",
                                           "float4", "<",        ">",  ",",  "vertexMain", "\r",    "\n\n"};
  // The seed is fixed and the standard defines the generator's output, so a failing text comes up
  // again on each run.
  std::mt19937 random(26);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    // Between 0 and 23 pieces: the empty text is included, and the regex recursion stays shallow.
    const int length = int(random() % 24);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    for (xenos::ShaderType type : {xenos::ShaderType::kPixel, xenos::ShaderType::kVertex}) {
      ASSERT_EQ(FromSource(text, type), ByRegex(text, type)) << "text: \"" << text << "\"";
    }
  }
}

TEST(MslEntryPointsTest, LongTextsThatDefeatBacktrackingAreScanned) {
  // Lines whose parameter lists never close, runs of blank lines and unfinished qualifiers: each makes
  // a backtracking matcher walk the rest of the text again from every line.
  std::string text;
  // A parameter list may cross lines, so for the attribute form each of these 20000 lines stays
  // open up to the first closing parenthesis, far below in "found(uint x)".
  for (int i = 0; i < 20000; ++i) text += "float4 f" + std::to_string(i) + "(uint x,\n";
  text += std::string(20000, '\n');
  for (int i = 0; i < 20000; ++i) text += "fragment float4 g\n\n";
  text += "fragment float4 found(uint x) {}\nfloat4 attr(uint x) [[fragment]]\n";
  EXPECT_EQ(FromSource(text, xenos::ShaderType::kPixel), (Names{"found", "attr"}));
}

// An empty entry keeps its place between two separators, so the number of names can still be read
// from the result.
TEST(MslEntryPointsTest, JoinStringListSeparatesWithCommas) {
  EXPECT_EQ(JoinStringList({}), "");
  EXPECT_EQ(JoinStringList({"a"}), "a");
  EXPECT_EQ(JoinStringList({"a", "", "c"}), "a, , c");
}

}  // namespace
}  // namespace orvix::graphics::metal::test
