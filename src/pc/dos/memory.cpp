// The DOS memory arena calls: a real chain of memory control blocks in RAM, which the program
// also walks and edits by itself.
#include "pc/dos/dos.h"
#include "pc/dos/dos_impl.h"

namespace pc {

// First fit: the chain is walked from kSystemMcb, and the first free block that is big enough once
// merged is taken by the current PSP, or by kOwnerDos when there is none. The guard ends a chain
// that loops after 0x10000 headers.
DosResult Dos::allocate_48(uint16_t paragraphs) {
    Impl& d = *impl_;
    d.machine.note_activity();
    uint16_t largest = 0;
    uint32_t at = kSystemMcb;
    for (int guard = 0; guard < 0x10000; ++guard) {
        Mcb mcb;
        // Every header must lie below kArenaEnd, be readable and be typed 'M' or 'Z'. Anything
        // else fails the whole call as a trashed arena.
        if (at >= kArenaEnd || !d.read_mcb(static_cast<uint16_t>(at), mcb) || (mcb.type != 'M' && mcb.type != 'Z'))
            return fail(kDosArenaTrashed);
        if (mcb.owner == 0) {
            // Free neighbours are merged before the size test, so runs of freed blocks count as
            // one.
            if (!d.merge_free_followers(static_cast<uint16_t>(at), mcb)) return fail(kDosArenaTrashed);
            if (mcb.size >= paragraphs) {
                mcb.owner = d.psp ? d.psp : kOwnerDos;
                d.split(static_cast<uint16_t>(at), mcb, paragraphs);
                // The data begins one paragraph past its header: a header at 0x1000 returns
                // 0x1001.
                return success(static_cast<uint16_t>(at + 1));
            }
            if (mcb.size > largest) largest = mcb.size;
        }
        if (mcb.type == 'Z') break;
        at = Impl::next_of(static_cast<uint16_t>(at), mcb);
    }
    DosResult r = fail(kDosNoMemory);
    // On failure, bx holds the largest free block met, so the caller can ask again for that much.
    r.bx = largest;
    return r;
}

DosResult Dos::free_49(uint16_t segment) {
    Impl& d = *impl_;
    d.machine.note_activity();
    // Segment 0 would wrap to header 0xFFFF, so it is refused before is_block.
    const uint16_t header = static_cast<uint16_t>(segment - 1);
    bool trashed = false;
    if (segment == 0 || !d.is_block(header, trashed)) return fail(trashed ? kDosArenaTrashed : kDosInvalidBlock);
    Mcb mcb;
    d.read_mcb(header, mcb);
    // Freeing only clears the owner; neighbours are merged later by allocate_48 or resize_4a.
    mcb.owner = 0;
    d.write_mcb(header, mcb);
    return success();
}

DosResult Dos::resize_4a(uint16_t segment, uint16_t paragraphs) {
    Impl& d = *impl_;
    d.machine.note_activity();
    const uint16_t header = static_cast<uint16_t>(segment - 1);
    bool trashed = false;
    if (segment == 0 || !d.is_block(header, trashed)) return fail(trashed ? kDosArenaTrashed : kDosInvalidBlock);
    Mcb mcb;
    d.read_mcb(header, mcb);
    if (paragraphs <= mcb.size) {
        d.split(header, mcb, paragraphs);
        return success();
    }
    // Growing takes the free blocks that follow.
    Mcb grown = mcb;
    // The owner is held aside during the merge and put back on the merged header.
    const uint16_t owner = grown.owner;
    grown.owner = 0;
    if (!d.merge_free_followers(header, grown)) return fail(kDosArenaTrashed);
    grown.owner = owner;
    if (grown.size < paragraphs) {
        // Not enough: the block stays as it was; what follows it is left free.
        if (grown.size > mcb.size) {
            // For example, a 10-paragraph block grown to 30 gets a new free header at header+11 of
            // 30-10-1 = 19 paragraphs, since the header takes one. Its type is the merged block's,
            // so a run that reached 'Z' stays last.
            Mcb rest{grown.type, 0, static_cast<uint16_t>(grown.size - mcb.size - 1)};
            d.write_mcb(static_cast<uint16_t>(header + 1 + mcb.size), rest);
        }
        d.write_mcb(header, mcb);
        DosResult r = fail(kDosNoMemory);
        // bx reports the size the block could reach with all its free followers.
        r.bx = grown.size;
        return r;
    }
    d.split(header, grown, paragraphs);
    return success();
}

}  // namespace pc
