// 24-bit colour reduced to 256 colours for the PCX reader (the reader hands it the lines as it
// decodes them; see there for the passes).
#pragma once
#include <climits>
#include <cstdint>

#include "viewer/program.h"

namespace tavro {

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
// The work memory is the picture's own pixel block, which holds nothing yet while the colours
// are counted and cut (a picture too small for that gets a far block of its own instead), and
// one small far block for what must outlive the picture's first lines: the exact colours, the
// entries' sums and a cache of cell pairs. The pairs stay in the pixel block during the second
// pass; the lines written over them come last (the picture is filled from its top line down,
// the pairs lie at the start of the block), and a cell whose pair is gone is paired again, the
// same way, as it is met. So a 24-bit picture needs no more memory than its 8-bit form and the
// small block besides the lines.
// Distances between cells and entries are taken in half 6-bit levels: an entry's level v lies
// at 2v, and the centre of a cell c (6-bit levels 2c and 2c + 1) at 4c + 1.
class TrueColour {
public:
    // `pixels`: how many the picture has; `picture`, `picture_bytes`: its pixel block, which
    // map() fills.
    TrueColour(Program& p, uint32_t pixels, uint8_t* picture, uint32_t picture_bytes)
        : p_(p), picture_(picture), picture_bytes_(picture_bytes), sample_(pixels > kAllPixels) {}
    ~TrueColour();

    bool ready();

    void count(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b, uint32_t n);

    // Prepares map() and the palette's 768 bytes. Until finish() the palette holds all red
    // levels, then all green, then all blue; finish() puts them in RGB order.
    void make_palette(uint8_t* palette);

    void map(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
             uint8_t* __restrict out, uint32_t n);

    // After the second pass: each entry becomes the mean of the pixels given to it (which
    // lowers their squared error without moving any pixel), and the palette is put in RGB
    // order.
    void finish();

private:
    // Layout of the work area (the pixel block, or a block of its own). The histogram's cells
    // later hold each cell's two entries; the boxes are cut after them.
    static constexpr uint32_t kCells = 32768;
    static constexpr uint32_t kEntries = 256;
    static constexpr uint32_t kHashSlots = 1024;
    static constexpr uint32_t kCacheSlots = 2048;
    static constexpr uint32_t kAllPixels = 65536;  // up to this size every pixel is summed
    static constexpr uint32_t kCellsAt = 0;                           // 32768 16-bit counts
    static constexpr uint32_t kBoxesAt = kCellsAt + kCells * 2;       // 256 boxes
    static constexpr uint32_t kErrorsAt = kBoxesAt + kEntries * 6;    // their errors
    static constexpr uint32_t kSlicesAt = kErrorsAt + kEntries * 4;   // 64 slices
    static constexpr uint32_t kWorkBytes = kSlicesAt + 64 * 24;
    // Layout of the small block.
    static constexpr uint32_t kSumsAt = 0;                            // 256 sums
    static constexpr uint32_t kHashAt = kSumsAt + kEntries * 16;      // 1024 16-bit slots
    static constexpr uint32_t kColoursAt = kHashAt + kHashSlots * 2;  // 256 RGB triples
    static constexpr uint32_t kCacheAt = kColoursAt + 768;            // cell pairs met again
    static constexpr uint32_t kSmallBytes = kCacheAt + kCacheSlots * 4;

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
    static_assert(kSlicesAt + 64 * sizeof(Moments) <= kWorkBytes);
    static_assert(kHashAt >= kSumsAt + kEntries * sizeof(Sum) && kCacheSlots * 4 >= 768);

    uint16_t* cells_() { return reinterpret_cast<uint16_t*>(base_ + kCellsAt); }
    Box* boxes_() { return reinterpret_cast<Box*>(base_ + kBoxesAt); }
    float* errors_() { return reinterpret_cast<float*>(base_ + kErrorsAt); }
    Moments* slices_() { return reinterpret_cast<Moments*>(base_ + kSlicesAt); }
    uint16_t* hash_() { return reinterpret_cast<uint16_t*>(small_ + kHashAt); }
    uint8_t* colours_() { return small_ + kColoursAt; }
    Sum* sums_() { return reinterpret_cast<Sum*>(small_ + kSumsAt); }
    uint32_t* cache_() { return reinterpret_cast<uint32_t*>(small_ + kCacheAt); }

    static int square(int v) { return v * v; }
    static uint32_t cell_of(uint8_t r, uint8_t g, uint8_t b) {
        return (static_cast<uint32_t>(r >> 3) << 10) | (static_cast<uint32_t>(g >> 3) << 5) | (b >> 3);
    }

    // The exact colour's entry, adding it while there is room; -1 when the table is full.
    int find_or_add(uint8_t r, uint8_t g, uint8_t b);

    // How a box's 6-bit levels meet the cells along one axis: for each cell level c (5 bits),
    // the number of its two 6-bit levels 2c and 2c + 1 inside the box, their sum and the sum of
    // their squares.
    struct Cover {
        uint32_t first, last;  // cell levels
        uint32_t m[32], s1[32], s2[32];
    };
    static void cover(Cover& a, uint32_t lo, uint32_t hi);

    // The box's pixels in 64 slices along `axis` (its 6-bit levels). A cell's pixels are taken
    // as spread evenly over its eight 6-bit colours, so that a box can take part of a cell.
    void slice_box(const Box& box, uint32_t axis, Moments* slices);

    // Cuts the colours into at most 256 boxes of 6-bit levels; each box's mean becomes an
    // entry.
    void split_boxes();

    // Gives each cell in use its nearest entry (low byte) and a second one (high byte) in place
    // of its count; the second is the first again when it is nearer to none of the cell's eight
    // 6-bit colours.
    //
    // The cells are taken in blocks of 4 x 4 x 4. An entry can be nearest to a cell of a block
    // only if its least distance from the block is no more than the least of the entries'
    // greatest distances from it: only those entries are searched for the block's cells, and
    // the second is the next nearest of them.
    void pair_cells();

    // The entries that can be nearest to a cell of the block of 4 x 4 x 4 cells; their count.
    uint32_t block_candidates(uint32_t block, uint8_t* candidates) const;
    // The cell's two entries as pair_cells() keeps them, from its block's candidates.
    uint16_t cell_pair(uint32_t r, uint32_t g, uint32_t b, const uint8_t* candidates, uint32_t n) const;
    // The pair of a cell whose place in the work area the picture's lines have taken.
    uint16_t pair_again(uint32_t cell);

    // Whether any of the cell's eight 6-bit colours is nearer to entry e1 than to e0.
    bool nearer_somewhere(uint32_t r, uint32_t g, uint32_t b, uint32_t e0, uint32_t e1) const;

    Program& p_;
    uint8_t* picture_;
    uint32_t picture_bytes_;
    uint16_t segment_ = 0;        // the work area's own block, when the picture is too small
    uint16_t small_segment_ = 0;
    uint8_t* base_ = nullptr;     // the work area
    uint8_t* small_ = nullptr;
    bool in_picture_ = false;     // the work area is the picture's pixel block
    uint32_t last_block_ = UINT32_MAX;  // the block whose candidates pair_again() holds
    uint32_t last_count_ = 0;
    uint8_t last_candidates_[kEntries] = {};
    uint8_t* palette_ = nullptr;
    bool exact_ = true;
    uint32_t exact_count_ = 0;
    uint32_t entries_ = 0;
    bool sample_ = false;       // the entries' sums are taken from half the pixels
    uint32_t line_parity_ = 0;  // which half of the line
};

}  // namespace tavro
