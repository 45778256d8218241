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
#include "pc/drive/paths.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"

namespace host {

namespace {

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
    if (!write_export(options_.folder, source, picture, error).empty()) {
        ++written_;
        return;
    }
    ++failed_;
    std::fprintf(stderr, "tavro: export of %s: %s\n", source.c_str(), error.c_str());
}

}  // namespace host
