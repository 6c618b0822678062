// The tour's groups of the natives on the script's own state: the object's scale rows, the game
// clock's values, the script texts, the script memory block and the keyed values. Each setter is
// judged by the getter that reads it back, each text native by what the length, character and
// number natives read of the text it makes.
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr float kRounding = 1.0e-5f;

// A native's result as the argument of another.
Arg Of(TourScript& t, uint32_t id, Args args) { return Pushed(t.Result(id, args)); }

}  // namespace

void ObjectScale(TourScript& t) {
  constexpr uint32_t kUniform = 462, kScaleX = 463, kScaleY = 464, kScaleZ = 465, kScale = 466;
  constexpr uint32_t kGetX = 469, kGetY = 470, kGetZ = 471;
  const auto expect_rows = [&](std::initializer_list<uint32_t> ids, float x, float y, float z) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetX, {}));
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Near(kTourFloatOffset, x, kRounding));
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetY, {}));
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, y, kRounding)));
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetZ, {}));
    t.RecordAll(ids, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, z, kRounding)));
  };
  t.Call(kScale, {Real(2.0f), Real(3.0f), Real(4.0f)});
  expect_rows({kScale, kGetX, kGetY, kGetZ}, 2.0f, 3.0f, 4.0f);
  t.Call(kUniform, {Real(3.0f)});
  expect_rows({kUniform}, 3.0f, 3.0f, 3.0f);
  t.Call(kScaleX, {Real(2.0f)});  // the other rows go back to unit length
  expect_rows({kScaleX}, 2.0f, 1.0f, 1.0f);
  t.Call(kScaleY, {Real(5.0f)});
  expect_rows({kScaleY}, 1.0f, 5.0f, 1.0f);
  t.Call(kScaleZ, {Real(0.5f)});
  expect_rows({kScaleZ}, 1.0f, 1.0f, 0.5f);
  // The largest row is already of length 1: a uniform scale of 1 does nothing.
  t.Call(kUniform, {Real(1.0f)});
  expect_rows({kUniform}, 1.0f, 1.0f, 0.5f);
  t.Call(kScale, {Real(1.0f), Real(1.0f), Real(1.0f)});
  expect_rows({kScale}, 1.0f, 1.0f, 1.0f);
}

void ClockValues(TourScript& t) {
  constexpr uint32_t kFrameDelta = 1187, kClockTime = 1188, kIdentityScale = 1190;
  t.ExpectFloat({kIdentityScale}, kIdentityScale, {}, 1.0f, 0.0f);
  // A frame's step lies between 0 and the clock's bound of a second; the clock has run for frames.
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kFrameDelta, {}));
  t.Record(kFrameDelta, t.Near(kTourFloatOffset, 0.5f, 0.5f));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kClockTime, {}));
  t.Record(kClockTime, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, t.FloatAt(kTourFloatOffset),
                                 t.Const(0.0f)));
  // Called, but what they change no native reads (docs/native-tour.md): the clock's start value
  // and the sound manager's script mute flag, at the values that keep the game as it was.
  constexpr uint32_t kSetAnimationTimeScale = 1191, kSetSoundSilence = 1193;
  t.Call(kSetAnimationTimeScale, {Real(1.0f)});
  t.Call(kSetSoundSilence, {Real(0.0f)});
}

void ScriptTexts(TourScript& t) {
  constexpr uint32_t kIntToText = 1758, kIntToTextAlt = 1759, kIntToWide = 1760, kIntToWideAlt = 1761;
  constexpr uint32_t kFloatToText = 1762, kFloatToWide = 1763, kPad = 1764, kPadWide = 1765;
  constexpr uint32_t kToInt = 1766, kWideToInt = 1767, kToFloat = 1768, kWideToFloat = 1769;
  constexpr uint32_t kLength = 1770, kWideLength = 1771, kLeft = 1803, kWideLeft = 1804, kRight = 1805;
  constexpr uint32_t kWideRight = 1806, kMid = 1807, kWideMid = 1808, kCharAt = 1809, kWideCharAt = 1810;
  constexpr uint32_t kCharToText = 1811, kCharToWide = 1812, kWideToNarrow = 1813, kToWide = 1814;
  constexpr uint32_t kFormatText = 1815, kFormatInt = 1816, kFormatTwoTexts = 1817, kFormatTwoInts = 1818;
  constexpr uint32_t kFormatTextInt = 1819, kFormatIntText = 1820;
  const auto I = [](int32_t v) { return Word(uint32_t(v)); };
  const auto wide = [&](const char* text) { return Of(t, kToWide, {Text(text)}); };
  const std::string kTen = "ABCDEFGHIJ";
  struct Case {
    std::vector<uint32_t> ids;  // judged by the check
    uint32_t reader;
    std::vector<Arg> args;
    int32_t expected;
  };
  const Case cases[] = {
      {{kIntToText, kToInt}, kToInt, {Of(t, kIntToText, {I(-42), I(0)})}, -42},
      {{kIntToText, kLength}, kLength, {Of(t, kIntToText, {I(42), I(5)})}, 5},  // right-aligned in 5
      {{kIntToText}, kCharAt, {Of(t, kIntToText, {I(42), I(-5)}), I(0)}, '4'},  // left-aligned
      {{kIntToTextAlt, kCharAt}, kCharAt, {Of(t, kIntToTextAlt, {I(42), I(5)}), I(0)}, '0'},  // zero-filled
      {{kIntToTextAlt}, kToInt, {Of(t, kIntToTextAlt, {I(42), I(5)})}, 42},
      {{kIntToWide, kWideToInt}, kWideToInt, {Of(t, kIntToWide, {I(-77), I(0)})}, -77},
      {{kIntToWideAlt, kWideCharAt}, kWideCharAt, {Of(t, kIntToWideAlt, {I(7), I(3)}), I(1)}, '0'},
      {{kFloatToText}, kLength, {Of(t, kFloatToText, {Real(2.5f), I(0), I(2)})}, 4},  // "2.50"
      {{kFloatToWide, kWideLength}, kWideLength, {Of(t, kFloatToWide, {Real(-1.5f), I(0), I(1)})}, 4},  // "-1.5"
      {{kPad}, kLength, {Of(t, kPad, {Text("AB"), I(6)})}, 6},
      {{kPadWide}, kWideLength, {Of(t, kPadWide, {wide("AB"), I(-6)})}, 6},
      {{kToWide}, kWideLength, {wide("ABCD")}, 4},
      {{kToWide}, kWideCharAt, {wide("ABCD"), I(1)}, 'B'},
      {{kWideToNarrow}, kCharAt, {Of(t, kWideToNarrow, {wide("XYZ")}), I(2)}, 'Z'},
      {{kLength}, kLength, {Text(kTen)}, 10},
      {{kLeft}, kLength, {Of(t, kLeft, {Text(kTen), I(3)})}, 3},
      {{kLeft}, kLength, {Of(t, kLeft, {Text(kTen), I(0)})}, 0},
      {{kLeft}, kLength, {Of(t, kLeft, {Text(kTen), I(20)})}, 10},  // the whole text
      {{kLeft, kCharAt}, kCharAt, {Of(t, kLeft, {Text(kTen), I(3)}), I(2)}, 'C'},
      {{kWideLeft}, kWideLength, {Of(t, kWideLeft, {wide("ABCDEF"), I(2)})}, 2},
      {{kRight}, kCharAt, {Of(t, kRight, {Text(kTen), I(4)}), I(0)}, 'G'},
      {{kRight}, kLength, {Of(t, kRight, {Text(kTen), I(0)})}, 0},
      {{kWideRight}, kWideCharAt, {Of(t, kWideRight, {wide("ABCDEF"), I(2)}), I(0)}, 'E'},
      {{kMid}, kLength, {Of(t, kMid, {Text(kTen), I(3), I(0)})}, 6},  // the characters after position 3
      {{kMid}, kCharAt, {Of(t, kMid, {Text(kTen), I(3), I(0)}), I(0)}, 'E'},
      {{kWideMid}, kWideCharAt, {Of(t, kWideMid, {wide("ABCDEF"), I(1), I(2)}), I(0)}, 'C'},
      {{kCharAt}, kCharAt, {Text("ABC"), I(3)}, 0},   // at the length
      {{kCharAt}, kCharAt, {Text("ABC"), I(-1)}, 0},  // before the start
      {{kCharToText}, kCharAt, {Of(t, kCharToText, {Word(0x141)}), I(0)}, 0x41},  // the low byte
      {{kCharToWide}, kWideCharAt, {Of(t, kCharToWide, {Word(0x10141)}), I(0)}, 0x141},
      {{kFormatInt}, kWideCharAt, {Of(t, kFormatInt, {wide("N=%d"), I(7)}), I(2)}, '7'},
      {{kFormatTwoInts}, kWideLength, {Of(t, kFormatTwoInts, {wide("%d-%d"), I(12), I(34)})}, 5},
      // A wide format's %s takes a wide text.
      {{kFormatText}, kWideLength, {Of(t, kFormatText, {wide("<%s>"), wide("AB")})}, 4},
      {{kFormatTwoTexts}, kWideCharAt, {Of(t, kFormatTwoTexts, {wide("%s%s"), wide("AB"), wide("CDE")}), I(2)}, 'C'},
      {{kFormatTextInt}, kWideLength, {Of(t, kFormatTextInt, {wide("%s=%d"), wide("N"), I(7)})}, 3},
      {{kFormatIntText}, kWideCharAt, {Of(t, kFormatIntText, {wide("%d:%s"), I(7), wide("AB")}), I(2)}, 'A'},
  };
  for (const Case& c : cases) {
    t.Keep(kTourOkOffset, ScriptType::kInt32, [&t, &c] {
      t.a().Node(VmSlot::kBinary, Types(ScriptType::kInt32, ScriptType::kInt32), uint8_t(BinaryOperator::kEqual));
      t.a().NativeCallAt(c.reader, true);
      for (const Arg& arg : c.args) t.Push(arg);
      t.Push(Word(uint32_t(c.expected)));
    });
    for (const uint32_t id : c.ids) t.Record(id, t.IntAt(kTourOkOffset));
  }
  t.ExpectFloat({kToFloat}, kToFloat, {Text("-0.5")}, -0.5f, 0.0f);
  t.ExpectFloat({kWideToFloat}, kWideToFloat, {wide("1.25")}, 1.25f, 0.0f);
}

void ScriptMemory(TourScript& t) {
  constexpr uint32_t kReadByte = 2068, kRead16 = 2069, kReadWord = 2070, kReadFloat = 2071;
  constexpr uint32_t kReadWordMarked = 2073, kAddress = 2074, kWriteByte = 2075, kWrite16 = 2076;
  constexpr uint32_t kWriteWord = 2077, kWriteWordMarked = 2078, kWriteFloat = 2079, kWriteVec3 = 2080;
  constexpr uint32_t kReadString = 2081, kWriteString = 2082, kTextLength = 1770;
  t.Call(kWriteWord, {Word(5), Word(0x01020304)});  // big-endian at an odd offset
  t.ExpectWord(kReadByte, {Word(5)}, 1);
  t.ExpectWord(kRead16, {Word(6)}, 0x0203);
  t.RecordAll({kWriteWord, kReadWord}, t.Equal(t.Result(kReadWord, {Word(5)}), t.Const(0x01020304u)));
  t.ExpectWord(kReadWordMarked, {Word(5)}, 0x01020304);
  t.Call(kWriteByte, {Word(20), Word(0x1AB)});
  t.RecordAll({kWriteByte}, t.Equal(t.Result(kReadByte, {Word(20)}), t.Const(0xABu)));
  t.Call(kWrite16, {Word(22), Word(0x12345)});
  t.RecordAll({kWrite16}, t.Equal(t.Result(kRead16, {Word(22)}), t.Const(0x2345u)));
  t.Call(kWriteWordMarked, {Word(40), Word(99)});
  t.RecordAll({kWriteWordMarked}, t.Equal(t.Result(kReadWord, {Word(40)}), t.Const(99u)));
  t.Call(kWriteFloat, {Word(24), Real(1.75f)});
  t.ExpectFloat({kWriteFloat, kReadFloat}, kReadFloat, {Word(24)}, 1.75f, 0.0f);
  constexpr float kVector[3] = {0.5f, -2.0f, 8.0f};
  t.KeepVector(kTourVectorOffset, kVector);
  t.Call(kWriteVec3, {Word(28), Data(kTourVectorOffset)});
  t.ExpectFloat({kWriteVec3}, kReadFloat, {Word(32)}, kVector[1], 0.0f);
  t.RecordAll({kAddress}, t.Equal(t.Binary(BinaryOperator::kSubtract, ScriptType::kInt32, t.Result(kAddress, {Word(8)}),
                                            t.Result(kAddress, {Word(0)})),
                                  t.Const(8u)));
  // A limit of 4 keeps three characters and a terminator.
  t.Call(kWriteString, {Word(48), Text("ABCDEF"), Word(4)});
  t.RecordAll({kWriteString}, t.Both(t.Equal(t.Result(kReadByte, {Word(50)}), t.Const(uint32_t('C'))),
                                     t.Equal(t.Result(kReadByte, {Word(51)}), t.Const(0u))));
  t.RecordAll({kReadString}, t.Equal(t.Result(kTextLength, {Of(t, kReadString, {Word(48), Word(0)})}), t.Const(3u)));
}

void KeyedValues(TourScript& t) {
  constexpr uint32_t kSet = 2311, kGet = 2312, kVectorBit = 2313;
  t.Call(kSet, {Word(5), Word(77)});
  t.RecordAll({kSet, kGet}, t.Equal(t.Result(kGet, {Word(5)}), t.Const(77u)));
  t.ExpectWord(kGet, {Word(0x10005)}, 77);  // keys compare on 16 bits
  t.Call(kSet, {Word(0x10005), Word(0)});
  t.RecordAll({kSet, kGet}, t.Equal(t.Result(kGet, {Word(5)}), t.Const(0u)));
  t.ExpectWord(kVectorBit, {Word(32)}, 0);  // past the word
}

// The world's first view, through its member index: its field of view and factor set and read
// back, then given back their values; its pixel size. The tour object's script entry: its index,
// its state (the tour's group), enabled and in use; its capacity class and the component set's
// level set and read back and given back. The object's registry id names it.
void ViewsAndEntries(TourScript& t) {
  constexpr uint32_t kMember = 0;
  constexpr uint32_t kPixelWidth = 209, kPixelHeight = 211, kSetFov = 213, kGetFov = 214, kSetFactor = 216;
  constexpr uint32_t kGetFactor = 217;
  t.Record(kPixelWidth, t.Binary(BinaryOperator::kGreater, ScriptType::kInt32, t.Result(kPixelWidth, {Word(kMember)}), t.Const(0u)));
  t.Record(kPixelHeight, t.Binary(BinaryOperator::kGreater, ScriptType::kInt32, t.Result(kPixelHeight, {Word(kMember)}), t.Const(0u)));
  const auto set_and_back = [&](uint32_t setter, uint32_t getter, float value) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(getter, {Word(kMember)}));  // as it was
    t.Call(setter, {Word(kMember), Real(value)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {Word(kMember)}), t.Const(value)));
    t.Call(setter, {Word(kMember), Pushed(t.FloatAt(kTourFloatOffset))});
    t.RecordAll({setter, getter}, t.Both(t.IntAt(kTourHeldOffset),
                                         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat,
                                                   t.Result(getter, {Word(kMember)}), t.FloatAt(kTourFloatOffset))));
  };
  set_and_back(kSetFov, kGetFov, 0.75f);
  set_and_back(kSetFactor, kGetFactor, 2.5f);

  constexpr uint32_t kEntry = 0;
  constexpr uint32_t kSetEnabled = 166, kSetCurrentEnabled = 167, kIsEnabled = 171, kIsInUse = 172;
  constexpr uint32_t kCountInUse = 173, kCountEnabled = 174, kGetState = 176, kGetInitialState = 177;
  constexpr uint32_t kSetCapacity = 178, kGetCapacity = 179, kCurrentIndex = 180, kSetLevel = 181;
  constexpr uint32_t kGetLevel = 182, kComponentCount = 183;
  t.ExpectWord(kCurrentIndex, {}, kEntry);
  t.ExpectWord(kComponentCount, {}, 1);
  t.ExpectWord(kIsEnabled, {Word(kEntry)}, 1);
  t.ExpectWord(kIsInUse, {Word(kEntry)}, 1);
  t.ExpectWord(kCountInUse, {}, 1);
  t.ExpectWord(kCountEnabled, {}, 1);
  t.ExpectWord(kGetState, {Word(kEntry)}, t.state());
  t.ExpectWord(kGetInitialState, {Word(kEntry)}, 0);
  // Enabling the entry that runs leaves it as it is; disabling it would end the tour's own run.
  t.Call(kSetEnabled, {Word(kEntry), Word(1)});
  t.Call(kSetCurrentEnabled, {Word(1)});
  t.RecordAll({kSetEnabled, kSetCurrentEnabled}, t.Equal(t.Result(kCountEnabled, {}), t.Const(1u)));
  const auto set_and_back_word = [&](uint32_t setter, uint32_t getter, Args before, uint32_t value, uint32_t expected) {
    std::vector<Arg> args(before);
    t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(getter, before));  // as it was
    std::vector<Arg> set_args = args;
    set_args.push_back(Word(value));
    t.a().NativeCallAt(setter, false);
    for (const Arg& arg : set_args) t.Push(arg);
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(getter, before), t.Const(expected)));
    set_args.back() = Pushed(t.IntAt(kTourOkOffset));
    t.a().NativeCallAt(setter, false);
    for (const Arg& arg : set_args) t.Push(arg);
    t.Record(setter, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(getter, before), t.IntAt(kTourOkOffset))));
    t.Record(getter, t.IntAt(kTourHeldOffset));
  };
  set_and_back_word(kSetCapacity, kGetCapacity, {Word(kEntry)}, 3, 4);  // a capacity of a power of two, up
  set_and_back_word(kSetLevel, kGetLevel, {}, 2, 2);

  constexpr uint32_t kGetRegistryId = 151, kFromRegistryId = 152, kGetCurrentObject = 40;
  t.RecordAll({kGetRegistryId, kFromRegistryId},
              t.Equal(t.Result(kFromRegistryId, {Pushed(t.Result(kGetRegistryId, {}))}), t.Result(kGetCurrentObject, {})));
}

// The save the start world's scripted object wrote at its start, as the save list shows it: found
// by its name, with its word and its name, listed and loaded; the service's fixed values.
void SaveList(TourScript& t) {
  constexpr uint32_t kListCount = 2086, kEntryName = 2087, kEntryWord = 2090, kFind = 2094;
  constexpr uint32_t kEntryInvalid = 2204, kContains = 2220, kFixedA = 2226, kFixedB = 2227, kDescriptor = 2228;
  constexpr uint32_t kToWide = 1814, kWideLength = 1771, kWideCharAt = 1810;
  constexpr uint16_t kIndex = kTourHeldOffset;
  const auto five = [&t](uint32_t id) -> Emit {
    return [&t, id] {
      t.a().NativeCallAt(id, true);
      for (int i = 0; i < 6; ++i) t.Push(Word(0));  // the first word unused, then the operation's five
    };
  };
  t.Record(kListCount, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, five(kListCount), t.Const(1u)));
  t.Keep(kIndex, ScriptType::kInt32, t.Result(kFind, {Pushed(t.Result(kToWide, {Text(kSampleSaveName)}))}));
  t.Record(kFind, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kIndex), t.Const(0u)));
  t.ExpectWord(kEntryWord, {Pushed(t.IntAt(kIndex)), Word(0)}, kSampleSaveWord);
  t.ExpectWord(kWideLength, {Pushed(t.Result(kEntryName, {Pushed(t.IntAt(kIndex))}))}, sizeof(kSampleSaveName) - 1);
  t.RecordAll({kEntryName}, t.Equal(t.Result(kWideCharAt, {Pushed(t.Result(kEntryName, {Pushed(t.IntAt(kIndex))})), Word(0)}),
                                    t.Const(uint32_t(kSampleSaveName[0]))));
  // The contains test takes a name and leaves its cells to the caller, who releases them: the
  // next text of the same size is handed the same cells.
  constexpr uint32_t kRelease = 158, kReleaseQuiet = 159;
  constexpr uint16_t kName = kTourMatrixOffset, kOther = kTourMatrixOffset + 4;
  t.Keep(kName, ScriptType::kInt32, t.Result(kToWide, {Text(kSampleSaveName)}));
  t.ExpectWord(kContains, {Pushed(t.IntAt(kName))}, 1);
  t.Call(kRelease, {Pushed(t.IntAt(kName))});
  t.Keep(kOther, ScriptType::kInt32, t.Result(kToWide, {Text("NOSAVE")}));
  t.Record(kRelease, t.Equal(t.IntAt(kOther), t.IntAt(kName)));
  t.ExpectWord(kContains, {Pushed(t.IntAt(kOther))}, 0);
  t.Call(kReleaseQuiet, {Pushed(t.IntAt(kOther))});
  t.Keep(kName, ScriptType::kInt32, t.Result(kToWide, {Text("AGAINS")}));
  t.Record(kReleaseQuiet, t.Equal(t.IntAt(kName), t.IntAt(kOther)));
  t.Call(kReleaseQuiet, {Pushed(t.IntAt(kName))});
  t.ExpectWord(kEntryInvalid, {Pushed(t.IntAt(kIndex))}, 0);
  t.Record(kFixedA, t.Equal(five(kFixedA), t.Const(50000u)));
  t.Record(kFixedB, t.Equal(five(kFixedB), t.Const(4096u)));
  t.Record(kDescriptor, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, five(kDescriptor), t.Const(0u)));
}

// The script globals, the signal payload's words, floats and vectors and the sound manager's keyed
// values and flags, each set and read back, the globals given back their values; the sound
// engine's scale.
void GlobalsSignalsAndSoundValues(TourScript& t) {
  constexpr uint32_t kSetGlobal = 1359, kSetGlobalFloat = 1360, kGetGlobal = 1361, kGetGlobalFloat = 1362;
  constexpr uint32_t kGlobal = 3, kFloatGlobal = 4, kPastTheGlobals = 100000;
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kGetGlobal, {Word(kGlobal)}));
  t.Call(kSetGlobal, {Word(kGlobal), Word(1234)});
  t.RecordAll({kSetGlobal, kGetGlobal}, t.Equal(t.Result(kGetGlobal, {Word(kGlobal)}), t.Const(1234u)));
  t.Call(kSetGlobal, {Word(kGlobal), Pushed(t.IntAt(kTourHeldOffset))});
  t.Call(kSetGlobal, {Word(kPastTheGlobals), Word(5)});
  t.ExpectWord(kGetGlobal, {Word(kPastTheGlobals)}, 0);
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetGlobalFloat, {Word(kFloatGlobal)}));
  t.Call(kSetGlobalFloat, {Word(kFloatGlobal), Real(2.5f)});
  t.RecordAll({kSetGlobalFloat, kGetGlobalFloat},
              t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kGetGlobalFloat, {Word(kFloatGlobal)}), t.Const(2.5f)));
  t.Call(kSetGlobalFloat, {Word(kFloatGlobal), Pushed(t.FloatAt(kTourFloatOffset))});

  constexpr uint32_t kPushFloat = 1364, kPushWord = 1365, kPushVector = 1366;
  constexpr uint32_t kPopFloat = 1372, kPopWord = 1373, kPopVector = 1374;
  t.Call(kPushWord, {Word(77)});
  t.RecordAll({kPushWord, kPopWord}, t.Equal(t.Result(kPopWord, {}), t.Const(77u)));
  t.Call(kPushFloat, {Real(-1.5f)});
  t.ExpectFloat({kPushFloat, kPopFloat}, kPopFloat, {}, -1.5f, 0.0f);
  constexpr float kSignalVector[3] = {1.0f, -2.0f, 0.25f};
  t.KeepVector(kTourVectorOffset, kSignalVector);
  t.Call(kPushVector, {Data(kTourVectorOffset)});
  t.Call(kPopVector, {Data(kTourOutVectorOffset)});
  t.RecordAll({kPushVector, kPopVector}, t.NearVector(kTourOutVectorOffset, kSignalVector, 0.0f));

  // The engine keeps a scale only once it has answered for its listener support, which the sample
  // world, without a listener, never asks: the scale reads as the unit one, before a set and after.
  constexpr uint32_t kSetScale = 1234, kGetScale = 1235;
  t.Call(kSetScale, {Real(0.5f)});
  t.ExpectFloat({kGetScale}, kGetScale, {}, 1.0f, 0.0f);

  constexpr uint32_t kSetGlobalValue = 1248, kGetValue = 1246, kSetFlagValue = 1249, kSetFlag = 1250;
  constexpr uint32_t kGetFlagValue = 1270, kGetFlag = 1271, kHasFlag = 1272;
  constexpr uint32_t kValueKey = 0x7001, kFlagValueKey = 0x7002, kFlagKey = 0x7003, kInteger = 0, kBoolean = 1;
  t.Call(kSetGlobalValue, {Word(kValueKey), Word(9)});
  t.RecordAll({kSetGlobalValue, kGetValue}, t.Equal(t.Result(kGetValue, {Word(kValueKey)}), t.Const(9u)));
  t.Call(kSetFlagValue, {Word(kFlagValueKey), Word(42)});
  t.RecordAll({kSetFlagValue, kGetFlagValue}, t.Equal(t.Result(kGetFlagValue, {Word(kFlagValueKey)}), t.Const(42u)));
  t.ExpectWord(kHasFlag, {Word(kFlagValueKey), Word(kInteger)}, 1);
  t.Call(kSetFlag, {Word(kFlagKey), Word(1)});
  t.RecordAll({kSetFlag, kGetFlag}, t.Equal(t.Result(kGetFlag, {Word(kFlagKey)}), t.Const(1u)));
  t.ExpectWord(kHasFlag, {Word(kFlagKey), Word(kBoolean)}, 1);
}

// The sample movie, opened by the tour object beside the animated object's own: its info once it
// is open, its level, its frames once it plays, and its stop. The movie thread carries out the
// requests, so each group waits for what the one before asked.
namespace {
constexpr uint16_t kMovieId = kTourSixthVectorOffset;
constexpr uint16_t kMovieInfo = kTourMatrixOffset;  // 20 bytes
constexpr float kMovieLevel = -6.0f;  // in decibels: at most 0, the full level
constexpr uint32_t kMovieOpen = 2029, kMoviePlay = 2051, kMovieStop = 2054;
constexpr uint32_t kMovieSetLevel = 2057, kMovieGetInfo = 2060, kMovieGetLevel = 2064, kMovieIsOpen = 2066;
constexpr uint32_t kMovieGetFrame = 2067;
}  // namespace

void MovieOpen(TourScript& t) {
  t.Keep(kMovieId, ScriptType::kInt32, t.Result(kMovieOpen, {Text(kSampleMovieName), Word(0), Word(0), Word(0)}));
}

void MovieOpened(TourScript& t) {
  t.WaitUntil(t.Result(kMovieIsOpen, {Pushed(t.IntAt(kMovieId))}));
  t.RecordAll({kMovieOpen, kMovieIsOpen}, t.Equal(t.Result(kMovieIsOpen, {Pushed(t.IntAt(kMovieId))}), t.Const(1u)));
  t.Call(kMovieGetInfo, {Pushed(t.IntAt(kMovieId)), Data(kMovieInfo)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Equal(t.IntAt(kMovieInfo), t.Const(kSampleMovieWidth << 16 | kSampleMovieHeight)));
  t.Record(kMovieGetInfo, t.Both(t.IntAt(kTourHeldOffset),
                                 t.Near(uint16_t(kMovieInfo + 4), float(kSampleMovieRate), 0.0f)));
  t.Call(kMoviePlay, {Pushed(t.IntAt(kMovieId)), Word(1)});
}

void MoviePlaying(TourScript& t) {
  t.WaitUntil(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32,
                        t.Result(kMovieGetFrame, {Pushed(t.IntAt(kMovieId))}), t.Const(0xFFFFFFFFu)));
  t.RecordAll({kMoviePlay, kMovieGetFrame},
              t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.Result(kMovieGetFrame, {Pushed(t.IntAt(kMovieId))}),
                        t.Const(kSampleMovieFrames)));
  // The play takes the sound manager's movie level; a level set after it holds.
  t.Call(kMovieSetLevel, {Pushed(t.IntAt(kMovieId)), Real(kMovieLevel)});
}

void MovieLevel(TourScript& t) {
  t.WaitUntil(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kMovieGetLevel, {Pushed(t.IntAt(kMovieId))}),
                        t.Const(kMovieLevel)));
  t.ExpectFloat({kMovieSetLevel, kMovieGetLevel}, kMovieGetLevel, {Pushed(t.IntAt(kMovieId))}, kMovieLevel, 0.0f);
  t.Call(kMovieStop, {Pushed(t.IntAt(kMovieId))});
}

void MovieStopped(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kMovieIsOpen, {Pushed(t.IntAt(kMovieId))}), t.Const(0u)));
  t.RecordAll({kMovieStop}, t.Equal(t.Result(kMovieIsOpen, {Pushed(t.IntAt(kMovieId))}), t.Const(0u)));
}

}  // namespace tarn::tools::tour
