#include "host/output/snapshot.h"

#include <dirent.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/cp437.h"
#include "pc/drive/created_file.h"
#include "pc/drive/paths.h"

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

// Snapshot numbers are decimal strings without a bound: compared by length, then by digits, and
// counted up a digit at a time, so that no number in a folder (a hundred digits if someone made
// one) makes the series wrap or stop.
std::string without_leading_zeros(const std::string& digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool number_less(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string number_after(std::string n) {
    for (size_t i = n.size(); i-- > 0;) {
        if (n[i] != '9') {
            ++n[i];
            return n;
        }
        n[i] = '0';
    }
    return "1" + n;
}

// The highest snapshot number in the folder: names that begin with four or more digits followed
// by '.' or '-'.
std::string highest_number(const std::string& dir) {
    std::string highest = "0";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return highest;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        size_t digits = 0;
        while (name[digits] >= '0' && name[digits] <= '9') ++digits;
        if (digits < 4 || (name[digits] != '.' && name[digits] != '-')) continue;
        const std::string value = without_leading_zeros(std::string(name, digits));
        if (number_less(highest, value)) highest = value;
    }
    ::closedir(d);
    return highest;
}

}  // namespace

bool png_bytes(const pc::video::Frame& frame, std::string& bytes, std::string& error) {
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
    const void* map = colormap.empty() ? nullptr : colormap.data();
    // Compressed once, into room for the largest PNG the picture can make (asking libpng for the
    // size first would compress it twice).
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    bytes.resize(size);
    const bool ok = png_image_write_to_memory(&image, bytes.data(), &size, 0, buffer, 0, map) != 0;
    bytes.resize(ok ? size : 0);
    if (!ok) error = std::string("cannot make the PNG: ") + image.message;
    png_image_free(&image);
    return ok;
}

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
    std::string bytes;
    if (!png_bytes(frame, bytes, error)) return false;
    if (const int e = pc::host_create_file(pc::host_folder_of(path), pc::host_leaf_of(path), bytes, 0644, false)) {
        error = "cannot write " + path + ": " + std::strerror(e);
        return false;
    }
    return true;
}

std::string SnapshotSeries::name_of(const std::string& number, const std::string& label, const char* extension) {
    std::string name = number;
    if (name.size() < 4) name.insert(0, 4 - name.size(), '0');
    return name + (label.empty() ? "" : "-" + label) + extension;
}

namespace {
size_t g_failures = 0;
}  // namespace

size_t SnapshotSeries::failures() { return g_failures; }

bool SnapshotSeries::save(const pc::video::Frame& frame, std::string& error) {
    std::string label;
    if (!frame.text && picture_name_source()) label = snapshot_label(picture_name_source()());
    return save_labelled(frame, label, error);
}

// The PNG (and the .txt of a text screen) are written whole into unnamed files of the folder,
// then linked under the next number whose names are free: a name that exists, whatever it is (a
// link another user planted included), is passed over and never written through.
bool SnapshotSeries::save_labelled(const pc::video::Frame& frame, const std::string& label, std::string& error) {
    struct Count {
        bool ok = false;
        ~Count() {
            if (!ok) ++g_failures;
        }
    } count;
    if (!dir_ready_) {
        if (!make_dirs(dir_, error)) return false;
        struct stat st{};
        if (own_folder_ && (::lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())) {
            error = dir_ + " is not a folder of yours (another user's, or a link): no snapshot is written there";
            return false;
        }
        dir_ready_ = true;
        next_number_ = number_after(highest_number(dir_));
    }
    std::string png;
    if (!png_bytes(frame, png, error)) return false;
    const int dir_fd = pc::host_open_folder(dir_);
    if (dir_fd < 0) {
        error = "cannot open " + dir_ + ": " + std::strerror(errno);
        return false;
    }
    struct CloseDir {
        int fd;
        ~CloseDir() { ::close(fd); }
    } close_dir{dir_fd};
    pc::FileWork work;
    int e = 0;
    std::unique_ptr<pc::CreatedFile> picture = pc::CreatedFile::begin(dir_fd, e);
    std::unique_ptr<pc::CreatedFile> text;
    if (picture && frame.text) text = pc::CreatedFile::begin(dir_fd, e);
    // Screens replace nothing and a run makes them again: a kill leaves them whole or absent.
    if (picture) picture->without_sync();
    if (text) text->without_sync();
    if (picture && (!frame.text || text)) {
        picture->write(png);
        if (text) text->write(frame_text(frame));
        e = picture->error() != 0 ? picture->error() : (text ? text->error() : 0);
    }
    for (int tries = 0; e == 0; ++tries) {
        // A name that is taken only because another run writes here too costs a try; a folder
        // filled with taken names gives up rather than counting on for ever.
        if (tries == 100000) {
            e = EEXIST;
            break;
        }
        const std::string number = next_number_;
        next_number_ = number_after(next_number_);
        struct stat st{};
        if (::fstatat(dir_fd, name_of(number, "", ".png").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
            ::fstatat(dir_fd, name_of(number, "", ".txt").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const std::string png_name = name_of(number, label, ".png");
        if (text) {
            const std::string txt_name = name_of(number, label, ".txt");
            e = text->publish(txt_name, 0644);
            if (e == EEXIST) {
                e = 0;
                continue;
            }
            if (e != 0) break;
            e = picture->publish(png_name, 0644);
            if (e != 0) ::unlinkat(dir_fd, txt_name.c_str(), 0);  // the pair, or neither
            if (e == EEXIST) {
                e = 0;
                text = pc::CreatedFile::begin(dir_fd, e);
                if (text) {
                    text->without_sync();
                    text->write(frame_text(frame));
                    e = text->error();
                }
                continue;
            }
            if (e != 0) break;
        } else {
            e = picture->publish(png_name, 0644);
            if (e == EEXIST) {
                e = 0;
                continue;
            }
            if (e != 0) break;
        }
        last_path_ = dir_ + "/" + png_name;
        count.ok = true;
        return true;
    }
    error = "cannot write a snapshot in " + dir_ + ": " + std::strerror(e);
    return false;
}

}  // namespace host
