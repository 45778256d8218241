// Decoding speed of the readers. GIF: the same 640 x 480 and 800 x 600 256-colour files decoded
// by load_picture and by giflib, with the time ratio printed (goal <= 1.0). PCX, PIC and CLP:
// pixel data decoded per second, as a ratio to a plain memcpy of the same number of bytes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "viewer/program.h"
#include "viewer/formats/load.h"
#include "viewer/formats/marker_rle.h"
#include "viewer/formats/picture.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/runtime/far_memory.h"
#include "viewer/runtime/files.h"
#include "viewer/runtime/near_heap.h"

namespace {

using bench::Bytes;
using bench::test_pixels;

std::string work_dir;

std::string path_of(const std::string& name) { return work_dir + "/" + name; }

// Writes the whole buffer into work_dir under the given name, replacing any file already there.
void write_file(const std::string& name, const Bytes& b) {
    std::ofstream(path_of(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                         static_cast<std::streamsize>(b.size()));
}

// PCX, 8 bits, one plane, with the 0x0C palette trailer.
Bytes pcx_file(int w, int h, const Bytes& px) {
    // A 128-byte PCX header: manufacturer 0x0A, version 5, run-length encoding 1, 8 bits per
    // pixel, Xmin and Ymin left at zero, Xmax and Ymax as width-1 and height-1 in little-endian
    // order, one plane at byte 65 and bytes per line equal to the width at bytes 66-67.
    Bytes b(128, 0);
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
    b[8] = static_cast<uint8_t>(w - 1), b[9] = static_cast<uint8_t>((w - 1) >> 8);
    b[10] = static_cast<uint8_t>(h - 1), b[11] = static_cast<uint8_t>((h - 1) >> 8);
    b[65] = 1, b[66] = static_cast<uint8_t>(w), b[67] = static_cast<uint8_t>(w >> 8);
    for (int y = 0; y < h; ++y) {
        const uint8_t* line = px.data() + static_cast<size_t>(y) * w;
        // Runs stop at the line's end, so no run crosses from one line into the next.
        for (int x = 0; x < w;) {
            int n = 1;
            while (x + n < w && n < 63 && line[x + n] == line[x]) ++n;
            // A count byte carries the run length in its low six bits, which is why runs stop at
            // 63. A lone byte below 0xC0 is written bare, but a lone byte of 0xC0 or above needs a
            // count of one, because it would otherwise read as a count. For example, three 0x05
            // become C3 05 and a single 0xC5 becomes C1 C5.
            if (n > 1 || line[x] >= 0xC0) b.push_back(static_cast<uint8_t>(0xC0 | n));
            b.push_back(line[x]);
            x += n;
        }
    }
    // The 0x0C byte starts the 768-byte palette trailer; its bytes are 0 to 255 three times over.
    b.push_back(0x0C);
    for (int i = 0; i < 768; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

// Picture order: bottom line first.
Bytes bottom_up(int w, int h, const Bytes& px) {
    Bytes out;
    // Copies rows last to first, so the first output row is the input's bottom row. The PIC and
    // CLP writers store their data in this order.
    for (int y = h - 1; y >= 0; --y) out.insert(out.end(), px.begin() + y * w, px.begin() + (y + 1) * w);
    return out;
}

// Little-endian: low byte first.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// PIC, 8 bits, packed in marker blocks of at most 32,000 source bytes.
Bytes pic_file(int w, int h, const Bytes& px) {
    const Bytes data = bottom_up(w, h, px);
    Bytes blocks;
    uint16_t count = 0;
    // Each block packs at most 32,000 bytes of the bottom-up data, and only the last block can be
    // shorter. For 640 x 400 the data is 256,000 bytes, which gives exactly 8 full blocks.
    for (size_t at = 0; at < data.size(); at += 32000) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(32000, data.size() - at));
        // The output buffer is sized by marker_block_bound, and only the first t packed bytes are
        // kept.
        Bytes block(tavro::marker_block_bound(n));
        const uint16_t t = tavro::pack_marker_block(data.data() + at, block.data(), n);
        blocks.insert(blocks.end(), block.begin(), block.begin() + t);
        ++count;
    }
    Bytes b;
    // Every 16-bit field goes through put16, so all are little-endian; the block count is the last
    // field before the packed blocks.
    put16(b, 0x1234);
    put16(b, static_cast<uint16_t>(w));
    put16(b, static_cast<uint16_t>(h));
    put16(b, 0);
    put16(b, 0);
    b.push_back(0x08);
    b.push_back(0xFF);
    b.push_back('L');
    put16(b, 0);
    put16(b, 0);
    put16(b, count);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// CLP, 8 bits, packed: one marker stream. The file length field is 16 bits, so the picture is
// kept small enough for its packed data to fit.
Bytes clip_file(int w, int h, const Bytes& px) {
    const Bytes data = bottom_up(w, h, px);
    // The stream opens with the marker byte itself, ahead of the packed data.
    const uint8_t marker = 0x7F;
    Bytes stream{marker};
    for (size_t x = 0; x < data.size();) {
        size_t n = 1;
        while (x + n < data.size() && n < 255 && data[x + n] == data[x]) ++n;
        // A run longer than three becomes marker, count, value, and runs are capped at 255 so the
        // count fits in a byte. A run of one to three is written literally, except that any run of
        // the marker value is always escaped. For example, five 0x20 become 7F 05 20, two 0x20
        // become 20 20, and a single 0x7F becomes 7F 01 7F.
        if (n > 3 || data[x] == marker) stream.insert(stream.end(), {marker, static_cast<uint8_t>(n), data[x]});
        else stream.insert(stream.end(), data.begin() + x, data.begin() + x + n);
        x += n;
    }
    Bytes b;
    // The header is 12 bytes (five words and two bytes), so this field is the whole file's length,
    // stored in 16 bits.
    put16(b, static_cast<uint16_t>(12 + stream.size()));
    put16(b, static_cast<uint16_t>(w));
    put16(b, static_cast<uint16_t>(h));
    put16(b, 0);
    put16(b, 0);
    b.push_back(0xFF);
    b.push_back(0x08);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// Lays out the program's segments directly: data at the image's end minus its static data, and the
// DOS block resized to end 0x1000 paragraphs past the data segment. The stack starts at 0xFF00,
// and the heap break starts 0x400 bytes past the static data.
struct World {
    World() : p(machine) {
        using tavro::ImageLayout;
        const uint16_t psp = machine.dos().load_program("", ImageLayout::kImageParagraphs);
        p.seg.psp = psp;
        p.seg.data = static_cast<uint16_t>(psp + ImageLayout::kImageParagraphs - ImageLayout::kStaticDataParagraphs);
        machine.dos().resize_4a(psp, static_cast<uint16_t>(p.seg.data + 0x1000 - psp));
        p.seg.stack_pointer = 0xFF00;
        p.seg.bss_end = tavro::StaticData::kEnd + 0x400;
        p.heap.heap_break = p.seg.bss_end;
        p.load.report_memory_failure = true;
        // The first allocation finds the arena; releasing it merges the arena into one block.
        tavro::far_free(p, tavro::far_alloc(p, 1));
    }
    // machine must stay declared before p, because members are built in declaration order and p's
    // initializer takes machine.
    pc::Machine machine;
    tavro::Program p;

    // One whole load: open, recognise, decode, close, free.
    bool load(const std::string& path) {
        // open_file takes the name as a near-heap offset, so the path is copied into the near
        // heap. It is freed right after opening, which keeps the heap from growing across
        // iterations.
        const uint16_t name = tavro::near_alloc_or_exit(p, static_cast<uint16_t>(path.size() + 1));
        std::memcpy(p.near_ptr(name, static_cast<uint32_t>(path.size() + 1)), path.c_str(), path.size() + 1);
        const uint16_t handle = tavro::open_file(p, name, "rb");
        tavro::free(p, name);
        uint16_t pic = tavro::load_picture(p, handle);
        tavro::close_file(p, handle);
        const bool ok = pic != 0;
        tavro::picture_free(p, pic);
        return ok;
    }
};

// The World is built once per run, outside the timed loop, so each iteration times only one whole
// load. Setting bytes to the pixel count makes the reported bytes per second equal to pixels per
// second.
void load_benchmark(benchmark::State& state, const std::string& name, int64_t pixels) {
    World w;
    const std::string path = path_of(name);
    for (auto _ : state) {
        if (!w.load(path)) {
            state.SkipWithError(("load failed, load_error " + std::to_string(w.p.load.load_error)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * pixels);
}

// Each iteration opens, slurps and closes the file, so file reading is timed here just as it is in
// load_benchmark.
void giflib_benchmark(benchmark::State& state, const std::string& name, int64_t pixels) {
    const std::string path = path_of(name);
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(state.iterations() * pixels);
}

// Copies as many bytes as the matching picture has pixels; ClobberMemory keeps the copy from being
// dropped.
void memcpy_benchmark(benchmark::State& state, int64_t bytes) {
    Bytes from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Remembers each run's time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keyed by the full benchmark name. A later run with the same name overwrites the earlier
        // value.
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp fills in the XXXXXX of the pattern in place and returns that same buffer.
    char pattern[] = "/tmp/tavro-bench-decode-XXXXXX";
    work_dir = mkdtemp(pattern);

    struct Size {
        int w, h;
    };
    const Size sizes[] = {{640, 480}, {800, 600}};
    for (const Size& s : sizes) {
        const Bytes px = test_pixels(s.w, s.h);
        const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h);
        if (!bench::write_gif_with_giflib(path_of(tag + ".gif"), s.w, s.h, px)) {
            std::fprintf(stderr, "cannot write the test GIF\n");
            return 1;
        }
        // At 8 bits per pixel, the pixel count is also the number of decoded bytes.
        const int64_t pixels = static_cast<int64_t>(s.w) * s.h;
        // The arguments after the function are passed on to it on every run; the PCX and memcpy
        // runs of each size share the same pixel count.
        benchmark::RegisterBenchmark(("gif/tavro/" + tag).c_str(), load_benchmark, tag + ".gif", pixels);
        benchmark::RegisterBenchmark(("gif/giflib/" + tag).c_str(), giflib_benchmark, tag + ".gif", pixels);
        write_file(tag + ".pcx", pcx_file(s.w, s.h, px));
        benchmark::RegisterBenchmark(("pcx/tavro/" + tag).c_str(), load_benchmark, tag + ".pcx", pixels);
        benchmark::RegisterBenchmark(("memcpy/" + tag).c_str(), memcpy_benchmark, pixels);
    }
    const Bytes pic_px = test_pixels(640, 400);
    write_file("640x400.pic", pic_file(640, 400, pic_px));
    benchmark::RegisterBenchmark("pic/tavro/640x400", load_benchmark, std::string("640x400.pic"), int64_t{640 * 400});
    benchmark::RegisterBenchmark("memcpy/640x400", memcpy_benchmark, int64_t{640 * 400});
    const Bytes clip_px = test_pixels(320, 200);
    write_file("320x200.clp", clip_file(320, 200, clip_px));
    benchmark::RegisterBenchmark("clp/tavro/320x200", load_benchmark, std::string("320x200.clp"), int64_t{320 * 200});
    benchmark::RegisterBenchmark("memcpy/320x200", memcpy_benchmark, int64_t{320 * 200});

    // Initialize runs after every registration, so a --benchmark_filter given on the command line
    // applies to all of them.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Gives NaN when either name has no recorded time, for example when it was filtered out, or
    // when the second time is zero.
    auto ratio = [&](const std::string& a, const std::string& b) {
        const auto x = reporter.times.find(a), y = reporter.times.find(b);
        return (x == reporter.times.end() || y == reporter.times.end() || y->second == 0) ? NAN : x->second / y->second;
    };
    std::printf("\nratios (time of the first / time of the second; GIF goal <= 1.0)\n");
    for (const Size& s : sizes) {
        const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h);
        std::printf("  gif %s  tavro / giflib  %.2f\n", tag.c_str(), ratio("gif/tavro/" + tag, "gif/giflib/" + tag));
        // Both sides move the same number of bytes, so the figure counts how many memcpys one
        // decode costs: 3.0 means decoding takes three times as long as the copy.
        std::printf("  pcx %s  tavro / memcpy  %.1f\n", tag.c_str(), ratio("pcx/tavro/" + tag, "memcpy/" + tag));
    }
    std::printf("  pic 640x400  tavro / memcpy  %.1f\n", ratio("pic/tavro/640x400", "memcpy/640x400"));
    std::printf("  clp 320x200  tavro / memcpy  %.1f\n", ratio("clp/tavro/320x200", "memcpy/320x200"));
    // Removes the directory and every file written into it.
    std::system(("rm -rf " + work_dir).c_str());
    return 0;
}
