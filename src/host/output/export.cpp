#include "host/output/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/output/snapshot.h"
#include "pc/drive/created_file.h"
#include "pc/drive/host_streams.h"
#include "pc/drive/paths.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"

namespace host {

namespace {

// The thumbnail's PNG into the file its caller named. A file manager makes that file itself and
// reads it afterwards through the handle it keeps, so the PNG goes into that very file, never
// through a link, and only into a regular file; one that cannot be written whole is cut back to
// nothing.
bool write_png_into(const std::string& path, const pc::video::Frame& frame, std::string& error) {
    std::string bytes;
    if (!png_bytes(frame, bytes, error)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    int e = fd < 0 ? errno : 0;
    struct stat st {};
    if (e == 0 && ::fstat(fd, &st) != 0) e = errno;
    if (e == 0 && !S_ISREG(st.st_mode)) e = EINVAL;
    if (e == 0 && ::ftruncate(fd, 0) != 0) e = errno;
    if (e == 0 && !pc::host_write_all(fd, bytes)) e = errno != 0 ? errno : EIO;
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e != 0 && fd >= 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        // Cut back as far as it goes; the error reported is the first one.
    }
    if (fd >= 0 && ::close(fd) != 0 && e == 0) e = errno;
    if (e == 0) return true;
    error = "cannot write " + path + ": " + std::strerror(e);
    return false;
}

// The screen's size at the shape it was meant to be seen at, as the window gives it (one side
// keeps its count and the other grows: 320 x 200 at 4:3 becomes 320 x 240). The window's layout
// lives in its own module, which a run without a window never loads.
struct Extent {
    int width = 0, height = 0;
};
Extent aspect_size(int width, int height, int aspect_x, int aspect_y) {
    if (width <= 0 || height <= 0) return {};
    if (aspect_x <= 0 || aspect_y <= 0) return {width, height};
    const int64_t w = width, h = height;
    if (w * aspect_y >= h * aspect_x) return {width, static_cast<int>((w * aspect_y + aspect_x / 2) / aspect_x)};
    return {static_cast<int>((h * aspect_x + aspect_y / 2) / aspect_y), height};
}

// Nearest-neighbour stretch of an RGB (and indexed, when there is one) picture.
pc::video::Frame stretched(const pc::video::Frame& in, int width, int height) {
    pc::video::Frame out;
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    const bool indexed = !in.indexed.empty();
    if (indexed) {
        out.indexed.resize(static_cast<size_t>(width) * height);
        out.palette = in.palette;
    }
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * in.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * in.width / width);
            const size_t from = static_cast<size_t>(sy) * in.width + sx;
            const size_t to = static_cast<size_t>(y) * width + x;
            std::memcpy(&out.rgb[to * 3], &in.rgb[from * 3], 3);
            if (indexed) out.indexed[to] = in.indexed[from];
        }
    }
    return out;
}

}  // namespace

pc::video::Frame scaled_down(const pc::video::Frame& in, int max_side) {
    const int longer = std::max<int>(in.width, in.height);
    if (max_side <= 0 || longer <= max_side || in.width == 0 || in.height == 0) return in;
    const int width = std::max(1, static_cast<int>((int64_t{in.width} * max_side + longer / 2) / longer));
    const int height = std::max(1, static_cast<int>((int64_t{in.height} * max_side + longer / 2) / longer));
    pc::video::Frame out;
    out.width = static_cast<uint16_t>(width);
    out.height = static_cast<uint16_t>(height);
    out.rgb.resize(size_t(width) * height * 3);
    // Box filter with fractional edges, in 1/in.width (1/in.height) units: output pixel x covers
    // source columns [x * in.width, (x + 1) * in.width) / width.
    struct Span {
        int first = 0, last = 0;     // source pixels touched
        uint32_t head = 0, tail = 0; // weight of the first and last (inner ones weigh `out` units)
    };
    auto spans = [](int from, int to) {
        std::vector<Span> s(static_cast<size_t>(to));
        for (int i = 0; i < to; ++i) {
            const int64_t begin = int64_t{i} * from, end = int64_t{i + 1} * from;  // in 1/to units
            Span& sp = s[size_t(i)];
            sp.first = static_cast<int>(begin / to);
            sp.last = static_cast<int>((end - 1) / to);
            sp.head = static_cast<uint32_t>(std::min<int64_t>(int64_t{sp.first + 1} * to, end) - begin);
            sp.tail = static_cast<uint32_t>(end - int64_t{sp.last} * to);
        }
        return s;
    };
    const std::vector<Span> columns = spans(in.width, width), rows = spans(in.height, height);
    std::vector<uint64_t> line(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const Span& r = rows[size_t(y)];
        for (int sy = r.first; sy <= r.last; ++sy) {
            const uint64_t wy = sy == r.first ? r.head : (sy == r.last ? r.tail : uint64_t(height));
            const uint8_t* src = &in.rgb[size_t(sy) * in.width * 3];
            for (int x = 0; x < width; ++x) {
                const Span& c = columns[size_t(x)];
                for (int sx = c.first; sx <= c.last; ++sx) {
                    const uint64_t w = wy * (sx == c.first ? c.head : (sx == c.last ? c.tail : uint64_t(width)));
                    for (int k = 0; k < 3; ++k) line[size_t(x) * 3 + k] += w * src[size_t(sx) * 3 + k];
                }
            }
        }
        const uint64_t total = uint64_t{in.width} * in.height;
        for (size_t i = 0; i < line.size(); ++i)
            out.rgb[size_t(y) * width * 3 + i] = static_cast<uint8_t>((line[i] + total / 2) / total);
    }
    return out;
}

std::string write_export(const std::string& folder, const std::string& host_path, const pc::video::Frame& picture,
                         std::string& error) {
    std::string png;
    if (!png_bytes(picture, png, error)) return "";
    const std::string leaf = pc::host_leaf_of(host_path);
    const int dir_fd = pc::host_open_folder(folder);
    if (dir_fd < 0) {
        error = folder + ": " + std::strerror(errno);
        return "";
    }
    pc::FileWork work;
    int e = 0;
    std::string path;
    {
        std::unique_ptr<pc::CreatedFile> file = pc::CreatedFile::begin(dir_fd, e);
        if (file) file->without_sync();  // made again by a re-run; a kill leaves it whole or absent
        if (file && file->write(png)) {
            for (int n = 1; n < 10000; ++n) {
                const std::string name = n == 1 ? leaf + ".png" : leaf + "." + std::to_string(n) + ".png";
                e = file->publish(name, 0644);
                if (e == EEXIST) continue;
                if (e == 0) path = folder + "/" + name;
                break;
            }
        } else if (file) {
            e = file->error();
        }
    }
    ::close(dir_fd);
    if (!path.empty()) return path;
    error = e == EEXIST ? "no free name for " + folder + "/" + leaf + ".png"
                        : folder + "/" + leaf + ".png: " + std::strerror(e);
    return "";
}

ExportingFrontend::ExportingFrontend(pc::Machine& machine, Frontend& behind, ExportOptions options, PicturePieces pieces)
    : machine_(machine), behind_(behind), options_(std::move(options)), pieces_(std::move(pieces)) {}

void ExportingFrontend::opened(const std::string& host_path) {
    struct stat st{};
    pending_.clear();
    if (::stat(host_path.c_str(), &st) != 0 || exported_.count({st.st_dev, st.st_ino}) > 0) return;
    pending_ = host_path;
    pending_id_ = {st.st_dev, st.st_ino};
    polls_at_open_ = machine_.keyboard().polls();
}

void ExportingFrontend::poll(bool waiting) {
    // The picture is on the screen, in its colours, once the program looks at the keyboard.
    if (!pending_.empty() && !busy_ && machine_.keyboard().polls() > polls_at_open_) export_picture();
    behind_.poll(waiting);
}

void ExportingFrontend::export_picture() {
    const std::string source = std::exchange(pending_, std::string());
    busy_ = true;
    pc::video::Frame picture;
    pc::video::Frame screen;
    bool indexed = true;
    uint16_t aspect_x = 4, aspect_y = 3, screen_width = 0, screen_height = 0;
    const bool shown = pieces_ && pieces_(machine_, [&](const PicturePiece& piece) {
        machine_.video().render(screen);
        if (picture.width == 0) {
            picture.width = piece.picture_width;
            picture.height = piece.picture_height;
            picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
            indexed = !screen.indexed.empty();
            if (indexed) {
                picture.indexed.assign(static_cast<size_t>(picture.width) * picture.height, 0);
                picture.palette = screen.palette;
            }
            aspect_x = screen.aspect_x;
            aspect_y = screen.aspect_y;
            screen_width = screen.width;
            screen_height = screen.height;
        }
        if (indexed && (screen.indexed.empty() || screen.palette != picture.palette)) {
            indexed = false;
            picture.indexed.clear();
            picture.palette.clear();
        }
        // The piece, cut to both the screen and the picture, a line at a time.
        const uint32_t columns = std::min({uint32_t{piece.width}, screen.width > piece.screen_x ? uint32_t{screen.width} - piece.screen_x : 0u,
                                           picture.width > piece.x ? uint32_t{picture.width} - piece.x : 0u});
        for (uint16_t row = 0; row < piece.height && columns > 0; ++row) {
            const uint32_t sy = uint32_t{piece.screen_y} + row, py = uint32_t{piece.y} + row;
            if (sy >= screen.height || py >= picture.height) continue;
            const size_t from = size_t{sy} * screen.width + piece.screen_x, to = size_t{py} * picture.width + piece.x;
            std::memcpy(&picture.rgb[to * 3], &screen.rgb[from * 3], size_t{columns} * 3);
            if (indexed) std::memcpy(&picture.indexed[to], &screen.indexed[from], columns);
        }
    });
    busy_ = false;
    if (!shown || picture.width == 0 || picture.height == 0) return;
    exported_.insert(pending_id_);

    if (options_.aspect && screen_width > 0 && screen_height > 0) {
        // The screen's pixels stretched as the window shows them, and the picture's with them.
        const Extent corrected = aspect_size(screen_width, screen_height, aspect_x, aspect_y);
        const int width = static_cast<int>((static_cast<int64_t>(picture.width) * corrected.width + screen_width / 2) / screen_width);
        const int height = static_cast<int>((static_cast<int64_t>(picture.height) * corrected.height + screen_height / 2) / screen_height);
        if (width != picture.width || height != picture.height)
            picture = stretched(picture, std::max(width, 1), std::max(height, 1));
    }
    std::string error;
    if (!options_.file.empty()) {
        if (written_ + failed_ > 0) return;
        // Written in place: a file manager names a file it made and reads it through its own
        // handle afterwards. A PNG that could not be written whole is not left behind.
        if (write_png_into(options_.file, scaled_down(picture, options_.max_side), error)) {
            ++written_;
            return;
        }
        ::unlink(options_.file.c_str());
        ++failed_;
        std::fprintf(stderr, "tavro: thumbnail of %s: %s\n", source.c_str(), error.c_str());
        return;
    }
    if (!write_export(options_.folder, source, picture, error).empty()) {
        ++written_;
        return;
    }
    ++failed_;
    std::fprintf(stderr, "tavro: export of %s: %s\n", source.c_str(), error.c_str());
}

}  // namespace host
