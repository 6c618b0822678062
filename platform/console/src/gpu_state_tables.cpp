// The device object's state tables: the setter of state s at byte 96 + s and its getter at
// 564 + s, each a guest routine of its own, since the game calls them through the table with the
// device and the value only. The sampler states take the sampler as well.
#include <cstddef>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "gpu_state_tables.h"
#include "orvix/console/graphics.h"
#include "orvix/registration/guest_function.h"

namespace orvix::console {
namespace {

// Sampler state s of a sampler, in the device's host side; the texture fetch constants read them.
uint32_t SamplerStateEntry(uint32_t device, uint32_t sampler, uint32_t state, uint32_t value, bool set) {
  // Serves the 15 sampler states in both directions, with set telling a write from a read. The
  // generated routines pass state as a fixed number, so device, sampler and value are what the
  // guest supplies. Nothing goes to the command ring here: a write just changes the stored word.
  ConsoleState* console = ConsoleState::Get();
  // With no console there is nothing to look in. A setter reports the invalid call, while a getter
  // has no error channel and answers 0, which a caller cannot tell from a stored 0.
  if (!console) return set ? kGpuInvalidCall : 0;
  GraphicsLibrary& library = console->graphics();
  // The device is looked up and its slot used under one hold of the library's lock, which lasts
  // until the return. The host pointer and the slot reference taken below must not be kept beyond
  // it.
  std::lock_guard lock(library.mutex());
  DeviceHost* host = library.Find(device);
  // The sampler number comes from the game and indexes an array just below, so it has to be
  // checked first. The device is tested in the same condition, and a refused read is logged just
  // as a refused write is.
  if (!host || sampler >= kGpuSamplerStateSamplers) {
    ORVIX_LOG_WARN(LogCategory(), "sampler state {}: sampler {} of {:#010x} refused", state, sampler, device);
    return set ? kGpuInvalidCall : 0;
  }
  // State numbers are byte offsets, 4 apart, so subtracting the first one and dividing by 4 gives
  // a word index: state 392 lands one slot after state 388. The state itself is not range-checked,
  // because it comes from ORVIX_SAMPLER_STATES; a number added there must also fit in this array.
  uint32_t& slot = host->sampler_states[sampler][(state - kGpuSamplerStateFirst) / 4];
  // A getter passes 0 as the value, which is ignored, as the read leaves before the store.
  if (!set) return slot;
  // The word is stored as given, with no check of its meaning.
  slot = value;
  return kGpuOk;
}

}  // namespace

// One setter and one getter per state; the table entries are their guest addresses.
#define ORVIX_RENDER_STATE_ROUTINES(s)                                                              \
  uint32_t GpuStateSetter##s(uint32_t device, uint32_t value) { return GpuSetRenderState(device, s, value); } \
  uint32_t GpuStateGetter##s(uint32_t device) { return GpuGetRenderState(device, s); }
// These routines share the GpuStateSetter and GpuStateGetter name pattern with the render state
// ones, so one table-filling macro serves both lists. A state number must therefore stand in just
// one list: in both, its name would stand for two overloads, and taking the routine's address by
// name would be ambiguous. The s argument has to be a plain number, since it is pasted into the
// name.
#define ORVIX_SAMPLER_STATE_ROUTINES(s)                                                             \
  uint32_t GpuStateSetter##s(uint32_t device, uint32_t sampler, uint32_t value) {                   \
    return SamplerStateEntry(device, sampler, s, value, true);                                      \
  }                                                                                                 \
  uint32_t GpuStateGetter##s(uint32_t device, uint32_t sampler) { return SamplerStateEntry(device, sampler, s, 0, false); }
// The 102 render states: every multiple of 4 from 0 to 384, then 448 to 464. The gap from 388 to
// 444 belongs to ORVIX_SAMPLER_STATES. Together the lists name 117 states, each once, so the
// setter table fills 117 entries of 4 bytes: 96 + 468 = 564, exactly where the getter table
// starts.
#define ORVIX_RENDER_STATES(X) \
  X(0) X(4) X(8) X(12) X(16) X(20) X(24) X(28) X(32) X(36) X(40) X(44) \
  X(48) X(52) X(56) X(60) X(64) X(68) X(72) X(76) X(80) X(84) X(88) X(92) \
  X(96) X(100) X(104) X(108) X(112) X(116) X(120) X(124) X(128) X(132) X(136) X(140) \
  X(144) X(148) X(152) X(156) X(160) X(164) X(168) X(172) X(176) X(180) X(184) X(188) \
  X(192) X(196) X(200) X(204) X(208) X(212) X(216) X(220) X(224) X(228) X(232) X(236) \
  X(240) X(244) X(248) X(252) X(256) X(260) X(264) X(268) X(272) X(276) X(280) X(284) \
  X(288) X(292) X(296) X(300) X(304) X(308) X(312) X(316) X(320) X(324) X(328) X(332) \
  X(336) X(340) X(344) X(348) X(352) X(356) X(360) X(364) X(368) X(372) X(376) X(380) \
  X(384) X(448) X(452) X(456) X(460) X(464)
// The 15 states whose routines take a sampler number as well. They fill the hole in the render
// state list, so moving a number from one list to the other changes the arguments the game has to
// pass for it.
#define ORVIX_SAMPLER_STATES(X) \
  X(388) X(392) X(396) X(400) X(404) X(408) X(412) X(416) X(420) X(424) X(428) X(432) \
  X(436) X(440) X(444)

// Expands to 204 render state functions, and the next line to 30 sampler state ones. Both must
// come before the registrations and FillStateTables, which refer to the functions by name.
ORVIX_RENDER_STATES(ORVIX_RENDER_STATE_ROUTINES)
ORVIX_SAMPLER_STATES(ORVIX_SAMPLER_STATE_ROUTINES)

// The generator reads these lines: one registration per routine, written out.
TARN_GUEST_FUNCTION(GpuStateSetter0);
// Each state takes two lines, setter then getter, so the 117 states make 234 lines. They are kept
// by hand beside the two lists: a state added to a list needs its pair here too, because
// FillStateTables asks for the guest address of both its routines.
TARN_GUEST_FUNCTION(GpuStateGetter0);
TARN_GUEST_FUNCTION(GpuStateSetter4);
TARN_GUEST_FUNCTION(GpuStateGetter4);
TARN_GUEST_FUNCTION(GpuStateSetter8);
TARN_GUEST_FUNCTION(GpuStateGetter8);
TARN_GUEST_FUNCTION(GpuStateSetter12);
TARN_GUEST_FUNCTION(GpuStateGetter12);
TARN_GUEST_FUNCTION(GpuStateSetter16);
TARN_GUEST_FUNCTION(GpuStateGetter16);
TARN_GUEST_FUNCTION(GpuStateSetter20);
TARN_GUEST_FUNCTION(GpuStateGetter20);
TARN_GUEST_FUNCTION(GpuStateSetter24);
TARN_GUEST_FUNCTION(GpuStateGetter24);
TARN_GUEST_FUNCTION(GpuStateSetter28);
TARN_GUEST_FUNCTION(GpuStateGetter28);
TARN_GUEST_FUNCTION(GpuStateSetter32);
TARN_GUEST_FUNCTION(GpuStateGetter32);
TARN_GUEST_FUNCTION(GpuStateSetter36);
TARN_GUEST_FUNCTION(GpuStateGetter36);
TARN_GUEST_FUNCTION(GpuStateSetter40);
TARN_GUEST_FUNCTION(GpuStateGetter40);
TARN_GUEST_FUNCTION(GpuStateSetter44);
TARN_GUEST_FUNCTION(GpuStateGetter44);
TARN_GUEST_FUNCTION(GpuStateSetter48);
TARN_GUEST_FUNCTION(GpuStateGetter48);
TARN_GUEST_FUNCTION(GpuStateSetter52);
TARN_GUEST_FUNCTION(GpuStateGetter52);
TARN_GUEST_FUNCTION(GpuStateSetter56);
TARN_GUEST_FUNCTION(GpuStateGetter56);
TARN_GUEST_FUNCTION(GpuStateSetter60);
TARN_GUEST_FUNCTION(GpuStateGetter60);
TARN_GUEST_FUNCTION(GpuStateSetter64);
TARN_GUEST_FUNCTION(GpuStateGetter64);
TARN_GUEST_FUNCTION(GpuStateSetter68);
TARN_GUEST_FUNCTION(GpuStateGetter68);
TARN_GUEST_FUNCTION(GpuStateSetter72);
TARN_GUEST_FUNCTION(GpuStateGetter72);
TARN_GUEST_FUNCTION(GpuStateSetter76);
TARN_GUEST_FUNCTION(GpuStateGetter76);
TARN_GUEST_FUNCTION(GpuStateSetter80);
TARN_GUEST_FUNCTION(GpuStateGetter80);
TARN_GUEST_FUNCTION(GpuStateSetter84);
TARN_GUEST_FUNCTION(GpuStateGetter84);
TARN_GUEST_FUNCTION(GpuStateSetter88);
TARN_GUEST_FUNCTION(GpuStateGetter88);
TARN_GUEST_FUNCTION(GpuStateSetter92);
TARN_GUEST_FUNCTION(GpuStateGetter92);
TARN_GUEST_FUNCTION(GpuStateSetter96);
TARN_GUEST_FUNCTION(GpuStateGetter96);
TARN_GUEST_FUNCTION(GpuStateSetter100);
TARN_GUEST_FUNCTION(GpuStateGetter100);
TARN_GUEST_FUNCTION(GpuStateSetter104);
TARN_GUEST_FUNCTION(GpuStateGetter104);
TARN_GUEST_FUNCTION(GpuStateSetter108);
TARN_GUEST_FUNCTION(GpuStateGetter108);
TARN_GUEST_FUNCTION(GpuStateSetter112);
TARN_GUEST_FUNCTION(GpuStateGetter112);
TARN_GUEST_FUNCTION(GpuStateSetter116);
TARN_GUEST_FUNCTION(GpuStateGetter116);
TARN_GUEST_FUNCTION(GpuStateSetter120);
TARN_GUEST_FUNCTION(GpuStateGetter120);
TARN_GUEST_FUNCTION(GpuStateSetter124);
TARN_GUEST_FUNCTION(GpuStateGetter124);
TARN_GUEST_FUNCTION(GpuStateSetter128);
TARN_GUEST_FUNCTION(GpuStateGetter128);
TARN_GUEST_FUNCTION(GpuStateSetter132);
TARN_GUEST_FUNCTION(GpuStateGetter132);
TARN_GUEST_FUNCTION(GpuStateSetter136);
TARN_GUEST_FUNCTION(GpuStateGetter136);
TARN_GUEST_FUNCTION(GpuStateSetter140);
TARN_GUEST_FUNCTION(GpuStateGetter140);
TARN_GUEST_FUNCTION(GpuStateSetter144);
TARN_GUEST_FUNCTION(GpuStateGetter144);
TARN_GUEST_FUNCTION(GpuStateSetter148);
TARN_GUEST_FUNCTION(GpuStateGetter148);
TARN_GUEST_FUNCTION(GpuStateSetter152);
TARN_GUEST_FUNCTION(GpuStateGetter152);
TARN_GUEST_FUNCTION(GpuStateSetter156);
TARN_GUEST_FUNCTION(GpuStateGetter156);
TARN_GUEST_FUNCTION(GpuStateSetter160);
TARN_GUEST_FUNCTION(GpuStateGetter160);
TARN_GUEST_FUNCTION(GpuStateSetter164);
TARN_GUEST_FUNCTION(GpuStateGetter164);
TARN_GUEST_FUNCTION(GpuStateSetter168);
TARN_GUEST_FUNCTION(GpuStateGetter168);
TARN_GUEST_FUNCTION(GpuStateSetter172);
TARN_GUEST_FUNCTION(GpuStateGetter172);
TARN_GUEST_FUNCTION(GpuStateSetter176);
TARN_GUEST_FUNCTION(GpuStateGetter176);
TARN_GUEST_FUNCTION(GpuStateSetter180);
TARN_GUEST_FUNCTION(GpuStateGetter180);
TARN_GUEST_FUNCTION(GpuStateSetter184);
TARN_GUEST_FUNCTION(GpuStateGetter184);
TARN_GUEST_FUNCTION(GpuStateSetter188);
TARN_GUEST_FUNCTION(GpuStateGetter188);
TARN_GUEST_FUNCTION(GpuStateSetter192);
TARN_GUEST_FUNCTION(GpuStateGetter192);
TARN_GUEST_FUNCTION(GpuStateSetter196);
TARN_GUEST_FUNCTION(GpuStateGetter196);
TARN_GUEST_FUNCTION(GpuStateSetter200);
TARN_GUEST_FUNCTION(GpuStateGetter200);
TARN_GUEST_FUNCTION(GpuStateSetter204);
TARN_GUEST_FUNCTION(GpuStateGetter204);
TARN_GUEST_FUNCTION(GpuStateSetter208);
TARN_GUEST_FUNCTION(GpuStateGetter208);
TARN_GUEST_FUNCTION(GpuStateSetter212);
TARN_GUEST_FUNCTION(GpuStateGetter212);
TARN_GUEST_FUNCTION(GpuStateSetter216);
TARN_GUEST_FUNCTION(GpuStateGetter216);
TARN_GUEST_FUNCTION(GpuStateSetter220);
TARN_GUEST_FUNCTION(GpuStateGetter220);
TARN_GUEST_FUNCTION(GpuStateSetter224);
TARN_GUEST_FUNCTION(GpuStateGetter224);
TARN_GUEST_FUNCTION(GpuStateSetter228);
TARN_GUEST_FUNCTION(GpuStateGetter228);
TARN_GUEST_FUNCTION(GpuStateSetter232);
TARN_GUEST_FUNCTION(GpuStateGetter232);
TARN_GUEST_FUNCTION(GpuStateSetter236);
TARN_GUEST_FUNCTION(GpuStateGetter236);
TARN_GUEST_FUNCTION(GpuStateSetter240);
TARN_GUEST_FUNCTION(GpuStateGetter240);
TARN_GUEST_FUNCTION(GpuStateSetter244);
TARN_GUEST_FUNCTION(GpuStateGetter244);
TARN_GUEST_FUNCTION(GpuStateSetter248);
TARN_GUEST_FUNCTION(GpuStateGetter248);
TARN_GUEST_FUNCTION(GpuStateSetter252);
TARN_GUEST_FUNCTION(GpuStateGetter252);
TARN_GUEST_FUNCTION(GpuStateSetter256);
TARN_GUEST_FUNCTION(GpuStateGetter256);
TARN_GUEST_FUNCTION(GpuStateSetter260);
TARN_GUEST_FUNCTION(GpuStateGetter260);
TARN_GUEST_FUNCTION(GpuStateSetter264);
TARN_GUEST_FUNCTION(GpuStateGetter264);
TARN_GUEST_FUNCTION(GpuStateSetter268);
TARN_GUEST_FUNCTION(GpuStateGetter268);
TARN_GUEST_FUNCTION(GpuStateSetter272);
TARN_GUEST_FUNCTION(GpuStateGetter272);
TARN_GUEST_FUNCTION(GpuStateSetter276);
TARN_GUEST_FUNCTION(GpuStateGetter276);
TARN_GUEST_FUNCTION(GpuStateSetter280);
TARN_GUEST_FUNCTION(GpuStateGetter280);
TARN_GUEST_FUNCTION(GpuStateSetter284);
TARN_GUEST_FUNCTION(GpuStateGetter284);
TARN_GUEST_FUNCTION(GpuStateSetter288);
TARN_GUEST_FUNCTION(GpuStateGetter288);
TARN_GUEST_FUNCTION(GpuStateSetter292);
TARN_GUEST_FUNCTION(GpuStateGetter292);
TARN_GUEST_FUNCTION(GpuStateSetter296);
TARN_GUEST_FUNCTION(GpuStateGetter296);
TARN_GUEST_FUNCTION(GpuStateSetter300);
TARN_GUEST_FUNCTION(GpuStateGetter300);
TARN_GUEST_FUNCTION(GpuStateSetter304);
TARN_GUEST_FUNCTION(GpuStateGetter304);
TARN_GUEST_FUNCTION(GpuStateSetter308);
TARN_GUEST_FUNCTION(GpuStateGetter308);
TARN_GUEST_FUNCTION(GpuStateSetter312);
TARN_GUEST_FUNCTION(GpuStateGetter312);
TARN_GUEST_FUNCTION(GpuStateSetter316);
TARN_GUEST_FUNCTION(GpuStateGetter316);
TARN_GUEST_FUNCTION(GpuStateSetter320);
TARN_GUEST_FUNCTION(GpuStateGetter320);
TARN_GUEST_FUNCTION(GpuStateSetter324);
TARN_GUEST_FUNCTION(GpuStateGetter324);
TARN_GUEST_FUNCTION(GpuStateSetter328);
TARN_GUEST_FUNCTION(GpuStateGetter328);
TARN_GUEST_FUNCTION(GpuStateSetter332);
TARN_GUEST_FUNCTION(GpuStateGetter332);
TARN_GUEST_FUNCTION(GpuStateSetter336);
TARN_GUEST_FUNCTION(GpuStateGetter336);
TARN_GUEST_FUNCTION(GpuStateSetter340);
TARN_GUEST_FUNCTION(GpuStateGetter340);
TARN_GUEST_FUNCTION(GpuStateSetter344);
TARN_GUEST_FUNCTION(GpuStateGetter344);
TARN_GUEST_FUNCTION(GpuStateSetter348);
TARN_GUEST_FUNCTION(GpuStateGetter348);
TARN_GUEST_FUNCTION(GpuStateSetter352);
TARN_GUEST_FUNCTION(GpuStateGetter352);
TARN_GUEST_FUNCTION(GpuStateSetter356);
TARN_GUEST_FUNCTION(GpuStateGetter356);
TARN_GUEST_FUNCTION(GpuStateSetter360);
TARN_GUEST_FUNCTION(GpuStateGetter360);
TARN_GUEST_FUNCTION(GpuStateSetter364);
TARN_GUEST_FUNCTION(GpuStateGetter364);
TARN_GUEST_FUNCTION(GpuStateSetter368);
TARN_GUEST_FUNCTION(GpuStateGetter368);
TARN_GUEST_FUNCTION(GpuStateSetter372);
TARN_GUEST_FUNCTION(GpuStateGetter372);
TARN_GUEST_FUNCTION(GpuStateSetter376);
TARN_GUEST_FUNCTION(GpuStateGetter376);
TARN_GUEST_FUNCTION(GpuStateSetter380);
TARN_GUEST_FUNCTION(GpuStateGetter380);
TARN_GUEST_FUNCTION(GpuStateSetter384);
TARN_GUEST_FUNCTION(GpuStateGetter384);
// The numbers jump from 384 to 448 because the lines follow the order of the lists, render states
// first. States 388 to 444 come after 464. The order does not decide a routine's place in the
// device's tables, which FillStateTables works out from the number.
TARN_GUEST_FUNCTION(GpuStateSetter448);
TARN_GUEST_FUNCTION(GpuStateGetter448);
TARN_GUEST_FUNCTION(GpuStateSetter452);
TARN_GUEST_FUNCTION(GpuStateGetter452);
TARN_GUEST_FUNCTION(GpuStateSetter456);
TARN_GUEST_FUNCTION(GpuStateGetter456);
TARN_GUEST_FUNCTION(GpuStateSetter460);
TARN_GUEST_FUNCTION(GpuStateGetter460);
TARN_GUEST_FUNCTION(GpuStateSetter464);
TARN_GUEST_FUNCTION(GpuStateGetter464);
// From here on the routines are the sampler state ones, with the sampler number between the device
// and the value.
TARN_GUEST_FUNCTION(GpuStateSetter388);
TARN_GUEST_FUNCTION(GpuStateGetter388);
TARN_GUEST_FUNCTION(GpuStateSetter392);
TARN_GUEST_FUNCTION(GpuStateGetter392);
TARN_GUEST_FUNCTION(GpuStateSetter396);
TARN_GUEST_FUNCTION(GpuStateGetter396);
TARN_GUEST_FUNCTION(GpuStateSetter400);
TARN_GUEST_FUNCTION(GpuStateGetter400);
TARN_GUEST_FUNCTION(GpuStateSetter404);
TARN_GUEST_FUNCTION(GpuStateGetter404);
TARN_GUEST_FUNCTION(GpuStateSetter408);
TARN_GUEST_FUNCTION(GpuStateGetter408);
TARN_GUEST_FUNCTION(GpuStateSetter412);
TARN_GUEST_FUNCTION(GpuStateGetter412);
TARN_GUEST_FUNCTION(GpuStateSetter416);
TARN_GUEST_FUNCTION(GpuStateGetter416);
TARN_GUEST_FUNCTION(GpuStateSetter420);
TARN_GUEST_FUNCTION(GpuStateGetter420);
TARN_GUEST_FUNCTION(GpuStateSetter424);
TARN_GUEST_FUNCTION(GpuStateGetter424);
TARN_GUEST_FUNCTION(GpuStateSetter428);
TARN_GUEST_FUNCTION(GpuStateGetter428);
TARN_GUEST_FUNCTION(GpuStateSetter432);
TARN_GUEST_FUNCTION(GpuStateGetter432);
TARN_GUEST_FUNCTION(GpuStateSetter436);
TARN_GUEST_FUNCTION(GpuStateGetter436);
TARN_GUEST_FUNCTION(GpuStateSetter440);
TARN_GUEST_FUNCTION(GpuStateGetter440);
TARN_GUEST_FUNCTION(GpuStateSetter444);
TARN_GUEST_FUNCTION(GpuStateGetter444);

// Fills both tables completely, entries 0 to 116 of each, whatever they held before. The device
// pointer is used without a check and no lock is taken here, so the caller has to pass a device
// object that can be written, before the game makes its first call through the tables.
void FillStateTables(GpuDevice* device) {
// Turns the byte offset s into an index of 4-byte entries. State 388 goes to entry 97 of each
// table, which is byte 96 + 388 = 484 for the setter and 564 + 388 = 952 for the getter. The macro
// is two bare statements, so it works in a plain sequence like the one below, but not as the body
// of an if without braces.
#define ORVIX_STATE_TABLE_ENTRIES(s)                                   \
  device->set_state[s / 4] = TARN_GUEST_ADDRESS(GpuStateSetter##s); \
  device->get_state[s / 4] = TARN_GUEST_ADDRESS(GpuStateGetter##s);
  // Both lists are needed to leave no hole: without the sampler list, entries 97 to 111 would keep
  // their former contents, and a game call through one of them would go to whatever address that
  // was.
  ORVIX_RENDER_STATES(ORVIX_STATE_TABLE_ENTRIES)
  ORVIX_SAMPLER_STATES(ORVIX_STATE_TABLE_ENTRIES)
#undef ORVIX_STATE_TABLE_ENTRIES
}

}  // namespace orvix::console
