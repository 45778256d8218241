// PCX files: run-length coded lines holding every plane one after another, top row first.
//
// Data flow: file -> input buffer (two line lengths, refilled as items are taken) -> one file
// line in the line buffer (a run may reach past its end; the excess is carried to the next
// line) -> each plane's part copied into its Picture plane, bottom-up. Eight colours in three
// bit planes gain a clear fourth plane; 24-bit colour is reduced to one 8-bit plane on the way
// (see TrueColour), so that only its 8-bit form is ever held.
#include <climits>
#include <cstring>

#include "program.h"
#include "formats/load.h"
#include "formats/picture.h"
#include "formats/reader_util.h"
#include "runtime/far_memory.h"
#include "runtime/near_heap.h"

namespace tavro {

namespace {

// Builds the palette record the header's depth calls for; 0 when it has none.
uint16_t pcx_header_palette(Program& p, const NearScratch& header, unsigned depth) {
    if (depth != 4 && depth != 8) return 0;
    const uint16_t length = depth == 4 ? 48 : 768;
    const uint16_t record = near_alloc_or_exit(p, static_cast<uint16_t>(1 + length));
    uint8_t* data = p.near_ptr(record, 1u + length);
    data[0] = depth == 4 ? kPaletteRgb16 : kPaletteRgb256;
    if (depth == 8) fill_default_palette(data + 1);
    for (int i = 0; i < 48; ++i) data[1 + i] = static_cast<uint8_t>(header.byte(static_cast<uint16_t>(16 + i)) >> 2);
    return record;
}

// Decodes the file lines one after another: items are taken from an input buffer of two line
// lengths that is refilled from the file as they are used; a run that reaches past the end of
// a line carries its excess into the next one.
class LineDecoder {
public:
    LineDecoder(Program& p, uint16_t handle, uint32_t file_line, uint16_t line_segment, uint16_t input_segment)
        : p_(p), handle_(handle), file_line_(file_line), input_size_(2 * file_line), input_segment_(input_segment),
          line_(far_ptr(p, line_segment, 0, file_line + 64)), input_(far_ptr(p, input_segment, 0, 2 * file_line)) {}

    bool ready() const { return line_ != nullptr && input_ != nullptr; }
    const uint8_t* line() const { return line_; }
    // Bytes read from the file and not taken yet, and all bytes read from it.
    uint32_t untaken() const { return avail_ - used_; }
    uint32_t read_total() const { return read_total_; }

    // The next file line into line(); false when the file layer reports an error. A file that
    // ends early leaves the rest of the picture 0.
    bool next() {
        // A run longer than the next line completes it without input; the rest carries on.
        if (carry_ != 0) std::memmove(line_, line_ + file_line_, carry_);
        if (!refill()) return false;
        uint32_t pos = carry_;
        while (pos < file_line_) {
            if (used_ >= avail_ || (input_[used_] >= 0xC0 && used_ + 1 >= avail_)) {
                if (!at_end_) {
                    if (!refill()) return false;
                    continue;
                }
                std::memset(line_ + pos, 0, file_line_ - pos);
                pos = file_line_;
                break;
            }
            const uint8_t b = input_[used_];
            if (b >= 0xC0) {
                const uint32_t count = b & 0x3Fu;
                std::memset(line_ + pos, input_[used_ + 1], count);
                pos += count;
                used_ += 2;
            } else {
                line_[pos++] = b;
                ++used_;
            }
        }
        carry_ = pos - file_line_;
        return true;
    }

private:
    // Moves the untaken bytes to the front and reads as many as fit after them.
    bool refill() {
        std::memmove(input_, input_ + used_, avail_ - used_);
        avail_ -= used_;
        used_ = 0;
        if (at_end_ || avail_ >= input_size_) return true;
        const uint16_t want = static_cast<uint16_t>(input_size_ - avail_);
        const int32_t got = read_far_upto(p_, handle_, input_segment_, static_cast<uint16_t>(avail_), want);
        if (got < 0) return false;
        if (got < want) at_end_ = true;
        avail_ += static_cast<uint32_t>(got);
        read_total_ += static_cast<uint32_t>(got);
        return true;
    }

    Program& p_;
    uint16_t handle_;
    uint32_t file_line_, input_size_;
    uint16_t input_segment_;
    uint8_t* line_;
    uint8_t* input_;
    uint32_t avail_ = 0, used_ = 0, carry_ = 0, read_total_ = 0;
    bool at_end_ = false;
};

// 24-bit colour reduced to one 8-bit plane as the lines are decoded, in two passes over the
// image data. The first pass collects the picture's colours: exactly while there are no more
// than 256 of them, and always as a histogram of 5-bit levels (cells). With no more than 256
// colours the palette is those colours. Otherwise:
// - the colours are cut into boxes of 6-bit levels (the DAC's), each time splitting the box
//   with the largest squared error across its longest side where that lowers the error most;
//   a cell's pixels count as spread evenly over its eight 6-bit colours, so that a crowded
//   cell can be shared by several boxes. Each box's mean is an entry;
// - each cell gets its nearest entry and, where another one is nearer to some of its 6-bit
//   colours, that one too;
// - the second pass gives each pixel the nearer of its cell's two entries at 6 bits and adds
//   its levels to that entry's sums; at the end each entry becomes the mean of its pixels,
//   which corrects the even spread assumed above (most in dark pictures).
// All work memory is one far block of the program's own, 70,400 bytes, besides the lines.
// Distances between cells and entries are taken in half 6-bit levels: an entry's level v lies
// at 2v, and the centre of a cell c (6-bit levels 2c and 2c + 1) at 4c + 1.
class TrueColour {
public:
    // `pixels`: how many the picture has.
    TrueColour(Program& p, uint32_t pixels) : p_(p), sample_(pixels > kAllPixels) {}
    ~TrueColour() {
        if (segment_ != 0) far_free(p_, segment_);
    }

    bool ready() {
        segment_ = far_alloc(p_, kParagraphs);
        if (segment_ == 0) return false;
        base_ = far_ptr(p_, segment_, 0, kParagraphs * 16u);
        if (base_ == nullptr) return false;
        std::memset(base_, 0, kParagraphs * 16u);
        return true;
    }

    void count(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b, uint32_t n) {
        uint16_t* __restrict histogram = cells_();
        for (uint32_t x = 0; x < n; ++x) {
            uint16_t& cell = histogram[cell_of(r[x], g[x], b[x])];
            if (cell != 0xFFFF) ++cell;
            if (exact_ && find_or_add(r[x], g[x], b[x]) < 0) exact_ = false;
        }
    }

    // Prepares map() and the palette's 768 bytes. Until finish() the palette holds all red
    // levels, then all green, then all blue; finish() puts them in RGB order.
    void make_palette(uint8_t* palette) {
        std::memset(palette, 0, 768);
        palette_ = palette;
        if (exact_) {
            const uint8_t* colours = colours_();
            for (uint32_t i = 0; i < exact_count_; ++i)
                for (uint32_t k = 0; k < 3; ++k) palette[256 * k + i] = static_cast<uint8_t>(colours[3 * i + k] >> 2);
            return;
        }
        split_boxes();
        pair_cells();
        std::memset(sums_(), 0, kEntries * sizeof(Sum));
    }

    void map(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
             uint8_t* __restrict out, uint32_t n) {
        if (exact_) {
            for (uint32_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(find_or_add(r[x], g[x], b[x]));
            return;
        }
        // Each cell holds its two nearest entries: the nearer one takes the pixel.
        const uint16_t* __restrict pairs = cells_();
        const uint8_t* __restrict pr = palette_;
        const uint8_t* __restrict pg = palette_ + 256;
        const uint8_t* __restrict pb = palette_ + 512;
        for (uint32_t x = 0; x < n; ++x) {
            const int cr = r[x] >> 2, cg = g[x] >> 2, cb = b[x] >> 2;
            const uint32_t pair = pairs[cell_of(r[x], g[x], b[x])];
            const uint32_t e0 = pair & 0xFFu, e1 = pair >> 8;
            const int d0 = square(cr - pr[e0]) + square(cg - pg[e0]) + square(cb - pb[e0]);
            const int d1 = square(cr - pr[e1]) + square(cg - pg[e1]) + square(cb - pb[e1]);
            out[x] = static_cast<uint8_t>(d1 < d0 ? e1 : e0);
        }
        // The entries' sums: every pixel of a small picture; of a larger one, every second pixel
        // of each line, alternately the even and the odd ones (the means hardly differ, and
        // the sums cost much of the pass).
        Sum* __restrict sums = sums_();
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

    // After the second pass: each entry becomes the mean of the pixels given to it (which
    // lowers their squared error without moving any pixel), and the palette is put in RGB
    // order.
    void finish() {
        if (!exact_) {
            const Sum* sums = sums_();
            for (uint32_t i = 0; i < entries_; ++i) {
                if (sums[i].n == 0) continue;
                for (uint32_t k = 0; k < 3; ++k)
                    palette_[256 * k + i] = static_cast<uint8_t>((2 * sums[i].v[k] + sums[i].n) / (2 * sums[i].n));
            }
        }
        uint8_t* planes = base_ + kCellsAt;  // no longer needed
        std::memcpy(planes, palette_, 768);
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t k = 0; k < 3; ++k) palette_[3 * i + k] = planes[256 * k + i];
    }

private:
    // Layout of the work block. The histogram's cells later hold each cell's two entries; the
    // space after it holds the exact colours while they are counted, then the boxes while they
    // are cut, then the entries' sums.
    static constexpr uint32_t kCells = 32768;
    static constexpr uint32_t kEntries = 256;
    static constexpr uint32_t kHashSlots = 1024;
    static constexpr uint32_t kAllPixels = 65536;  // up to this size every pixel is summed
    static constexpr uint32_t kCellsAt = 0;                           // 32768 16-bit counts
    static constexpr uint32_t kSpareAt = kCellsAt + kCells * 2;
    static constexpr uint32_t kSpareBytes = 2048 + 768 + 2048;
    static constexpr uint32_t kHashAt = kSpareAt;                     // 1024 16-bit slots
    static constexpr uint32_t kColoursAt = kHashAt + kHashSlots * 2;  // 256 RGB triples
    static constexpr uint32_t kBoxesAt = kSpareAt;                    // 256 boxes
    static constexpr uint32_t kErrorsAt = kBoxesAt + kEntries * 6;    // their errors
    static constexpr uint32_t kSlicesAt = kErrorsAt + kEntries * 4;   // 64 slices
    static constexpr uint32_t kSumsAt = kSpareAt;                     // 256 sums
    static constexpr uint16_t kParagraphs = static_cast<uint16_t>((kSpareAt + kSpareBytes + 15) / 16);

    struct Box {
        uint8_t lo[3], hi[3];  // 6-bit levels, both ends in the box
    };
    struct Sum {
        uint32_t v[3];
        uint32_t n;
    };
    // Pixel count, level sums and sum of squared levels of a set of cells.
    struct Moments {
        uint32_t n, s[3];
        uint64_t q;
        void add(const Moments& m) {
            n += m.n, q += m.q;
            for (int k = 0; k < 3; ++k) s[k] += m.s[k];
        }
        double spread() const {  // the sum of squared levels less that of the mean
            double t = 0;
            for (int k = 0; k < 3; ++k) t += static_cast<double>(uint64_t{s[k]} * s[k]);
            return t / n;
        }
        double error() const { return n == 0 ? 0.0 : static_cast<double>(q) - spread(); }
    };
    static_assert(sizeof(Box) == 6 && sizeof(Sum) == 16 && sizeof(Moments) == 24);
    static_assert(kColoursAt + 768 <= kSpareAt + kSpareBytes);
    static_assert(kSlicesAt + 64 * sizeof(Moments) <= kSpareAt + kSpareBytes);
    static_assert(kSumsAt + kEntries * sizeof(Sum) <= kSpareAt + kSpareBytes);

    uint16_t* cells_() { return reinterpret_cast<uint16_t*>(base_ + kCellsAt); }
    uint16_t* hash_() { return reinterpret_cast<uint16_t*>(base_ + kHashAt); }
    uint8_t* colours_() { return base_ + kColoursAt; }
    Box* boxes_() { return reinterpret_cast<Box*>(base_ + kBoxesAt); }
    float* errors_() { return reinterpret_cast<float*>(base_ + kErrorsAt); }
    Moments* slices_() { return reinterpret_cast<Moments*>(base_ + kSlicesAt); }
    Sum* sums_() { return reinterpret_cast<Sum*>(base_ + kSumsAt); }

    static int square(int v) { return v * v; }
    static uint32_t cell_of(uint8_t r, uint8_t g, uint8_t b) {
        return (static_cast<uint32_t>(r >> 3) << 10) | (static_cast<uint32_t>(g >> 3) << 5) | (b >> 3);
    }

    // The exact colour's entry, adding it while there is room; -1 when the table is full.
    int find_or_add(uint8_t r, uint8_t g, uint8_t b) {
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
        if (exact_count_ == 256) return -1;
        uint8_t* c = colours + 3u * exact_count_;
        c[0] = r;
        c[1] = g;
        c[2] = b;
        hash[slot] = static_cast<uint16_t>(++exact_count_);
        return exact_count_ - 1;
    }

    // How a box's 6-bit levels meet the cells along one axis: for each cell level c (5 bits),
    // the number of its two 6-bit levels 2c and 2c + 1 inside the box, their sum and the sum of
    // their squares.
    struct Cover {
        uint32_t first, last;  // cell levels
        uint32_t m[32], s1[32], s2[32];
    };
    static void cover(Cover& a, uint32_t lo, uint32_t hi) {
        a.first = lo >> 1, a.last = hi >> 1;
        for (uint32_t c = a.first; c <= a.last; ++c) {
            const uint32_t from = 2 * c < lo ? lo : 2 * c, to = 2 * c + 1 > hi ? hi : 2 * c + 1;
            a.m[c] = to - from + 1;
            a.s1[c] = from + (to > from ? to : 0);
            a.s2[c] = from * from + (to > from ? to * to : 0);
        }
    }

    // The box's pixels in 64 slices along `axis` (its 6-bit levels). A cell's pixels are taken
    // as spread evenly over its eight 6-bit colours, so that a box can take part of a cell.
    void slice_box(const Box& box, uint32_t axis, Moments* slices) {
        std::memset(slices, 0, 64 * sizeof(Moments));
        Cover c[3];
        for (uint32_t k = 0; k < 3; ++k) cover(c[k], box.lo[k], box.hi[k]);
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
                    const uint32_t t1 = n * c[o1].s1[a1] * m2, t2 = n * m1 * c[o2].s1[a2];
                    const uint64_t rest = uint64_t{n} * (c[o1].s2[a1] * m2 + m1 * c[o2].s2[a2]);
                    const uint32_t from = 2 * a < box.lo[axis] ? box.lo[axis] : 2 * a;
                    const uint32_t to = 2 * a + 1 > box.hi[axis] ? box.hi[axis] : 2 * a + 1;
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

    // Cuts the colours into at most 256 boxes of 6-bit levels; each box's mean becomes an
    // entry.
    void split_boxes() {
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
            if (!(errors[worst] > 0.0f)) break;
            Box& box = boxes[worst];
            // The cut along the box's longest side that leaves the least error: the largest sum
            // of the halves' spreads. Only a slice in use can end the lower half.
            uint32_t axis = 0;
            for (uint32_t k = 1; k < 3; ++k)
                if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
            slice_box(box, axis, slices);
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
            errors[worst] = static_cast<float>(best_low.error());
            errors[count] = static_cast<float>(best_high.error());
            boxes[count++] = high;
        }
        entries_ = count;
        for (uint32_t i = 0; i < count; ++i) {
            slice_box(boxes[i], 0, slices);
            Moments all{};
            for (uint32_t v = boxes[i].lo[0]; v <= boxes[i].hi[0]; ++v) all.add(slices[v]);
            if (all.n == 0) continue;
            for (uint32_t k = 0; k < 3; ++k)
                palette_[256 * k + i] = static_cast<uint8_t>((2 * uint64_t{all.s[k]} + all.n) / (2 * uint64_t{all.n}));
        }
    }

    // Gives each cell in use its nearest entry (low byte) and a second one (high byte) in place
    // of its count; the second is the first again when it is nearer to none of the cell's eight
    // 6-bit colours.
    //
    // The cells are taken in blocks of 4 x 4 x 4. An entry can be nearest to a cell of a block
    // only if its least distance from the block is no more than the least of the entries'
    // greatest distances from it: only those entries are searched for the block's cells, and
    // the second is the next nearest of them.
    void pair_cells() {
        uint16_t* cells = cells_();
        const uint8_t* level[3] = {palette_, palette_ + 256, palette_ + 512};
        const uint32_t entries = entries_;
        uint16_t near[kEntries];
        uint8_t candidates[kEntries];
        for (uint32_t block = 0; block < 512; ++block) {
            // The block's first cell: red, green and blue levels, each a multiple of 4.
            const uint32_t r0 = (block >> 6) * 4, g0 = ((block >> 3) & 7) * 4, b0 = (block & 7) * 4;
            uint64_t used = 0;
            for (uint32_t r = r0; r < r0 + 4; ++r)
                for (uint32_t g = g0; g < g0 + 4; ++g) {
                    uint64_t four;
                    std::memcpy(&four, cells + ((r << 10) | (g << 5) | b0), 8);
                    used |= four;
                }
            if (used == 0) continue;
            // The block's cell centres run from lo to lo + 12 on each axis.
            const int lo[3] = {static_cast<int>(4 * r0 + 1), static_cast<int>(4 * g0 + 1), static_cast<int>(4 * b0 + 1)};
            uint32_t reach = 0xFFFF;  // the least greatest distance
            for (uint32_t e = 0; e < entries; ++e) {
                int n = 0, f = 0;
                for (int k = 0; k < 3; ++k) {
                    // How far the entry lies outside the block (at most 0 inside it).
                    const int below = lo[k] - 2 * level[k][e], above = 2 * level[k][e] - lo[k] - 12;
                    const int out = below > above ? below : above;
                    n += out > 0 ? out * out : 0;
                    f += (12 + out) * (12 + out);  // to the block's far side
                }
                near[e] = static_cast<uint16_t>(n);
                reach = static_cast<uint32_t>(f) < reach ? static_cast<uint32_t>(f) : reach;
            }
            uint32_t n = 0;
            for (uint32_t e = 0; e < entries; ++e)
                if (near[e] <= reach) candidates[n++] = static_cast<uint8_t>(e);
            for (uint32_t r = r0; r < r0 + 4; ++r)
                for (uint32_t g = g0; g < g0 + 4; ++g)
                    for (uint32_t b = b0; b < b0 + 4; ++b) {
                        const uint32_t cell = (r << 10) | (g << 5) | b;
                        if (cells[cell] == 0) continue;
                        const int c[3] = {static_cast<int>(4 * r + 1), static_cast<int>(4 * g + 1),
                                          static_cast<int>(4 * b + 1)};
                        int d0 = INT_MAX, d1 = INT_MAX;
                        uint32_t e0 = candidates[0], e1 = candidates[0];
                        for (uint32_t i = 0; i < n; ++i) {
                            const uint32_t e = candidates[i];
                            const int d = square(2 * level[0][e] - c[0]) + square(2 * level[1][e] - c[1]) +
                                          square(2 * level[2][e] - c[2]);
                            if (d < d1) {
                                if (d < d0) {
                                    d1 = d0, e1 = e0;
                                    d0 = d, e0 = e;
                                } else {
                                    d1 = d, e1 = e;
                                }
                            }
                        }
                        if (!nearer_somewhere(r, g, b, e0, e1)) e1 = e0;
                        cells[cell] = static_cast<uint16_t>(e0 | (e1 << 8));
                    }
        }
    }

    // Whether any of the cell's eight 6-bit colours is nearer to entry e1 than to e0.
    bool nearer_somewhere(uint32_t r, uint32_t g, uint32_t b, uint32_t e0, uint32_t e1) const {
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

    Program& p_;
    uint16_t segment_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* palette_ = nullptr;
    bool exact_ = true;
    uint32_t exact_count_ = 0;
    uint32_t entries_ = 0;
    bool sample_ = false;       // the entries' sums are taken from half the pixels
    uint32_t line_parity_ = 0;  // which half of the line
};

}  // namespace

uint16_t read_pcx(Program& p, uint16_t handle) {
    p.load.mode_hint = 0;
    p.load.load_error = kLoaded;
    NearScratch header(p, 68);
    if (!header.ok()) {
        p.load.load_error = kNoMemory;
        return 0;
    }
    if (!read_into(p, handle, header, 68) || header.byte(0) != 0x0A || header.byte(2) != 1) {
        p.load.load_error = kNotValid;
        return 0;
    }
    const uint8_t bits = header.byte(3);
    const uint16_t width = static_cast<uint16_t>(header.word(8) - header.word(4) + 1);
    const uint16_t height = static_cast<uint16_t>(header.word(10) - header.word(6) + 1);
    const uint8_t planes = header.byte(65) == 0 ? 1 : header.byte(65);
    const uint16_t plane_line = header.word(66);  // B: bytes of one plane in a file line
    // Eight colours in three bit planes become an ordinary 16-colour picture with a clear fourth
    // plane; 24-bit colour (three planes of 8 bits, or four with the first three the colour)
    // becomes one plane of 8 bits with its own 256-colour palette.
    const bool eight_colours = bits == 1 && planes == 3;
    const bool true_colour = bits == 8 && (planes == 3 || planes == 4);
    const uint8_t picture_planes = eight_colours ? 4 : true_colour ? 1 : planes;
    if (const uint16_t e = picture_geometry_error(width, height, bits, static_cast<uint8_t>(picture_planes - 1))) {
        p.load.load_error = e;
        return 0;
    }
    const uint32_t picture_line = (static_cast<uint32_t>(width) * bits + 7) / 8;
    const uint32_t file_line = static_cast<uint32_t>(planes) * plane_line;  // L
    // A plane's bytes must lie inside its part of the file line, and the two work buffers must
    // be sizes a far block request can carry.
    if (plane_line < picture_line || 2 * file_line > 0xFFF0u) {
        p.load.load_error = kNotValid;
        return 0;
    }

    const unsigned depth = eight_colours ? 4u : true_colour ? 8u : static_cast<unsigned>(bits) * planes;
    uint16_t palette = pcx_header_palette(p, header, depth);
    uint16_t picture = picture_new(p, width, height, bits, static_cast<uint8_t>(picture_planes - 1));
    if (picture == 0) {
        free_and_clear(p, palette);
        p.load.load_error = kNoMemory;
        return 0;
    }
    p.near_ref<Picture>(picture).palette = palette;
    const Picture pic = p.near_ref<Picture>(picture);

    const uint16_t line_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(file_line + 64));
    const uint16_t input_segment = far_alloc_bytes_or_exit(p, static_cast<uint16_t>(2 * file_line));
    const uint32_t plane_bytes = static_cast<uint32_t>(pic.plane_paragraphs) * 16;
    uint8_t* block = far_ptr(p, pic.data, 0, plane_bytes * picture_planes);
    uint16_t error = kNotValid;

    bool ok = block != nullptr && skip(p, handle, 60);
    LineDecoder decoder(p, handle, file_line, line_segment, input_segment);
    ok = ok && decoder.ready();
    const uint8_t last_mask = static_cast<uint8_t>(0xFFu << (picture_line * 8 - static_cast<uint32_t>(width) * bits));
    if (ok && true_colour) {
        TrueColour reduce(p, static_cast<uint32_t>(width) * pic.height);
        if (!reduce.ready()) {
            ok = false;
            error = kNoMemory;
        }
        const uint8_t* line = decoder.line();
        for (uint32_t row = pic.height; ok && row-- > 0;) {
            ok = decoder.next();
            if (ok) reduce.count(line, line + plane_line, line + 2u * plane_line, width);
        }
        if (ok) {
            const uint16_t record = p.near_ref<Picture>(picture).palette;
            reduce.make_palette(p.near_ptr(static_cast<uint16_t>(record + 1), 768));
            // Back to the first line for the second pass.
            ok = skip(p, handle, -static_cast<int32_t>(decoder.read_total()));
        }
        if (ok) {
            LineDecoder again(p, handle, file_line, line_segment, input_segment);
            for (uint32_t row = pic.height; ok && row-- > 0;) {
                ok = again.next();
                if (ok) reduce.map(line, line + plane_line, line + 2u * plane_line, block + row * picture_line, width);
            }
            if (ok) reduce.finish();
        }
    } else if (ok) {
        const uint8_t* line = decoder.line();
        for (uint32_t row = pic.height; ok && row-- > 0;) {
            ok = decoder.next();
            if (!ok) break;
            for (uint32_t plane = 0; plane < planes; ++plane) {
                uint8_t* target = block + plane * plane_bytes + row * picture_line;
                std::memcpy(target, line + plane * plane_line, picture_line);
                target[picture_line - 1] &= last_mask;
            }
            if (eight_colours) std::memset(block + 3 * plane_bytes + row * picture_line, 0, picture_line);
        }
    }

    if (ok && static_cast<unsigned>(bits) * planes == 8) {
        // The 256-colour palette, when present, follows the image data after a 0x0C byte.
        ok = skip(p, handle, -static_cast<int32_t>(decoder.untaken()));
        if (ok && read_into(p, handle, header, 1)) {
            if (header.byte(0) == 0x0C) {
                const uint16_t record = p.near_ref<Picture>(picture).palette;
                ok = read_exact(p, handle, static_cast<uint16_t>(record + 1), 768) == 0;
                if (ok) {
                    uint8_t* data = p.near_ptr(static_cast<uint16_t>(record + 1), 768);
                    for (int i = 0; i < 768; ++i) data[i] >>= 2;
                }
            } else {
                skip(p, handle, -1);
            }
        }
    }

    far_free(p, input_segment);
    far_free(p, line_segment);
    if (!ok) {
        picture_free(p, picture);
        p.load.load_error = error;
        return 0;
    }
    p.load.write_format = kFormatPcx;
    return picture;
}

}  // namespace tavro
