/*
 * Drives the settings registry from registration to read-out: flags register under a name, values
 * reach them from the command line, the environment and TOML files, and callbacks report changes.
 * The registry is shared by the whole process, so the tests use cvt_ names of their own and let
 * flags unregister at the end of their scope. A value for a name not yet registered is held until
 * a setting claims it or ReportUnknownSettings drops it, which is why several tests send values
 * first and create the flag later. Refusals are checked through captured log lines as well as
 * through the unchanged value.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvix/base/file_io.h"
#include "orvix/cvar.h"
#include "tests/support/log_capture.h"

namespace orvix::cvar {
namespace {

// A uniquely named folder that is deleted with all its contents at the end of the scope, so paths
// handed out by Write are good only while the object lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-cvar-XXXXXX").string();
    // mkdtemp replaces the six X in place and returns the same buffer, so the pattern must be
    // writable; the assignment copies it before the local string ends.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Writing a name again replaces the old content.
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs Init as main would, with a program name in front that does not come back among the
// positional arguments. The argv pointers refer to the strings of the by-value parameter, which
// live until Init has returned.
std::vector<std::string> RunInit(std::vector<std::string> arguments) {
  std::vector<const char*> argv = {"program"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return Init(static_cast<int>(argv.size()), argv.data());
}

// Searches the lines captured so far for a part of a line, so a test can leave out the prefix of a
// message.
bool AnyLineHas(const test::LogCapture& capture, std::string_view needle) {
  for (const std::string& line : capture.lines()) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// A bare entry over a string, for tests of the registrar itself.
FlagEntry TextEntry(const std::string& name, std::shared_ptr<std::string> storage) {
  // The three closures share ownership of the storage, so a test can watch the value from outside
  // and the entry can be copied or outlive the caller's pointer. This parse accepts any text; what
  // gets refused in the tests below is refused by the registry or its constraints.
  FlagEntry entry;
  entry.name = name;
  entry.type = FlagType::kString;
  entry.parse = [storage](std::string_view text) {
    storage->assign(text);
    return true;
  };
  entry.print = [storage] { return *storage; };
  entry.set_default = [storage] { storage->clear(); };
  return entry;
}

TEST(CvarText, BooleansAreTrueOnlyForOneYesTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},      {"yes", true},   {"true", true},  {"TRUE", false}, {"Yes", false}, {"on", false},
      {"0", false},     {"no", false},   {"false", false}, {"", false},    {" true", false}, {"true ", false},
      {"2", false},     {"yes!", false},
  };
  // The match is exact: case and surrounding blanks count. The result alone does not tell a plain
  // "no" from an unknown word.
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseBool(text), expected) << '"' << text << '"';
}

TEST(CvarText, ParseDoubleNeedsTheWholeText) {
  struct Case {
    std::string_view text;
    bool accepted;
    double value;
  };
  // Blanks are allowed before the number but not after it. The last case is two characters long
  // with a zero byte at the end: a check that stops at the zero byte would take it for a plain
  // "1".
  const Case cases[] = {
      {"24", true, 24.0},        {" 1.5", true, 1.5},         {"\t-2e3", true, -2000.0},
      {"0x10", true, 16.0},      {"", false, 0},              {"   ", false, 0},
      {"1.5 ", false, 0},        {"abc", false, 0},           {"1.5x", false, 0},
      {"-", false, 0},           {std::string_view("1\0", 2), false, 0},
  };
  for (const Case& c : cases) {
    // A starting value that no case produces shows whether a refused text touched the output.
    double value = -99;
    EXPECT_EQ(ParseDouble(c.text, &value), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, c.accepted ? c.value : -99) << '"' << c.text << "\": a rejected text stores nothing";
  }
}

TEST(CvarText, Integers) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // The limits are tried from both sides: INT64_MAX and INT64_MIN are accepted, and one more than
  // INT64_MAX is refused instead of being clamped or wrapped.
  const Case cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+5", 5},
      {" 42", 42},
      {"0x1F", 31},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12 ", std::nullopt},
      {"1.0", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    const bool ok = ParseInt64(c.text, &value);
    EXPECT_EQ(ok ? std::optional<int64_t>(value) : std::nullopt, c.value) << c.text;
  }
  uint64_t unsigned_value = 0;
  // The C library's strtoull accepts "-1" and wraps it to UINT64_MAX, so the sign has to be
  // refused separately.
  EXPECT_FALSE(ParseUint64("-1", &unsigned_value));
  EXPECT_TRUE(ParseUint64("18446744073709551615", &unsigned_value));
  EXPECT_EQ(unsigned_value, UINT64_MAX);
}

TEST(CvarFlag, TypedStorageReadsAndPrints) {
  Flag<int32_t> number("cvt_typed_int", 7, "Test", "an int");
  Flag<double> scale("cvt_typed_double", 24.0, "Test", "a double");
  Flag<std::string> text("cvt_typed_text", "abc", "Test", "a text");
  Flag<bool> flag("cvt_typed_bool", false, "Test", "a bool");

  EXPECT_EQ(GetFlagByName("cvt_typed_int"), "7");
  // Doubles print with six decimals, and the default text is made the same way.
  EXPECT_EQ(GetFlagByName("cvt_typed_double"), "24.000000");
  EXPECT_EQ(GetFlagByName("cvt_typed_text"), "abc");
  EXPECT_EQ(GetFlagByName("cvt_typed_bool"), "false");
  EXPECT_EQ(GetFlagInfo("cvt_typed_double")->default_text, "24.000000");

  EXPECT_TRUE(SetFlagByName("cvt_typed_int", "-12"));
  EXPECT_EQ(*number, -12);
  // One more than INT32_MAX fits the 64-bit parser, so the narrowing needs its own check; a plain
  // cast would typically store -2147483648.
  EXPECT_FALSE(SetFlagByName("cvt_typed_int", "2147483648"));  // out of int32
  EXPECT_FALSE(SetFlagByName("cvt_typed_int", "twelve"));
  EXPECT_EQ(*number, -12);

  // The typed set does not pass through text, which would cut this value to 0.123457.
  EXPECT_TRUE(scale.set(0.1234567891));
  EXPECT_EQ(*scale, 0.1234567891);  // set keeps every digit, even though it prints six
  EXPECT_TRUE(flag.set(true));
  EXPECT_EQ(GetFlagByName("cvt_typed_bool"), "true");
  EXPECT_TRUE(text.set("xyz"));
  EXPECT_EQ(*text, "xyz");

  const std::pair<const char*, FlagType> types[] = {{"cvt_typed_int", FlagType::kInt32},
                                                    {"cvt_typed_double", FlagType::kDouble},
                                                    {"cvt_typed_text", FlagType::kString},
                                                    {"cvt_typed_bool", FlagType::kBool}};
  for (const auto& [name, type] : types) EXPECT_EQ(GetFlagInfo(name)->type, type) << name;
  // The numbers themselves are pinned, so reordering the enumerators or inserting one before them
  // fails here.
  EXPECT_EQ(static_cast<int>(FlagType::kBool), 0);
  EXPECT_EQ(static_cast<int>(FlagType::kInt32), 1);
  EXPECT_EQ(static_cast<int>(FlagType::kDouble), 5);
  EXPECT_EQ(static_cast<int>(FlagType::kString), 6);
}

TEST(CvarFlag, QueryAndDefaultTracking) {
  Flag<std::string> mode("cvt_query_mode", "none", "Test", "");
  EXPECT_FALSE(HasNonDefaultValue("cvt_query_mode"));
  // Query reads the setting's text as the requested type. Any text has a boolean reading, so
  // "none" gives false, while a text that is no integer gives no value further down.
  EXPECT_EQ(Query<bool>("cvt_query_mode"), false);
  // Set explicitly to the default text: still counts as set by the user.
  EXPECT_TRUE(SetFlagByName("cvt_query_mode", "none"));
  // The mark follows the act of setting, not a comparison with the default.
  EXPECT_TRUE(HasNonDefaultValue("cvt_query_mode"));
  EXPECT_TRUE(SetFlagByName("cvt_query_mode", "yes"));
  EXPECT_EQ(Query<bool>("cvt_query_mode"), true);
  EXPECT_EQ(Query<std::string>("cvt_query_mode"), "yes");
  EXPECT_EQ(Query<int64_t>("cvt_query_mode"), std::nullopt);
  EXPECT_EQ(Query<bool>("cvt_no_such_setting"), std::nullopt);
  EXPECT_EQ(GetFlagByName("cvt_no_such_setting"), std::nullopt);
  EXPECT_FALSE(SetFlagByName("cvt_no_such_setting", "1"));
}

TEST(CvarRegistrar, KeepsTheNameOnlyWhenAccepted) {
  auto first_value = std::make_shared<std::string>("first");
  auto second_value = std::make_shared<std::string>("second");
  {
    // The scopes matter: the refused registrar ends first, while this one still holds the name,
    // and the name becomes free only when this one ends.
    FlagRegistrar first(TextEntry("cvt_reg_dup", first_value));
    EXPECT_TRUE(first.registered());
    EXPECT_EQ(GetFlagInfo("cvt_reg_dup")->lifecycle, kLifecycleRestart);  // the registry's default
    {
      test::LogCapture capture;
      FlagRegistrar second(TextEntry("cvt_reg_dup", second_value));
      EXPECT_FALSE(second.registered());
      EXPECT_TRUE(AnyLineHas(capture, "cvt_reg_dup is registered twice"));
    }
    // The refused registrar's end removed nothing.
    EXPECT_EQ(GetFlagByName("cvt_reg_dup"), "first");
  }
  EXPECT_EQ(GetFlagByName("cvt_reg_dup"), std::nullopt);

  FlagEntry nameless = TextEntry("", first_value);
  // An entry without a name, or without a parse function, is refused before it can be looked up.
  EXPECT_FALSE(RegisterFlag(nameless));
  FlagEntry no_parse = TextEntry("cvt_reg_no_parse", first_value);
  no_parse.parse = nullptr;
  EXPECT_FALSE(RegisterFlag(no_parse));
}

TEST(CvarRegistrar, ChainedModifiersMoveTheName) {
  auto value = std::make_shared<std::string>("1000");
  {
    FlagEntry entry = TextEntry("cvt_reg_chain", value);
    entry.type = FlagType::kInt32;
    // Every step hands the name on to the next registrar, so the temporaries' destructors must not
    // unregister it. The empty list restricts nothing: 100000 is still accepted below.
    FlagRegistrar registrar =
        FlagRegistrar(entry).apply_(lifecycle(kLifecycleLive)).apply_(range(1.0, 100000.0)).apply_(allowed({}));
    ASSERT_TRUE(registrar.registered());
    const std::optional<FlagInfo> info = GetFlagInfo("cvt_reg_chain");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->lifecycle, kLifecycleLive);
    EXPECT_EQ(info->range, std::make_pair(1.0, 100000.0));
    // The temporaries of the chain were destroyed above; the setting is still there.
    EXPECT_TRUE(SetFlagByName("cvt_reg_chain", "100000"));

    // A moved-from registrar no longer owns the name. Both objects end with this scope, but only
    // the new one removes the setting.
    FlagRegistrar moved(std::move(registrar));
    EXPECT_FALSE(registrar.registered());
    EXPECT_TRUE(moved.registered());
  }
  EXPECT_EQ(GetFlagInfo("cvt_reg_chain"), std::nullopt);
}

TEST(CvarConstraints, AllowedValuesAndRanges) {
  Flag<std::string> effect("cvt_con_effect", "none", "Test", "", kLifecycleTitleRestart,
                           {allowed({"none", "fxaa", "fxaa_extreme"})});
  Flag<int32_t> count("cvt_con_count", 1000, "Test", "", kLifecycleRestart, {range(1.0, 100000.0)});
  test::LogCapture capture;

  EXPECT_TRUE(SetFlagByName("cvt_con_effect", "fxaa"));
  EXPECT_TRUE(SetFlagByName("cvt_con_effect", "FXAA_Extreme"));  // case is not checked
  EXPECT_FALSE(SetFlagByName("cvt_con_effect", "sharpen"));
  // The text is stored as typed and not in the spelling of the list, so code that compares this
  // value must ignore case too.
  EXPECT_EQ(*effect, "FXAA_Extreme");
  EXPECT_TRUE(AnyLineHas(capture, "'sharpen' is not one of: none, fxaa, fxaa_extreme"));

  // Both ends belong to the range. The cases run in order on one setting, and the last accepted
  // one leaves 500.
  const std::pair<const char*, bool> cases[] = {{"1", true},     {"100000", true}, {"0", false},
                                                {"100001", false}, {"-5", false},  {"500", true}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(SetFlagByName("cvt_con_count", text), ok) << text;
  EXPECT_EQ(*count, 500);
  EXPECT_TRUE(AnyLineHas(capture, "cvt_con_count: 0 is outside 1 to 100000; value unchanged"));
  EXPECT_EQ(GetFlagInfo("cvt_con_effect")->allowed, (std::vector<std::string>{"none", "fxaa", "fxaa_extreme"}));
}

TEST(CvarCommandLine, FormsOfArguments) {
  Flag<std::string> path("cvt_cl_path", "", "Test", "");
  Flag<bool> full("cvt_cl_full", false, "Test", "");
  Flag<bool> vsync("cvt_cl_vsync", true, "Test", "");
  Flag<int32_t> width("cvt_cl_width", 0, "Test", "");

  // A text setting takes the next argument as its value, a boolean does not, and --no- switches a
  // boolean off.
  const std::vector<std::string> positional = RunInit({"--cvt_cl_path", "a b.log", "first", "--cvt_cl_full",
                                                       "--no-cvt_cl_vsync", "-x", "--cvt_cl_width=1280", "--",
                                                       "last"});
  EXPECT_EQ(*path, "a b.log");
  EXPECT_TRUE(*full);
  EXPECT_FALSE(*vsync);
  EXPECT_EQ(*width, 1280);
  // The single-dash argument and the bare double dash are returned in their place along with the
  // ordinary words.
  EXPECT_EQ(positional, (std::vector<std::string>{"first", "-x", "--", "last"}));

  // A boolean never takes the next argument; "--name=" gives a text setting the empty text.
  EXPECT_EQ(RunInit({"--cvt_cl_full", "false", "--cvt_cl_path="}), std::vector<std::string>{"false"});
  // The word "false" came back as a positional argument, so the flag is still on.
  EXPECT_TRUE(*full);
  EXPECT_EQ(*path, "");
  EXPECT_TRUE(RunInit({"--cvt_cl_full=no"}).empty());
  EXPECT_FALSE(*full);
  EXPECT_TRUE(RunInit({"--cvt_cl_vsync=1"}).empty());
  EXPECT_TRUE(*vsync);
  // The value may look like a setting itself.
  RunInit({"--cvt_cl_path", "--cvt_cl_full"});
  EXPECT_EQ(*path, "--cvt_cl_full");

  test::LogCapture capture;
  // Three malformed uses: negating a number, giving a negated name a value, and a number setting
  // at the very end with nothing after it. None of them stops Init, and the width keeps its 1280.
  RunInit({"--no-cvt_cl_width", "--no-cvt_cl_full=1", "--cvt_cl_width"});
  EXPECT_EQ(*width, 1280);
  EXPECT_TRUE(AnyLineHas(capture, "--no-cvt_cl_width: cvt_cl_width is not a boolean setting"));
  EXPECT_TRUE(AnyLineHas(capture, "--cvt_cl_width needs a value"));
  EXPECT_TRUE(AnyLineHas(capture, "--no-cvt_cl_full=1: a negated setting takes no value"));
}

TEST(CvarSources, LaterSourceWinsInOrder) {
  Flag<std::string> value("cvt_src_order", "default", "Test", "");
  TempFolder folder;
  const std::filesystem::path first = folder.Write("first.toml", "cvt_src_order = \"first file\"\n");
  // The table name only groups keys: a key inside [Test] reaches the same setting as one at the
  // top of a file.
  const std::filesystem::path second = folder.Write("second.toml", "[Test]\ncvt_src_order = \"second file\"\n");
  // The variable's name is the setting's name in upper case. It belongs to the whole process, so
  // it is removed again at the end.
  setenv("CVT_SRC_ORDER", "environment", 1);

  RunInit({"--cvt_src_order=command line"});
  EXPECT_EQ(*value, "command line");
  // The setting already exists, so each source applies at once and replaces what the one before it
  // left.
  ApplyEnvironment();
  EXPECT_EQ(*value, "environment");
  EXPECT_TRUE(LoadConfig(first));
  EXPECT_EQ(*value, "first file");
  EXPECT_TRUE(LoadConfig(second));
  EXPECT_EQ(*value, "second file");
  unsetenv("CVT_SRC_ORDER");
}

TEST(CvarSources, SettingRegisteredLaterGetsTheSameOrder) {
  TempFolder folder;
  const std::filesystem::path file = folder.Write("late.toml",
                                                  "cvt_late_text = \"file\"\n"
                                                  "cvt_late_count = \"many\"\n"
                                                  "cvt_late_range = 7\n");
  setenv("CVT_LATE_TEXT", "environment", 1);
  setenv("CVT_LATE_COUNT", "20", 1);
  {
    test::LogCapture capture;
    // None of these names is registered yet, so Init cannot know their types and nothing can be
    // parsed or refused at this point.
    RunInit({"--cvt_late_text=command line", "--cvt_late_count=10", "--cvt_late_bool", "--cvt_late_bare"});
    ApplyEnvironment();
    EXPECT_TRUE(LoadConfig(file));
    EXPECT_FALSE(AnyLineHas(capture, "unknown setting")) << "not before the plug-ins had their turn";
  }
  // The variables are gone before the settings register, so the values found below were remembered
  // by ApplyEnvironment and not read again.
  unsetenv("CVT_LATE_TEXT");
  unsetenv("CVT_LATE_COUNT");

  // As if the settings (a plug-in's) had been there all along.
  Flag<std::string> text("cvt_late_text", "", "Test", "");
  EXPECT_EQ(*text, "file");
  // The held values are tried in source order: 10 from the command line, then 20, then "many",
  // which does not parse.
  Flag<int32_t> count("cvt_late_count", 0, "Test", "");
  EXPECT_EQ(*count, 20);  // the file's "many" is refused, the environment's value stays
  // A bare name can only be judged once the type is known: for a boolean it means true, for the
  // text setting below it is an error that leaves the default.
  Flag<bool> flag("cvt_late_bool", false, "Test", "");
  EXPECT_TRUE(*flag);
  test::LogCapture capture;
  Flag<std::string> bare("cvt_late_bare", "kept", "Test", "");
  EXPECT_EQ(*bare, "kept");
  EXPECT_TRUE(AnyLineHas(capture, "--cvt_late_bare has no value (write --cvt_late_bare=value)"));
  // Constraints passed to the constructor already apply to the held value, so 7 never gets in and
  // the default stays.
  Flag<int32_t> ranged("cvt_late_range", 1, "Test", "", kLifecycleRestart, {range(1.0, 5.0)});
  EXPECT_EQ(*ranged, 1);
  EXPECT_TRUE(AnyLineHas(capture, "cvt_late_range: 7 is outside 1 to 5"));
}

// Once the plug-ins are loaded, a value no setting claimed is reported once, by its first source,
// and dropped: a setting of that name registered after that keeps its default.
TEST(CvarSources, UnclaimedValuesAreReportedOnceThePluginsRegistered) {
  RunInit({"--cvt_never_text=a", "--cvt_claimed_text=b"});
  // Claims one of the two held values, so only the other is left to report.
  Flag<std::string> claimed("cvt_claimed_text", "", "Test", "");
  test::LogCapture capture;
  ReportUnknownSettings();
  EXPECT_TRUE(AnyLineHas(capture, "Settings: command line: unknown setting cvt_never_text; ignored"));
  EXPECT_FALSE(AnyLineHas(capture, "cvt_claimed_text"));
  EXPECT_EQ(*claimed, "b");
  test::LogCapture again;
  ReportUnknownSettings();
  EXPECT_FALSE(AnyLineHas(again, "unknown setting")) << "once";
  // The report dropped the held value "a", so there is nothing left to claim.
  Flag<std::string> late("cvt_never_text", "default", "Test", "");
  EXPECT_EQ(*late, "default");
}

TEST(CvarSources, ConstraintAddedAfterAnEarlierValueRestoresTheDefault) {
  RunInit({"--cvt_late_allowed=sharpen"});
  auto value = std::make_shared<std::string>("none");
  FlagEntry entry = TextEntry("cvt_late_allowed", value);
  // Replaces the helper's clearing default. The fallback runs this function while the log line
  // names default_text, so the two have to agree.
  entry.set_default = [value] { *value = "none"; };
  entry.default_text = "none";
  test::LogCapture capture;
  // The registrar claims "sharpen" first, when no constraint exists yet. Adding the list then
  // checks the current value again and has to take it back.
  FlagRegistrar registrar = FlagRegistrar(entry).apply_(allowed({"none", "fxaa"}));
  EXPECT_EQ(*value, "none");
  // Falling back also clears the mark that the user had set a value.
  EXPECT_FALSE(HasNonDefaultValue("cvt_late_allowed"));
  EXPECT_TRUE(AnyLineHas(capture, "cvt_late_allowed: 'sharpen' is not one of: none, fxaa; back to the default none"));
}

TEST(CvarConfigFile, ValuesTablesAndUnknownKeys) {
  Flag<bool> enabled("cvt_file_enabled", false, "Test", "");
  Flag<int32_t> count("cvt_file_count", 0, "Test", "");
  Flag<double> scale("cvt_file_scale", 0.0, "Test", "");
  Flag<std::string> name("cvt_file_name", "", "Test", "");
  Flag<bool> word("cvt_file_word", false, "Test", "");
  TempFolder folder;
  // Keys count at the top level and one table deep. Arrays and deeper tables are refused one by
  // one, without spoiling the rest of the file.
  const std::filesystem::path path = folder.Write("app.toml",
                                                  "cvt_file_enabled = true\n"
                                                  "cvt_file_word = \"yes\"\n"
                                                  "cvt_file_unknown = 1\n"
                                                  "cvt_file_list = [1, 2]\n"
                                                  "[Display]\n"
                                                  "cvt_file_count = 42\n"
                                                  "cvt_file_scale = 1.25\n"
                                                  "[Display.deeper]\n"
                                                  "cvt_file_name = \"too deep\"\n"
                                                  "[log_categories]\n"
                                                  "gpu = \"debug\"\n");
  test::LogCapture capture;
  EXPECT_TRUE(LoadConfig(path));
  // Loading alone only holds the unknown key, since a plug-in might still register it; this call
  // produces the message.
  ReportUnknownSettings();
  EXPECT_TRUE(*enabled);
  // A quoted word in the file follows the same rule for booleans as any other text.
  EXPECT_TRUE(*word);
  EXPECT_EQ(*count, 42);
  EXPECT_EQ(*scale, 1.25);
  EXPECT_EQ(*name, "");
  EXPECT_TRUE(AnyLineHas(capture, "unknown setting cvt_file_unknown"));
  EXPECT_TRUE(AnyLineHas(capture, "cvt_file_list is not a text, boolean or number; ignored"));
  EXPECT_TRUE(AnyLineHas(capture, "[Display.deeper] nests too deep"));
  EXPECT_FALSE(AnyLineHas(capture, "gpu"));  // the logging table is not settings
}

TEST(CvarConfigFile, MalformedOrUnreadableFilesApplyNothing) {
  Flag<std::string> value("cvt_bad_value", "before", "Test", "");
  TempFolder folder;
  // The first line is valid and only the second is broken, so an unchanged value proves that the
  // whole file is parsed before any of it is applied.
  const std::filesystem::path broken = folder.Write("broken.toml", "cvt_bad_value = \"applied?\"\n[unclosed\n");
  test::LogCapture capture;
  EXPECT_FALSE(LoadConfig(broken));
  EXPECT_EQ(*value, "before");
  EXPECT_TRUE(AnyLineHas(capture, broken.string() + ":2:"));
  EXPECT_TRUE(AnyLineHas(capture, "no setting of the file applied"));

  EXPECT_FALSE(LoadConfig(folder.path() / "missing.toml"));
  EXPECT_TRUE(AnyLineHas(capture, "cannot read " + (folder.path() / "missing.toml").string()));
  EXPECT_FALSE(LoadConfig(folder.path()));
  EXPECT_TRUE(AnyLineHas(capture, "it is a folder"));
  // A file without any settings is a success, unlike one that cannot be read.
  EXPECT_TRUE(LoadConfig(folder.Write("empty.toml", "")));
}

std::string Repeated(std::string_view part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

TEST(CvarConfigFile, FilesPastTheSizeOrNestingBoundApplyNothing) {
  Flag<std::string> value("cvt_bound_value", "before", "Test", "");
  // Every case starts with this valid assignment; if it took effect, the refusal came too late.
  const std::string first_line = "cvt_bound_value = \"applied?\"\n";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // The header-and-key case spreads its depth: 21 parts in the header and 21 in the key, 42
  // together. In the quote cases, a scan that ended the string at the first three quotes would
  // take the next quote for the start of a new string and overlook the nesting after it.
  const Case cases[] = {
      // Each of these exhausts the parser's stack when it is not refused first.
      {"dotted key", first_line + Repeated("a.", 45000) + "a = 1\n", "nests deeper than"},
      {"table header", first_line + "[" + Repeated("a.", 45000) + "a]\n", "nests deeper than"},
      {"inline tables", first_line + "x = " + Repeated("{a=", 40) + "1" + Repeated("}", 40) + "\n", "nests deeper than"},
      {"header and key", first_line + "[" + Repeated("a.", 20) + "a]\n" + Repeated("b.", 20) + "b = 1\n",
       "nests deeper than"},
      // A multi-line string may end in one or two quotes of its own before the closing three.
      {"after a string ending in a quote",
       first_line + "x = [\"\"\"a\"\"\"\", " + Repeated("[", 40) + Repeated("]", 40) + "]\n", "nests deeper than"},
      {"after a literal ending in two quotes", first_line + "x = {s = '''a''''', " + Repeated("b.", 40) + "b = 1}\n",
       "nests deeper than"},
      {"size", first_line + "# " + std::string(kMaxSettingsFileBytes, 'x') + "\n", "larger than"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder.Write("bound.toml", c.text);
    test::LogCapture capture;
    EXPECT_FALSE(LoadConfig(path));
    EXPECT_EQ(*value, "before");
    EXPECT_TRUE(AnyLineHas(capture, path.string() + ": " + c.reason)) << capture.lines().back();
    EXPECT_TRUE(AnyLineHas(capture, "no setting of the file applied"));
    // Text passed in directly has to meet the same bounds as a file.
    EXPECT_FALSE(LoadConfigText(c.text, "text.toml"));
    EXPECT_EQ(*value, "before");
  }
}

TEST(CvarConfigFile, DotsAndBracketsOutsideKeysDoNotCountAsNesting) {
  Flag<std::string> text("cvt_nest_text", "", "Test", "");
  // One hundred dots and as many opening brackets, far more than the bound allows if they were
  // counted.
  const std::string deep = Repeated("a.[{", 100);
  const std::string quoted = "cvt_nest_text = \"" + deep + "\"\n";
  struct Case {
    std::string input;
    std::string expected;
  };
  // The same characters are hidden in strings, a comment, decimal numbers and a quoted key. With
  // five quotes at the end, two belong to the text and three close it, so the expected value ends
  // in two quotes.
  const Case cases[] = {
      {quoted, deep},
      {"cvt_nest_text = '" + deep + "'\n", deep},
      {"cvt_nest_text = \"\"\"" + Repeated("a.[{\n", 100) + "\"\"\"\n", Repeated("a.[{\n", 100)},
      {"# " + deep + "\n" + quoted, deep},
      {"cvt_nest_text = \"\"\"" + deep + "\"\"\"\"\"\n", deep + "\"\""},
      {"list = [" + Repeated("1.5, ", 100) + "2.5]\n" + quoted, deep},
      {"[Test]\n\"" + Repeated("a.", 100) + "\" = 1\n" + quoted, deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    // Several cases expect the same text, so the value is emptied first; otherwise a load that did
    // nothing could pass on the previous result.
    ASSERT_TRUE(SetFlagByName("cvt_nest_text", ""));
    EXPECT_TRUE(LoadConfigText(c.input, "nesting.toml"));
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(CvarConfigFile, OnlyRegularFilesAreRead) {
  TempFolder folder;
  const std::filesystem::path fifo = folder.path() / "settings.toml";
  // Assert and not expect: without the FIFO, the message checked below would be a different one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::LogCapture capture;
  // A FIFO without a writer would block the read until a signal.
  EXPECT_FALSE(LoadConfig(fifo));
  EXPECT_TRUE(AnyLineHas(capture, "cannot read " + fifo.string() + ": not a regular file"));
  // Reading this device never reaches an end, so the file type must be checked before the first
  // read.
  EXPECT_FALSE(LoadConfig("/dev/zero"));
  EXPECT_TRUE(AnyLineHas(capture, "cannot read /dev/zero: not a regular file"));
}

TEST(CvarText, BooleanTextsOutsideTheAcceptedOnesAreFalseWithAWarning) {
  Flag<bool> flag("cvt_bool_text", false, "Test", "");
  const std::pair<const char*, bool> cases[] = {
      {"1", false}, {"yes", false}, {"true", false}, {"0", false}, {"no", false}, {"false", false},
      {"on", true}, {"True", true}, {"YES", true},   {"3", true},  {"", true},
  };
  for (const auto& [text, warned] : cases) {
    SCOPED_TRACE(text);
    // Starting from true makes a stored false visible.
    ASSERT_TRUE(SetFlagByName("cvt_bool_text", "true"));
    test::LogCapture capture;
    // A boolean never refuses a text: an unknown word is stored as false and only logged, whereas
    // an integer setting keeps its old value and returns false.
    EXPECT_TRUE(SetFlagByName("cvt_bool_text", text));
    EXPECT_EQ(*flag, ParseBool(text));
    EXPECT_EQ(AnyLineHas(capture, "cvt_bool_text: '" + std::string(text) + "' is not 1, yes, true, 0, no or false"),
              warned);
  }
}

TEST(CvarConfigFile, ArbitraryBytesNeverCrash) {
  const std::string inputs[] = {
      std::string("\0\0\0", 3),
      "\xff\xfe\x00 = 1",
      "a = \"\xc3\x28\"",
      "[[x]]\n[[x]]\ny = 1",
      "a.b.c.d = 1\n[a]\n",
      "x = 1979-05-27T07:32:00Z\n",
      "= = =",
      std::string(10000, '['),
      "a = { b = { c = [ [ [ 1 ] ] ] } }",
  };
  test::LogCapture capture;
  // Only getting through the loop is checked; whether an input is accepted does not matter here.
  for (const std::string& input : inputs) LoadConfigText(input, "fuzz");
}

TEST(CvarCallbacks, FireWithTheNewValueOnChangeOnly) {
  Flag<std::string> mode("cvt_cb_mode", "a", "Test", "");
  std::vector<std::string> seen;
  // The callback refers to local variables, so it has to be unregistered before they go out of
  // scope.
  const uint64_t token = RegisterChangeCallback("cvt_cb_mode", [&](std::string_view name, std::string_view value) {
    EXPECT_EQ(name, "cvt_cb_mode");
    // The registry can be read (and the storage holds the value) while a callback runs.
    EXPECT_EQ(GetFlagByName("cvt_cb_mode"), value);
    EXPECT_EQ(*mode, value);
    seen.emplace_back(value);
  });
  EXPECT_TRUE(SetFlagByName("cvt_cb_mode", "b"));
  EXPECT_TRUE(SetFlagByName("cvt_cb_mode", "b"));  // unchanged: no call
  // The typed set notifies just like a change by name.
  EXPECT_TRUE(mode.set("c"));
  EXPECT_FALSE(SetFlagByName("cvt_cb_other", "x"));
  UnregisterChangeCallback(token);
  EXPECT_TRUE(SetFlagByName("cvt_cb_mode", "d"));
  // The repeated "b" and the "d" set after unregistering are both absent.
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
}

TEST(CvarCallbacks, CallbackRegisteredBeforeTheSetting) {
  std::vector<std::string> seen;
  const uint64_t token =
      RegisterChangeCallback("cvt_cb_early", [&](std::string_view, std::string_view value) { seen.emplace_back(value); });
  RunInit({"--cvt_cb_early=from argv"});
  {
    // Registering claims the held value, and that already counts as a change. The empty default is
    // not reported.
    Flag<std::string> early("cvt_cb_early", "", "Test", "");
    EXPECT_TRUE(early.set("later"));
  }
  UnregisterChangeCallback(token);
  EXPECT_EQ(seen, (std::vector<std::string>{"from argv", "later"}));
}

TEST(CvarThreads, ReadsAndWritesFromSeveralThreads) {
  Flag<std::string> text("cvt_thr_text", std::string(64, 'a'), "Test", "");
  Flag<int64_t> number("cvt_thr_number", 0, "Test", "");
  std::atomic<int> changes{0};
  // The writers run at the same time and each can trigger the callback, so the counter is atomic.
  const uint64_t token = RegisterChangeCallback("cvt_thr_text", [&](std::string_view, std::string_view value) {
    EXPECT_EQ(value.size(), 64u);
    ++changes;
  });

  constexpr int kWriters = 4;
  constexpr int kIterations = 2000;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      // Every text ever stored is 64 copies of one letter, so a reader that sees another length or
      // two different letters has caught a half-written value.
      const std::string mine(64, static_cast<char>('b' + w));
      for (int i = 0; i < kIterations; ++i) {
        // Even steps write the shared letter and odd steps the writer's own, which keeps the value
        // changing.
        SetFlagByName("cvt_thr_text", i % 2 ? mine : std::string(64, 'a'));
        // Writer 2 at step 5 stores 2000005: the remainder by a million is always the step, below
        // 2000, and the reader checks exactly that.
        number.set(int64_t{w} * 1000000 + i);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        // Both ways of reading are tried, through the flag and by name.
        const std::string value = *text;
        const std::string by_name = GetFlagByName("cvt_thr_text").value_or("");
        for (const std::string* s : {&value, &by_name}) {
          // The size is tested first, so front() is not reached on the empty string that value_or
          // may supply.
          if (s->size() != 64 || s->find_first_not_of(s->front()) != std::string::npos) torn = true;
        }
        const int64_t n = *number;
        if (n % 1000000 >= kIterations) torn = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Only after the join, when no writer can still cause a call that uses the counter.
  UnregisterChangeCallback(token);
  EXPECT_FALSE(torn);
  // How many writes really change the text depends on how the threads interleave, so no exact
  // number can be expected.
  EXPECT_GT(changes.load(), 0);
}

}  // namespace
}  // namespace orvix::cvar
