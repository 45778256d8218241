#include "host/output/snapshot.h"

#include <dirent.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/cp437.h"

namespace host {

namespace {

bool make_dirs(const std::string& dir, std::string& error) {
    std::string path;
    size_t pos = 0;
    while (pos <= dir.size()) {
        const size_t slash = dir.find('/', pos);
        const size_t end = slash == std::string::npos ? dir.size() : slash;
        path = dir.substr(0, end);
        if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory";
        return false;
    }
    return true;
}

std::function<std::string()>& picture_name_source() {
    static std::function<std::string()> source;
    return source;
}

// The highest snapshot number in the folder: names that begin with four or more digits followed
// by '.' or '-'.
int highest_number(const std::string& dir) {
    int highest = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        size_t digits = 0;
        long value = 0;
        while (name[digits] >= '0' && name[digits] <= '9' && digits < 9) {
            value = value * 10 + (name[digits] - '0');
            ++digits;
        }
        if (digits >= 4 && (name[digits] == '.' || name[digits] == '-') && value > highest)
            highest = static_cast<int>(value);
    }
    ::closedir(d);
    return highest;
}

}  // namespace

void set_picture_name_source(std::function<std::string()> source) { picture_name_source() = std::move(source); }

std::string snapshot_label(const std::string& picture_path) {
    const size_t slash = picture_path.find_last_of('/');
    std::string name = slash == std::string::npos ? picture_path : picture_path.substr(slash + 1);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr(" \"'`$\\*?<>|:&;!", c)) c = '_';
    }
    if (name.size() > 64) {
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

std::string cp437_to_utf8(unsigned char c) {
    std::string s;
    pc::append_utf8(s, pc::cp437_glyph(c));
    return s;
}

std::string frame_text(const pc::video::Frame& frame) {
    std::string out;
    if (!frame.text) return out;
    const size_t columns = frame.columns;
    const size_t rows = columns ? std::min<size_t>(frame.rows, frame.cells.size() / columns) : 0;
    for (size_t r = 0; r < rows; ++r) {
        const uint16_t* row = frame.cells.data() + r * columns;
        size_t used = columns;
        while (used > 0) {
            const uint8_t ch = static_cast<uint8_t>(row[used - 1]);
            if (ch != 0x00 && ch != 0x20) break;
            --used;
        }
        for (size_t c = 0; c < used; ++c) pc::append_utf8(out, pc::cp437_glyph(static_cast<uint8_t>(row[c])));
        out += '\n';
    }
    return out;
}

bool frames_differ(const pc::video::Frame& a, const pc::video::Frame& b) {
    return a.width != b.width || a.height != b.height || a.rgb != b.rgb || a.text != b.text ||
           a.cells != b.cells;
}

bool write_png(const std::string& path, const pc::video::Frame& frame, std::string& error) {
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    if (pixels == 0) {
        error = "empty frame";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;

    const void* buffer = nullptr;
    std::vector<uint8_t> colormap;
    size_t entries = frame.palette.size() / 3;
    if (frame.indexed.size() == pixels && frame.palette.size() % 3 == 0 && entries >= 1 && entries <= 256) {
        // An index past the palette would make an invalid PNG; give such indices black entries.
        const uint8_t top = *std::max_element(frame.indexed.begin(), frame.indexed.end());
        colormap = frame.palette;
        if (top >= entries) {
            entries = static_cast<size_t>(top) + 1;
            colormap.resize(entries * 3, 0);
        }
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = static_cast<png_uint_32>(entries);
        buffer = frame.indexed.data();
    } else if (frame.rgb.size() == pixels * 3) {
        image.format = PNG_FORMAT_RGB;
        buffer = frame.rgb.data();
    } else {
        error = "frame has no pixels of its size";
        return false;
    }

    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, buffer, 0,
                                            colormap.empty() ? nullptr : colormap.data()) != 0;
    if (!ok) error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return ok;
}

std::string SnapshotSeries::path_of(int number, const std::string& label) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04d", number);
    return dir_ + "/" + name + (label.empty() ? "" : "-" + label) + ".png";
}

bool SnapshotSeries::save(const pc::video::Frame& frame, std::string& error) {
    std::string label;
    if (!frame.text && picture_name_source()) label = snapshot_label(picture_name_source()());
    return save_labelled(frame, label, error);
}

bool SnapshotSeries::save_labelled(const pc::video::Frame& frame, const std::string& label, std::string& error) {
    if (!dir_ready_) {
        if (!make_dirs(dir_, error)) return false;
        dir_ready_ = true;
        next_number_ = highest_number(dir_) + 1;
    }
    // Files that appeared since (another run writing into the same folder) are passed over too.
    struct stat st {};
    while (::stat(path_of(next_number_, "").c_str(), &st) == 0 || ::stat(path_of(next_number_, label).c_str(), &st) == 0)
        ++next_number_;
    const std::string png_path = path_of(next_number_, label);
    if (!write_png(png_path, frame, error)) return false;
    if (frame.text) {
        const std::string txt_path = png_path.substr(0, png_path.size() - 4) + ".txt";
        // Written, flushed and closed before it counts as done: a failing close is a failed write.
        const std::string text = frame_text(frame);
        std::FILE* txt = std::fopen(txt_path.c_str(), "wb");
        bool written = txt != nullptr && std::fwrite(text.data(), 1, text.size(), txt) == text.size();
        if (txt != nullptr && std::fclose(txt) != 0) written = false;
        if (!written) {
            error = "cannot write " + txt_path;
            return false;
        }
    }
    ++next_number_;
    last_path_ = png_path;
    return true;
}

}  // namespace host
