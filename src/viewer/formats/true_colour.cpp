// The 24-bit colour reduction: counting, cutting the colour boxes, pairing the cells with their
// entries, and mapping the pixels.
#include "viewer/formats/true_colour.h"

#include <climits>
#include <cstring>

#include "viewer/runtime/far_memory.h"

namespace tavro {

// Frees what ready() obtained. A segment still at 0 was never allocated, so this also undoes a
// ready() that failed part way.
TrueColour::~TrueColour() {
    if (small_segment_ != 0) far_free(p_, small_segment_);
    if (segment_ != 0) far_free(p_, segment_);
}

bool TrueColour::ready() {
    // Rounded up to whole 16-byte paragraphs: the small block's 15104 bytes make exactly 944.
    constexpr uint16_t kSmallParagraphs = (kSmallBytes + 15) / 16;
    small_segment_ = far_alloc(p_, kSmallParagraphs);
    if (small_segment_ == 0) return false;
    small_ = far_ptr(p_, small_segment_, 0, kSmallParagraphs * 16u);
    if (small_ == nullptr) return false;
    // Starting from zero matters here. A hash slot of 0 is empty, the sums start empty, and a
    // cache slot of 0 can match no cell because slots store the cell plus one.
    std::memset(small_, 0, kSmallParagraphs * 16u);
    // The picture's own block is used only when it can hold the whole work area of 69632 bytes.
    // Otherwise a far block of that size is taken, and the destructor frees it.
    if (picture_ != nullptr && picture_bytes_ >= kWorkBytes) {
        base_ = picture_;
        in_picture_ = true;
    } else {
        constexpr uint16_t kWorkParagraphs = (kWorkBytes + 15) / 16;
        segment_ = far_alloc(p_, kWorkParagraphs);
        if (segment_ == 0) return false;
        base_ = far_ptr(p_, segment_, 0, kWorkParagraphs * 16u);
        if (base_ == nullptr) return false;
    }
    // The histogram must start at zero because count() only increments it; a zero cell later means
    // a level combination absent from the picture.
    std::memset(base_, 0, kWorkBytes);
    return true;
}

void TrueColour::count(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b, uint32_t n) {
    uint16_t* __restrict histogram = cells_();
    for (uint32_t x = 0; x < n; ++x) {
        // Five bits per channel, red highest: r 200, g 100, b 7 give cell 25 << 10 | 12 << 5 | 0 =
        // 25984.
        uint16_t& cell = histogram[cell_of(r[x], g[x], b[x])];
        // The count saturates instead of wrapping, so a crowded cell never reads as empty; its
        // weight is then capped at 65535.
        if (cell != 0xFFFF) ++cell;
        // Once a 257th distinct colour appears, exact mode is dropped for good and only the
        // histogram goes on.
        if (exact_ && find_or_add(r[x], g[x], b[x]) < 0) exact_ = false;
    }
}

void TrueColour::make_palette(uint8_t* palette) {
    // Unused entries stay black. Exact colours go in planar order, each 8-bit level shifted down
    // to 6 bits, so 200 becomes 50.
    std::memset(palette, 0, 768);
    palette_ = palette;
    if (exact_) {
        const uint8_t* colours = colours_();
        for (uint32_t i = 0; i < exact_count_; ++i)
            for (uint32_t k = 0; k < 3; ++k) palette[256 * k + i] = static_cast<uint8_t>(colours[3 * i + k] >> 2);
        return;
    }
    // The order matters: pair_cells() overwrites the histogram counts that split_boxes() reads.
    split_boxes();
    pair_cells();
    // map() accumulates each entry's pixels into these sums, and finish() turns them into means.
    std::memset(sums_(), 0, kEntries * sizeof(Sum));
}

void TrueColour::map(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
             uint8_t* __restrict out, uint32_t n) {
    // In exact mode a pixel's index is its colour's place in the exact table filled during
    // count().
    if (exact_) {
        for (uint32_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(find_or_add(r[x], g[x], b[x]));
        return;
    }
    // Each cell holds its two nearest entries: the nearer one takes the pixel. The lines from
    // `out` on may lie over the pairs (cells_() is at the start of the work area).
    const uint16_t* pairs = cells_();
    // A pair is usable only while its two bytes lie before `out`. With `out` 10000 bytes into the
    // block, cells 0 to 4999 are read directly and later ones are paired again. With a block of
    // its own, every pair is intact.
    const uint32_t intact = in_picture_ ? static_cast<uint32_t>(out - base_) / 2 : kCells;
    const uint8_t* __restrict pr = palette_;
    const uint8_t* __restrict pg = palette_ + 256;
    const uint8_t* __restrict pb = palette_ + 512;
    for (uint32_t x = 0; x < n; ++x) {
        // Pixel levels are brought to 6 bits to compare with the palette, which still holds 6-bit
        // levels in planar order.
        const int cr = r[x] >> 2, cg = g[x] >> 2, cb = b[x] >> 2;
        const uint32_t cell = cell_of(r[x], g[x], b[x]);
        const uint32_t pair = cell < intact ? pairs[cell] : pair_again(cell);
        const uint32_t e0 = pair & 0xFFu, e1 = pair >> 8;
        const int d0 = square(cr - pr[e0]) + square(cg - pg[e0]) + square(cb - pb[e0]);
        const int d1 = square(cr - pr[e1]) + square(cg - pg[e1]) + square(cb - pb[e1]);
        // On a tie the cell's nearest entry e0 wins. When the pair holds one entry twice, both
        // distances are equal.
        out[x] = static_cast<uint8_t>(d1 < d0 ? e1 : e0);
    }
    // The entries' sums: every pixel of a small picture; of a larger one, every second pixel
    // of each line, alternately the even and the odd ones (the means hardly differ, and
    // the sums cost much of the pass).
    Sum* __restrict sums = sums_();
    // The parity flips on every call, so successive lines sample pixels 1, 3, 5 and so on, then 0,
    // 2, 4 and so on. It is ignored when every pixel is summed.
    line_parity_ ^= 1;
    const uint32_t step = sample_ ? 2 : 1;
    for (uint32_t x = sample_ ? line_parity_ : 0; x < n; x += step) {
        Sum& s = sums[out[x]];
        s.v[0] += r[x] >> 2u;
        s.v[1] += g[x] >> 2u;
        s.v[2] += b[x] >> 2u;
        ++s.n;
    }
}

void TrueColour::finish() {
    if (!exact_) {
        const Sum* sums = sums_();
        for (uint32_t i = 0; i < entries_; ++i) {
            // Entries that got no pixel keep their box mean. The division rounds to nearest: a sum
            // of 7 over 2 pixels gives (14 + 2) / 4 = 4.
            if (sums[i].n == 0) continue;
            for (uint32_t k = 0; k < 3; ++k)
                palette_[256 * k + i] = static_cast<uint8_t>((2 * sums[i].v[k] + sums[i].n) / (2 * sums[i].n));
        }
    }
    // The cache area is used as scratch for turning planar order into RGB order; the static_assert
    // ensures it holds at least 768 bytes.
    uint8_t* planes = small_ + kCacheAt;  // no longer needed
    std::memcpy(planes, palette_, 768);
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t k = 0; k < 3; ++k) palette_[3 * i + k] = planes[256 * k + i];
}

// Open addressing with linear probing. A slot holds the colour's index plus one, so 0 marks an
// empty slot. With at most 256 colours in 1024 slots, a probe always reaches an empty slot.
int TrueColour::find_or_add(uint8_t r, uint8_t g, uint8_t b) {
    uint16_t* hash = hash_();
    uint8_t* colours = colours_();
    uint32_t slot = ((static_cast<uint32_t>(r) * 0x9E37u) ^ (static_cast<uint32_t>(g) * 0x7F4Bu) ^
                     (static_cast<uint32_t>(b) * 0x3C6Fu)) % kHashSlots;
    for (;; slot = (slot + 1) % kHashSlots) {
        const uint16_t held = hash[slot];
        if (held == 0) break;
        const uint8_t* c = colours + 3u * (held - 1u);
        if (c[0] == r && c[1] == g && c[2] == b) return held - 1;
    }
    // A new colour met when all 256 entries are taken is not added, and the call yields -1.
    if (exact_count_ == 256) return -1;
    uint8_t* c = colours + 3u * exact_count_;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    hash[slot] = static_cast<uint16_t>(++exact_count_);
    return exact_count_ - 1;
}

// Example with lo 5 and hi 8: cells 2 to 4. Cell 2 holds level 5 only (m 1, s1 5, s2 25), cell 3
// levels 6 and 7 (m 2, s1 13, s2 85), and cell 4 level 8 (m 1, s1 8, s2 64).
void TrueColour::cover(Cover& a, uint32_t lo, uint32_t hi) {
    a.first = lo >> 1, a.last = hi >> 1;
    for (uint32_t c = a.first; c <= a.last; ++c) {
        const uint32_t from = 2 * c < lo ? lo : 2 * c, to = 2 * c + 1 > hi ? hi : 2 * c + 1;
        a.m[c] = to - from + 1;
        a.s1[c] = from + (to > from ? to : 0);
        a.s2[c] = from * from + (to > from ? to * to : 0);
    }
}

// Each 6-bit colour of a cell inside the box weighs the cell's full count n, eight times an even
// share. The factor is the same for every cell, so spreads and errors compare as they would with
// the true shares.
void TrueColour::slice_box(const Box& box, uint32_t axis, Moments* slices) {
    std::memset(slices, 0, 64 * sizeof(Moments));
    Cover c[3];
    for (uint32_t k = 0; k < 3; ++k) cover(c[k], box.lo[k], box.hi[k]);
    // Axis 0 leaves 1 and 2, axis 1 leaves 0 and 2, and axis 2 leaves 0 and 1.
    const uint32_t o1 = axis == 0 ? 1 : 0, o2 = axis == 2 ? 1 : 2;  // the other two axes
    const uint16_t* histogram = cells_();
    uint32_t at[3];
    for (at[0] = c[0].first; at[0] <= c[0].last; ++at[0])
        for (at[1] = c[1].first; at[1] <= c[1].last; ++at[1]) {
            const uint32_t row = (at[0] << 10) | (at[1] << 5);
            for (at[2] = c[2].first; at[2] <= c[2].last; ++at[2]) {
                const uint32_t n = histogram[row | at[2]];
                if (n == 0) continue;
                const uint32_t a1 = at[o1], a2 = at[o2], a = at[axis];
                const uint32_t m1 = c[o1].m[a1], m2 = c[o2].m[a2];
                const uint32_t w = n * m1 * m2;  // pixels at each level of the axis
                // These are the two other axes' level sums, each weighted by the number of levels
                // on the remaining axis; rest holds the matching squared levels.
                const uint32_t t1 = n * c[o1].s1[a1] * m2, t2 = n * m1 * c[o2].s1[a2];
                const uint64_t rest = uint64_t{n} * (c[o1].s2[a1] * m2 + m1 * c[o2].s2[a2]);
                const uint32_t from = 2 * a < box.lo[axis] ? box.lo[axis] : 2 * a;
                const uint32_t to = 2 * a + 1 > box.hi[axis] ? box.hi[axis] : 2 * a + 1;
                // Each of the cell's one or two levels along the axis that lie in the box takes
                // the same moments.
                for (uint32_t v = from; v <= to; ++v) {
                    Moments& s = slices[v];
                    s.n += w;
                    s.s[axis] += w * v;
                    s.s[o1] += t1;
                    s.s[o2] += t2;
                    s.q += uint64_t{w} * v * v + rest;
                }
            }
        }
}

// The starting box bounds the cells in use, widened to 6 bits: red cells 3 to 10 become levels 6
// to 21.
void TrueColour::split_boxes() {
    Box* boxes = boxes_();
    float* errors = errors_();
    Moments* slices = slices_();
    Box all_cells{{31, 31, 31}, {0, 0, 0}};
    const uint16_t* histogram = cells_();
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        if (histogram[cell] == 0) continue;
        const uint32_t c[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < all_cells.lo[k]) all_cells.lo[k] = static_cast<uint8_t>(c[k]);
            if (c[k] > all_cells.hi[k]) all_cells.hi[k] = static_cast<uint8_t>(c[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        all_cells.lo[k] = static_cast<uint8_t>(2 * all_cells.lo[k]);
        all_cells.hi[k] = static_cast<uint8_t>(2 * all_cells.hi[k] + 1);
    }
    boxes[0] = all_cells;
    errors[0] = 1.0f;  // split first, whatever it holds
    uint32_t count = 1;
    while (count < kEntries) {
        uint32_t worst = 0;
        for (uint32_t i = 1; i < count; ++i)
            if (errors[i] > errors[worst]) worst = i;
        // Stops when the worst error is not positive, so no box is worth splitting further.
        if (!(errors[worst] > 0.0f)) break;
        Box& box = boxes[worst];
        // The cut along the box's longest side that leaves the least error: the largest sum
        // of the halves' spreads. Only a slice in use can end the lower half.
        uint32_t axis = 0;
        // Ties go to the lower axis: red before green, green before blue.
        for (uint32_t k = 1; k < 3; ++k)
            if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
        slice_box(box, axis, slices);
        // Empty levels at either end are dropped, shrinking the box to its used range.
        uint32_t first = box.lo[axis], last = box.hi[axis];
        while (slices[first].n == 0 && first < last) ++first;
        while (slices[last].n == 0 && last > first) --last;
        if (first == last) {
            // One level of this side in use: the box narrowed to it, or, when that leaves
            // a single colour, done.
            box.lo[axis] = box.hi[axis] = static_cast<uint8_t>(first);
            if (box.lo[0] == box.hi[0] && box.lo[1] == box.hi[1] && box.lo[2] == box.hi[2]) errors[worst] = 0.0f;
            continue;
        }
        box.lo[axis] = static_cast<uint8_t>(first);
        box.hi[axis] = static_cast<uint8_t>(last);
        Moments all{};
        for (uint32_t v = first; v <= last; ++v) all.add(slices[v]);
        uint32_t best_cut = first, best_next = last;
        double best = -1;
        Moments best_low{}, best_high{}, low{};
        // Maximising the halves' summed spreads minimises their summed error, since the total of
        // squared levels is fixed. Stopping before `last` keeps the upper half non-empty.
        for (uint32_t v = first; v < last; ++v) {
            if (slices[v].n == 0) continue;
            low.add(slices[v]);
            Moments high = all;
            high.n -= low.n, high.q -= low.q;
            for (int k = 0; k < 3; ++k) high.s[k] -= low.s[k];
            const double score = low.spread() + high.spread();
            if (score > best) {
                best = score, best_cut = v, best_low = low, best_high = high;
                best_next = v + 1;  // the upper half's first level in use
                while (slices[best_next].n == 0) ++best_next;
            }
        }
        Box high = box;
        box.hi[axis] = static_cast<uint8_t>(best_cut);
        high.lo[axis] = static_cast<uint8_t>(best_next);
        // The lower half keeps the worst box's place; the upper half is appended.
        errors[worst] = static_cast<float>(best_low.error());
        errors[count] = static_cast<float>(best_high.error());
        boxes[count++] = high;
    }
    entries_ = count;
    // Each box's mean comes from its slices along red, rounded to nearest as in finish(). Entries
    // past `count` stay black.
    for (uint32_t i = 0; i < count; ++i) {
        slice_box(boxes[i], 0, slices);
        Moments all{};
        for (uint32_t v = boxes[i].lo[0]; v <= boxes[i].hi[0]; ++v) all.add(slices[v]);
        if (all.n == 0) continue;
        for (uint32_t k = 0; k < 3; ++k)
            palette_[256 * k + i] = static_cast<uint8_t>((2 * uint64_t{all.s[k]} + all.n) / (2 * uint64_t{all.n}));
    }
}

void TrueColour::pair_cells() {
    uint16_t* cells = cells_();
    uint8_t candidates[kEntries];
    // Block 300, for example, starts at red 16, green 20, blue 16.
    for (uint32_t block = 0; block < 512; ++block) {
        // The block's first cell: red, green and blue levels, each a multiple of 4.
        const uint32_t r0 = (block >> 6) * 4, g0 = ((block >> 3) & 7) * 4, b0 = (block & 7) * 4;
        // Four adjacent 16-bit cells along blue are tested with one 8-byte read. Any nonzero count
        // makes the block worth pairing.
        uint64_t used = 0;
        for (uint32_t r = r0; r < r0 + 4; ++r)
            for (uint32_t g = g0; g < g0 + 4; ++g) {
                uint64_t four;
                std::memcpy(&four, cells + ((r << 10) | (g << 5) | b0), 8);
                used |= four;
            }
        if (used == 0) continue;
        const uint32_t n = block_candidates(block, candidates);
        for (uint32_t r = r0; r < r0 + 4; ++r)
            for (uint32_t g = g0; g < g0 + 4; ++g)
                for (uint32_t b = b0; b < b0 + 4; ++b) {
                    const uint32_t cell = (r << 10) | (g << 5) | b;
                    // Only cells in use are paired. The pair replaces the count in place, so the
                    // histogram is gone after this.
                    if (cells[cell] != 0) cells[cell] = cell_pair(r, g, b, candidates, n);
                }
    }
}

uint32_t TrueColour::block_candidates(uint32_t block, uint8_t* candidates) const {
    const uint8_t* level[3] = {palette_, palette_ + 256, palette_ + 512};
    const uint32_t r0 = (block >> 6) * 4, g0 = ((block >> 3) & 7) * 4, b0 = (block & 7) * 4;
    // The block's cell centres run from lo to lo + 12 on each axis.
    const int lo[3] = {static_cast<int>(4 * r0 + 1), static_cast<int>(4 * g0 + 1), static_cast<int>(4 * b0 + 1)};
    uint16_t near[kEntries];
    uint32_t reach = 0xFFFF;  // the least greatest distance
    // Example: with lo 65, an entry at level 40 lies at 80. Below is -15 and above is 3, so it
    // lies 3 outside (adding 9) and 15 from the far side (adding 225).
    for (uint32_t e = 0; e < entries_; ++e) {
        int n = 0, f = 0;
        for (int k = 0; k < 3; ++k) {
            // How far the entry lies outside the block (at most 0 inside it).
            const int below = lo[k] - 2 * level[k][e], above = 2 * level[k][e] - lo[k] - 12;
            const int out = below > above ? below : above;
            n += out > 0 ? out * out : 0;
            f += (12 + out) * (12 + out);  // to the block's far side
        }
        near[e] = static_cast<uint16_t>(n);
        // Within reach, one entry covers every cell centre of the block. An entry whose least
        // distance exceeds reach can therefore never be nearest to any of them.
        reach = static_cast<uint32_t>(f) < reach ? static_cast<uint32_t>(f) : reach;
    }
    uint32_t n = 0;
    for (uint32_t e = 0; e < entries_; ++e)
        if (near[e] <= reach) candidates[n++] = static_cast<uint8_t>(e);
    return n;
}

uint16_t TrueColour::cell_pair(uint32_t r, uint32_t g, uint32_t b, const uint8_t* candidates, uint32_t n) const {
    const uint8_t* level[3] = {palette_, palette_ + 256, palette_ + 512};
    const int c[3] = {static_cast<int>(4 * r + 1), static_cast<int>(4 * g + 1), static_cast<int>(4 * b + 1)};
    // Keeps the two smallest distances. With a single candidate, both e0 and e1 end as that
    // candidate.
    int d0 = INT_MAX, d1 = INT_MAX;
    uint32_t e0 = candidates[0], e1 = candidates[0];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = candidates[i];
        const int d = square(2 * level[0][e] - c[0]) + square(2 * level[1][e] - c[1]) + square(2 * level[2][e] - c[2]);
        if (d < d1) {
            if (d < d0) {
                d1 = d0, e1 = e0;
                d0 = d, e0 = e;
            } else {
                d1 = d, e1 = e;
            }
        }
    }
    // A second entry that is nearer to none of the cell's 6-bit colours is dropped, so map() only
    // weighs e1 where it can win.
    if (!nearer_somewhere(r, g, b, e0, e1)) e1 = e0;
    return static_cast<uint16_t>(e0 | (e1 << 8));
}

uint16_t TrueColour::pair_again(uint32_t cell) {
    // The top 11 bits of the product pick one of 2048 slots. A slot holds the cell plus one above
    // its pair, so cell 32767 still fits and a zeroed slot never matches. A colliding cell simply
    // overwrites the slot.
    uint32_t& slot = cache_()[(cell * 0x9E3779B1u) >> (32 - 11)];
    static_assert(kCacheSlots == 1u << 11);
    if (slot >> 16 == cell + 1) return static_cast<uint16_t>(slot);
    const uint32_t r = cell >> 10, g = (cell >> 5) & 31, b = cell & 31;
    // Cell 25984 (r 25, g 12, b 0) lies in block 6 << 6 | 3 << 3 | 0 = 408. The last block's
    // candidates are reused while its cells keep coming.
    const uint32_t block = ((r >> 2) << 6) | ((g >> 2) << 3) | (b >> 2);
    if (block != last_block_) {
        last_count_ = block_candidates(block, last_candidates_);
        last_block_ = block;
    }
    const uint16_t pair = cell_pair(r, g, b, last_candidates_, last_count_);
    slot = ((cell + 1) << 16) | pair;
    return pair;
}

bool TrueColour::nearer_somewhere(uint32_t r, uint32_t g, uint32_t b, uint32_t e0, uint32_t e1) const {
    // d[k][h] is positive where e1 is nearer along axis k. Squared distance adds over the axes, so
    // each of the eight combinations gives one 6-bit colour's total.
    if (e0 == e1) return false;
    const uint32_t c[3] = {r, g, b};
    int d[3][2];  // for each axis: how much nearer e1 is at the cell's lower and upper level
    for (uint32_t k = 0; k < 3; ++k)
        for (int h = 0; h < 2; ++h) {
            const int v = static_cast<int>(2 * c[k]) + h;
            d[k][h] = square(v - palette_[256 * k + e0]) - square(v - palette_[256 * k + e1]);
        }
    for (int i = 0; i < 8; ++i)
        if (d[0][i & 1] + d[1][(i >> 1) & 1] + d[2][i >> 2] > 0) return true;
    return false;
}

}  // namespace tavro
