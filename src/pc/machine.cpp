// Machine assembly and power-on.
//
// Power-on fills what the BIOS leaves in RAM and ROM before DOS starts (equipment word, memory
// size, the keyboard ring, the tick count, the model byte and the 8x8 font), then the display
// side sets its own BIOS data and the start display. The keyboard and the timer watch the
// program's reads of their BIOS data words through the bus.
#include "pc/machine.h"

#include <cstring>

#include "pc/dos/dos.h"
#include "pc/font8x8.h"
#include "pc/drive/drive.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "pc/profiles.h"
#include "pc/adapters/video_system.h"

namespace pc {

namespace {

constexpr uint32_t kBiosData = 0x400;
constexpr uint32_t kKeyboardHead = kBiosData + 0x1A;
constexpr uint32_t kKeyboardTail = kBiosData + 0x1C;
constexpr uint32_t kTickCount = kBiosData + 0x6C;
constexpr uint32_t kMidnightFlag = kBiosData + 0x70;

class BiosDataWatch final : public ReadWatcher {
public:
    explicit BiosDataWatch(Machine& m) : m_(m) {}
    void before_read(uint32_t linear) override {
        if (linear == kKeyboardHead || linear == kKeyboardTail) {
            m_.keyboard().poll();
        } else if (linear >= kTickCount && linear <= kMidnightFlag) {
            // A word read comes as two byte reads: bring the count up to date once, at its
            // first byte, so that both halves belong to the same moment.
            if (linear == kTickCount || linear == kMidnightFlag) m_.timer().sync_ticks();
        }
    }

private:
    Machine& m_;
};

}  // namespace

Machine::Machine(const MachineConfig& config) { power_on(config); }

Machine::~Machine() { take_apart(); }

void Machine::reset(const MachineConfig& config) {
    take_apart();
    // The parts go in the reverse order of their making: DOS and the units that hold the
    // machine first, the adapter (which the bus and the ports point at) last.
    dos_.reset();
    bios_data_watch_.reset();
    timer_.reset();
    keyboard_.reset();
    video_.reset();
    bus_.clear();
    ports_.clear();
    host_ = nullptr;
    interrupts_enabled_ = true;
    other_activity_ = 0;
    power_on(config);
}

void Machine::take_apart() {
    bus_.set_read_watch(0, 0, nullptr);
    ports_.detach_all();
}

void Machine::power_on(const MachineConfig& config) {
    profile_ = video::find_profile(config.profile);
    if (!profile_) profile_ = video::find_profile("vesa");
    video_ = std::make_unique<video::VideoSystem>(bus_, ports_, *profile_);
    keyboard_ = std::make_unique<Keyboard>(*this);
    std::unique_ptr<Clock> clock;
    if (config.virtual_clock)
        clock = std::make_unique<VirtualClock>(Timer::kVirtualStartCounts);
    else
        clock = make_host_clock();
    timer_ = std::make_unique<Timer>(*this, std::move(clock));
    if (!config.drive) own_drive_ = std::make_unique<HostDrive>();
    drive_ = config.drive ? config.drive : own_drive_.get();
    dos_ = std::make_unique<Dos>(*this);
    ports_.attach(0x40, timer_.get());
    ports_.attach(0x43, timer_.get());
    bios_data_watch_ = std::make_unique<BiosDataWatch>(*this);
    bus_.set_read_watch(kKeyboardHead, kMidnightFlag, bios_data_watch_.get());

    // BIOS data area: one floppy drive, the initial video mode (80x25 colour or monochrome),
    // 640 KB of conventional memory.
    uint8_t* bda = bus_.ram(kBiosData, 0x100);
    const uint16_t equipment = profile_->mono_start ? 0x0031 : 0x0021;
    bda[0x10] = static_cast<uint8_t>(equipment);
    bda[0x11] = static_cast<uint8_t>(equipment >> 8);
    bda[0x13] = static_cast<uint8_t>(640 & 0xFF);
    bda[0x14] = static_cast<uint8_t>(640 >> 8);
    keyboard_->reset();
    timer_->reset();

    // System ROM: the font and the model byte.
    bus_.load_rom(MemoryBus::linear(kFont8x8Segment, kFont8x8Offset), &kFont8x8[0][0], sizeof kFont8x8);
    bus_.fill_rom(MemoryBus::linear(0xF000, 0xFFFE), profile_->model_byte, 1);

    video_->reset();
}

void Machine::int10(Regs& r) { video_->int10(r); }

void Machine::int16(Regs& r) { keyboard_->int16(r); }

void Machine::expect_wait(uint64_t counts) { timer_->expect_wait(counts); }
void Machine::end_wait() { timer_->end_wait(); }

}  // namespace pc
