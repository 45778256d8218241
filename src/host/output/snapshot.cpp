#include "host/output/snapshot.h"

#include <dirent.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// Code page 437 as the PC's character generator draws it: the control range shows pictures
// (smileys, card suits, arrows) rather than nothing, and 0 is an empty cell.
constexpr std::array<char32_t, 256> kCp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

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
    append_utf8(s, kCp437[c]);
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
        for (size_t c = 0; c < used; ++c) append_utf8(out, kCp437[static_cast<uint8_t>(row[c])]);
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
