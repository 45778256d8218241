// The core's memory pipeline: how a CPU byte at A0000-BFFFF reaches the four planes and how a
// read comes back through the latches.
#include "pc/adapters/vga/vga_core.h"

#include <algorithm>
#include <cstring>

#include "pc/adapters/svga/chipset.h"

namespace pc::video {

std::unique_ptr<PortHandler> make_vga_ports(VgaCore& core, PortRegistry& ports);

VgaCore::VgaCore(MemoryBus& bus, PortRegistry& ports, CoreKind kind, uint32_t memory_bytes,
                 EgaDisplay display, std::unique_ptr<Chipset> chipset)
    : bus_(bus), ports_(ports), kind_(kind), display_(display), chipset_(std::move(chipset)) {
    if (chipset_) memory_bytes = std::max(memory_bytes, chipset_->memory_bytes());
    // The MCGA's 64 KB are one linear bank, not four planes; the planar store needs four times that.
    if (kind == CoreKind::mcga) memory_bytes = std::max<uint32_t>(memory_bytes, 256 * 1024);
    memory_.assign_zero(std::max<uint32_t>(memory_bytes, 64 * 1024));
    port_unit_ = make_vga_ports(*this, ports_);
    if (chipset_) {
        chipset_->attach(*this, ports_);
        chipset_->reset();
    }
}

VgaCore::~VgaCore() = default;

void VgaCore::set_misc_output(uint8_t v) {
    regs.misc_output = v;
    if (chipset_) chipset_->misc_output_written(v);
    changed();
}

// Memory map select (graphics register 6 bits 2-3) decides which part of A0000-BFFFF the board
// answers; the chipset's bank moves the window through the board's memory.
bool VgaCore::map_address(uint32_t linear, bool for_write, uint32_t& address) const {
    static constexpr uint32_t kBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr uint32_t kSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    const unsigned map = (regs.gc[6] >> 2) & 3;
    if (linear < kBase[map] || linear >= kBase[map] + kSize[map]) return false;
    address = linear - kBase[map];
    if (chipset_) address += for_write ? chipset_->write_window_offset() : chipset_->read_window_offset();
    return true;
}

uint8_t VgaCore::read(uint32_t linear) {
    uint32_t a = 0;
    if (!map_address(linear, false, a)) return 0xFF;
    const uint32_t size = memory_bytes();
    if (regs.seq[4] & 0x08) {  // chain-4: the byte address is the memory index
        if (a >= size) return 0xFF;
        use_cells(a / 4, 1, false);
        return memory_[a];
    }
    if (!(regs.seq[4] & 0x04)) {
        // Odd/even: address bit 0 picks plane 0 or 1 (2 or 3), the rest addresses within it, so
        // two planes together hold twice a plane's bytes.
        const uint32_t plane = (a & 1) | (regs.gc[4] & 2);
        const uint32_t cell = (a >> 1) % (size / 4);
        use_cells(cell, 1, false);
        return memory_[cell * 4 + plane];
    }
    a %= size / 4;  // addresses past the planes wrap, as on a board with less memory
    use_cells(a, 1, false);
    for (unsigned p = 0; p < 4; ++p) regs.latch[p] = memory_[a * 4 + p];
    if (regs.gc[5] & 0x08) {  // read mode 1: colour compare
        uint8_t result = 0xFF;
        for (unsigned p = 0; p < 4; ++p) {
            if (!(regs.gc[7] & (1u << p))) continue;
            const uint8_t want = (regs.gc[2] & (1u << p)) ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(regs.latch[p] ^ want));
        }
        return result;
    }
    return regs.latch[regs.gc[4] & 3];
}

void VgaCore::write(uint32_t linear, uint8_t value) {
    uint32_t a = 0;
    if (!map_address(linear, true, a)) return;
    const uint32_t size = memory_bytes();
    const uint8_t map_mask = regs.seq[2] & 0x0F;
    changed();
    if (regs.seq[4] & 0x08) {
        if (a < size && (map_mask & (1u << (a & 3)))) {
            use_cells(a / 4, 1, true);
            memory_[a] = value;
        }
        return;
    }
    if (!(regs.seq[4] & 0x04)) {
        const uint32_t plane = a & 1;
        const uint32_t cell = (a >> 1) % (size / 4);
        use_cells(cell, 1, true);
        for (uint32_t p : {plane, plane | 2u})
            if (map_mask & (1u << p)) memory_[cell * 4 + p] = value;
        return;
    }
    a %= size / 4;
    use_cells(a, 1, true);
    const uint8_t rotate = regs.gc[3] & 7;
    const uint8_t function = (regs.gc[3] >> 3) & 3;
    const uint8_t rotated = static_cast<uint8_t>((value >> rotate) | (value << ((8 - rotate) & 7)));
    uint8_t bit_mask = regs.gc[8];
    const unsigned write_mode = regs.gc[5] & 3;
    uint8_t* const cell = memory_.data() + static_cast<size_t>(a) * 4;
    if (write_mode == 0 && bit_mask == 0xFF && (regs.gc[1] & map_mask) == 0) {
        // Write mode 0 with every bit and no set/reset for the planes written: the rotated byte
        // through the function with the latches (a pixel drawn AND then OR or XOR comes this way).
        for (unsigned p = 0; p < 4; ++p) {
            if (!(map_mask & (1u << p))) continue;
            const uint8_t latch = regs.latch[p];
            cell[p] = function == 1 ? static_cast<uint8_t>(rotated & latch)
                      : function == 2 ? static_cast<uint8_t>(rotated | latch)
                      : function == 3 ? static_cast<uint8_t>(rotated ^ latch)
                                      : rotated;
        }
        return;
    }
    uint8_t out[4];
    for (unsigned p = 0; p < 4; ++p) {
        const uint8_t sr = (regs.gc[0] & (1u << p)) ? 0xFF : 0x00;
        uint8_t data = 0;
        switch (write_mode) {
        case 0: data = (regs.gc[1] & (1u << p)) ? sr : rotated; break;
        case 1: data = regs.latch[p]; break;
        case 2: data = (value & (1u << p)) ? 0xFF : 0x00; break;
        default: data = sr; break;
        }
        if (write_mode != 1) {
            switch (function) {
            case 1: data &= regs.latch[p]; break;
            case 2: data |= regs.latch[p]; break;
            case 3: data ^= regs.latch[p]; break;
            default: break;
            }
            uint8_t mask = bit_mask;
            if (write_mode == 3) mask &= rotated;
            data = static_cast<uint8_t>((data & mask) | (regs.latch[p] & ~mask));
        }
        out[p] = data;
    }
    for (unsigned p = 0; p < 4; ++p)
        if (map_mask & (1u << p)) cell[p] = out[p];
}

// A block whose first and last bytes are both in the window lies in it whole, at consecutive
// memory addresses from `address` on.
bool VgaCore::map_block(uint32_t linear, uint32_t count, bool for_write, uint32_t& address) const {
    uint32_t last = 0;
    return count != 0 && map_address(linear, for_write, address) &&
           map_address(linear + count - 1, for_write, last) && last - address == count - 1;
}

// Planar addressing (neither chain-4 nor odd/even) for a block that stays inside the planes,
// so that no address wraps.
bool VgaCore::planar_block(uint32_t address, uint32_t count) const {
    return (regs.seq[4] & 0x0C) == 0x04 && static_cast<uint64_t>(address) + count <= memory_bytes() / 4;
}

// Blocks take the shortcuts of the layouts the program moves whole lines in (chain-4, odd/even
// text, and planar in the plain read and write modes); every other case goes byte by byte
// through the pipeline above.
void VgaCore::read_block(uint32_t linear, uint8_t* bytes, uint32_t count) {
    uint32_t a = 0;
    const uint32_t size = memory_bytes();
    if (map_block(linear, count, false, a)) {
        if (regs.seq[4] & 0x08) {
            if (static_cast<uint64_t>(a) + count <= size) {
                use_block(a, count, false);
                std::memcpy(bytes, memory_.data() + a, count);
                return;
            }
        } else if (planar_block(a, count) && !(regs.gc[5] & 0x08)) {
            use_block(a, count, false);
            // Read mode 0: the read map's plane; the latches keep the last address's bytes.
            const uint8_t* from = memory_.data() + static_cast<size_t>(a) * 4 + (regs.gc[4] & 3);
            for (uint32_t i = 0; i < count; ++i) bytes[i] = from[static_cast<size_t>(i) * 4];
            std::memcpy(regs.latch.data(), memory_.data() + static_cast<size_t>(a + count - 1) * 4, 4);
            return;
        } else if (!(regs.seq[4] & 0x04)) {
            const uint32_t quarter = size / 4;
            const uint32_t high = regs.gc[4] & 2;
            use_block(a, count, false);
            uint32_t cell = (a >> 1) % quarter;
            uint32_t i = 0;
            if (a & 1) {
                bytes[i++] = memory_[cell * 4 + (1 | high)];
                if (++cell == quarter) cell = 0;
            }
            // Whole cells, an even and an odd byte each, in runs up to the end of the planes.
            while (count - i >= 2) {
                const uint32_t run = std::min((count - i) / 2, quarter - cell);
                const uint8_t* from = memory_.data() + static_cast<size_t>(cell) * 4 + high;
                uint8_t* to = bytes + i;
                for (uint32_t k = 0; k < run; ++k) std::memcpy(to + 2 * k, from + 4 * k, 2);
                i += 2 * run;
                cell += run;
                if (cell == quarter) cell = 0;
            }
            if (i < count) bytes[i] = memory_[cell * 4 + high];
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) bytes[i] = VgaCore::read(linear + i);
}

void VgaCore::write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    uint32_t a = 0;
    const uint32_t size = memory_bytes();
    const uint8_t map_mask = regs.seq[2] & 0x0F;
    if (map_block(linear, count, true, a)) {
        if (regs.seq[4] & 0x08) {
            if (map_mask == 0x0F && static_cast<uint64_t>(a) + count <= size) {
                use_block(a, count, true);
                std::memcpy(memory_.data() + a, bytes, count);
                generation_ += count;
                return;
            }
        } else if (!(regs.seq[4] & 0x04)) {
            const uint32_t quarter = size / 4;
            use_block(a, count, true);
            uint32_t cell = (a >> 1) % quarter;
            uint32_t i = 0;
            // An even byte goes to planes 0 and 2, an odd one to planes 1 and 3, as the map mask allows.
            auto put = [&](uint32_t at, uint32_t plane, uint8_t value) {
                if (map_mask & (1u << plane)) memory_[at * 4 + plane] = value;
                if (map_mask & (4u << plane)) memory_[at * 4 + (plane | 2)] = value;
            };
            if (a & 1) {
                put(cell, 1, bytes[i++]);
                if (++cell == quarter) cell = 0;
            }
            // Whole cells in runs up to the end of the planes; text (planes 0 and 1) as two copies.
            while (count - i >= 2) {
                const uint32_t run = std::min((count - i) / 2, quarter - cell);
                const uint8_t* from = bytes + i;
                if (map_mask == 0x03) {
                    uint8_t* to = memory_.data() + static_cast<size_t>(cell) * 4;
                    for (uint32_t k = 0; k < run; ++k) std::memcpy(to + 4 * k, from + 2 * k, 2);
                } else {
                    for (uint32_t k = 0; k < run; ++k) {
                        put(cell + k, 0, from[2 * k]);
                        put(cell + k, 1, from[2 * k + 1]);
                    }
                }
                i += 2 * run;
                cell += run;
                if (cell == quarter) cell = 0;
            }
            if (i < count) put(cell, 0, bytes[i]);
            generation_ += count;
            return;
        } else if (planar_block(a, count) && (regs.gc[5] & 3) == 0 && regs.gc[3] == 0 && regs.gc[8] == 0xFF &&
                   (regs.gc[1] & map_mask) == 0) {
            // Write mode 0 with nothing in the way (no rotation or function, set/reset off for
            // the planes written, every bit): each byte goes straight into the planes of the map mask.
            use_block(a, count, true);
            uint8_t* to = memory_.data() + static_cast<size_t>(a) * 4;
            for (unsigned p = 0; p < 4; ++p) {
                if (!(map_mask & (1u << p))) continue;
                for (uint32_t i = 0; i < count; ++i) to[static_cast<size_t>(i) * 4 + p] = bytes[i];
            }
            generation_ += count;  // one notice for the block, counted as its bytes would be
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) VgaCore::write(linear + i, bytes[i]);
}

void VgaCore::use_tracked_cells(uint32_t first_cell, uint32_t count, bool writing) {
    static_assert(kTrackedCells / kCellsPerPage <= 16, "one bit of a uint16_t per page");
    const uint32_t tracked = std::min(kTrackedCells, memory_bytes() / 4);
    if (writing && uint64_t{first_cell} + count > tracked) dirty_beyond_ = true;
    if (first_cell >= tracked) return;
    const uint32_t last_cell = std::min<uint64_t>(uint64_t{first_cell} + count, tracked) - 1;
    const uint32_t first_page = first_cell / kCellsPerPage, last_page = last_cell / kCellsPerPage;
    const uint16_t pages = static_cast<uint16_t>(((2u << last_page) - 1) & ~((1u << first_page) - 1));
    if (uint16_t fill = blank_pending_ & pages) {
        blank_pending_ &= static_cast<uint16_t>(~fill);
        dirty_ |= fill;
        static constexpr uint8_t kBlank[2] = {0x20, 0x07};
        uint16_t blank;
        std::memcpy(&blank, kBlank, 2);
        for (uint32_t page = 0; fill != 0; ++page, fill >>= 1) {
            if (!(fill & 1)) continue;
            // Only stores: a read first would fault a fresh page in twice, for the read and the write.
            uint8_t* cell = memory_.data() + static_cast<size_t>(page) * kCellsPerPage * 4;
            uint8_t* const end = cell + kCellsPerPage * 4;
            for (; cell != end; cell += 32)
                for (int k = 0; k < 8; ++k) std::memcpy(cell + 4 * k, &blank, 2);
        }
    }
    if (writing) dirty_ |= pages;
}

void VgaCore::use_block(uint32_t address, uint32_t count, bool writing) {
    if (count == 0) return;
    const uint32_t last = address + count - 1;
    if (regs.seq[4] & 0x08) {
        use_cells(address / 4, last / 4 - address / 4 + 1, writing);
    } else if (!(regs.seq[4] & 0x04)) {
        // Odd/even: two bytes a cell; a block that runs past the planes' end wraps to cell 0.
        const uint32_t quarter = memory_bytes() / 4;
        const uint32_t first_cell = (address >> 1) % quarter;
        const uint32_t cells = (last >> 1) - (address >> 1) + 1;
        if (first_cell + cells <= quarter) {
            use_cells(first_cell, cells, writing);
        } else {
            use_all_cells(writing);
        }
    } else {
        use_cells(address, count, writing);
    }
}

void VgaCore::blank_text_cells() {
    const uint32_t cells = std::min(kTrackedCells, memory_bytes() / 4);
    const uint32_t pages = cells / kCellsPerPage;
    blank_pending_ = static_cast<uint16_t>((1u << pages) - 1);
    // Cells short of a whole page (a store smaller than 64 KB, which the core never has) at once.
    for (uint32_t c = pages * kCellsPerPage; c < cells; ++c) {
        memory_[c * 4] = 0x20;
        memory_[c * 4 + 1] = 0x07;
        dirty_ |= static_cast<uint16_t>(1u << (c / kCellsPerPage));
    }
}

void VgaCore::clear_memory() {
    const size_t tracked = std::min<size_t>(size_t{kTrackedCells} * 4, memory_.size());
    // Zeros over the tracked pages that may hold something else, and the rest handed back.
    for (uint32_t page = 0; page * kCellsPerPage * 4 < tracked; ++page) {
        if (!(dirty_ & (1u << page))) continue;
        const size_t at = size_t{page} * kCellsPerPage * 4;
        std::memset(memory_.data() + at, 0, std::min<size_t>(kCellsPerPage * 4, tracked - at));
    }
    if (dirty_beyond_) memory_.clear_from(tracked);
    blank_pending_ = 0;
    dirty_ = 0;
    dirty_beyond_ = false;
}

void VgaCore::write_crtc(uint8_t index, uint8_t value) {
    if (chipset_ && chipset_->crtc_write(index, value)) { changed(); return; }
    if (index >= regs.crtc.size()) return;
    // Register protection (0x11 bit 7) locks 0-7, except the line compare bit of 7.
    if ((regs.crtc[0x11] & 0x80) && index <= 7) {
        if (index == 7) regs.crtc[7] = static_cast<uint8_t>((regs.crtc[7] & ~0x10) | (value & 0x10));
        return;
    }
    regs.crtc[index] = value;
    changed();
}

uint8_t VgaCore::read_crtc(uint8_t index) {
    uint8_t v = 0;
    if (chipset_ && chipset_->crtc_read(index, v)) return v;
    if (index >= regs.crtc.size()) return 0;
    return regs.crtc[index];
}

void VgaCore::load_dac(const uint8_t* triples, int first, int count) {
    const int entries = std::min(count, 256 - first);
    uint8_t* to = regs.dac.data() + first * 3;
    for (int k = 0; k < entries * 3; ++k) to[k] = triples[k] & 0x3F;
    changed();
}

}  // namespace pc::video
