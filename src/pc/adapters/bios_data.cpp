// The BIOS data area side of a mode set, as a compatible BIOS leaves it.
#include "pc/adapters/adapter.h"

namespace pc::video {

namespace {

// number, text, columns, rows, char height, page bytes, segment, 0065, 0066
constexpr BiosMode kBiosModes[] = {
    {0x00, true, 40, 25, 8, 0x0800, 0xB800, 0x2C, 0x30},
    {0x01, true, 40, 25, 8, 0x0800, 0xB800, 0x28, 0x30},
    {0x02, true, 80, 25, 8, 0x1000, 0xB800, 0x2D, 0x30},
    {0x03, true, 80, 25, 8, 0x1000, 0xB800, 0x29, 0x30},
    {0x04, false, 40, 25, 8, 0x4000, 0xB800, 0x2A, 0x30},
    {0x05, false, 40, 25, 8, 0x4000, 0xB800, 0x2E, 0x30},
    {0x06, false, 80, 25, 8, 0x4000, 0xB800, 0x1E, 0x3F},
    {0x07, true, 80, 25, 14, 0x1000, 0xB000, 0x29, 0x30},
    {0x09, false, 40, 25, 8, 0x8000, 0xB800, 0x29, 0x30},
    {0x0D, false, 40, 25, 8, 0x2000, 0xA000, 0x29, 0x30},
    {0x0E, false, 80, 25, 8, 0x4000, 0xA000, 0x29, 0x30},
    {0x0F, false, 80, 25, 14, 0x8000, 0xA000, 0x29, 0x30},
    {0x10, false, 80, 25, 14, 0x8000, 0xA000, 0x29, 0x30},
    {0x11, false, 80, 30, 16, 0xA000, 0xA000, 0x29, 0x30},
    {0x12, false, 80, 30, 16, 0xA000, 0xA000, 0x29, 0x30},
    {0x13, false, 40, 25, 8, 0xFA00, 0xA000, 0x29, 0x30},
    {0x40, false, 80, 25, 16, 0x8000, 0xB800, 0x1E, 0x3F},  // AT&T 640x400
    {0x74, false, 80, 25, 16, 0x8000, 0xB800, 0x1E, 0x3F},  // Toshiba 640x400
};

}  // namespace

// Linear search of kBiosModes: a number the table lacks (0x08, 0x0A to 0x0C) gives nullptr, which
// Cga::set_mode takes as an unknown mode.
const BiosMode* find_bios_mode(uint8_t number) {
    for (const BiosMode& m : kBiosModes)
        if (m.number == number) return &m;
    return nullptr;
}

void write_bios_mode_data(MemoryBus& bus, const BiosMode& m, uint16_t crtc_port, bool kept) {
    const uint32_t b = kBiosData;
    bus.write8(b + 0x49, m.number);
    bus.write16(b + 0x4A, m.columns);
    bus.write16(b + 0x4C, m.page_bytes);
    // The page start offset at 004E is zeroed, then the sixteen bytes from 0050, the two-byte
    // cursor positions of eight pages.
    bus.write16(b + 0x4E, 0);
    for (uint32_t i = 0; i < 16; ++i) bus.write8(b + 0x50 + i, 0);
    bus.write16(b + 0x60, m.number == 0x07 ? 0x0B0C : 0x0607);
    bus.write8(b + 0x62, 0);
    bus.write16(b + 0x63, crtc_port);
    bus.write8(b + 0x65, m.mode_control);
    bus.write8(b + 0x66, m.colour_select);
    // Stored as rows minus one: 25 rows give 24, the 30 of modes 0x11 and 0x12 give 29.
    bus.write8(b + 0x84, static_cast<uint8_t>(m.rows - 1));
    bus.write16(b + 0x85, m.char_height);
    // Read, then written back with bits 0 to 6 kept: 0x60 with kept true becomes 0xE0; Cga passes
    // kept as !clear.
    const uint8_t info = bus.read8(b + 0x87);
    bus.write8(b + 0x87, static_cast<uint8_t>((info & 0x7F) | (kept ? 0x80 : 0)));
}

}  // namespace pc::video
