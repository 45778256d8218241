// Snapshots: a rendered frame written to disk as a PNG at its native resolution, and for text
// modes a .txt beside it holding the screen's characters.
#pragma once
#include <functional>
#include <string>

#include "pc/adapters/video_system.h"

namespace host {

// Writes the frame as a new PNG file (never over an existing name, never through a link), whole
// or not at all: indexed when the frame carries its palette-indexed form, RGB otherwise. False
// with a one-line reason in `error` when the file cannot be written.
bool write_png(const std::string& path, const pc::video::Frame& frame, std::string& error);

// The bytes of the PNG file write_png() writes.
bool png_bytes(const pc::video::Frame& frame, std::string& bytes, std::string& error);

// The characters of a text frame as UTF-8 (code page 437 glyphs, the control-range pictures
// included): one line per row, each ended by '\n', trailing blanks trimmed. Empty for graphics.
std::string frame_text(const pc::video::Frame& frame);

// The UTF-8 form of one code page 437 character as the screen shows it (0 shows as a blank).
std::string cp437_to_utf8(unsigned char c);

// True when the two frames would give different snapshots.
bool frames_differ(const pc::video::Frame& a, const pc::video::Frame& b);

// Where snapshots find the name of the picture on the screen: the launcher points this at the
// file the program last opened for reading. Unset, snapshots carry numbers only.
void set_picture_name_source(std::function<std::string()> source);

// A picture's file name as it may stand in a snapshot's name: its last path component, with
// control characters, blanks and characters shells treat specially made '_', and at most 64 bytes
// (cut on a UTF-8 character boundary). Empty for an empty path.
std::string snapshot_label(const std::string& picture_path);

// Numbered snapshots in one folder: DIR/0001.png, DIR/0002-SUNSET.GIF.png, ... (NNNN.txt beside
// the PNG of a text frame). A graphics frame carries the name of the picture on the screen; a
// text screen (the picker, messages) the number only. The folder is created when missing, and
// the numbers go on after the highest one already there, so that no run overwrites another's.
class SnapshotSeries {
public:
    // `own_folder`: a folder the user did not name (Ctrl+F5's ./tavro-snapshots, often in a
    // shared /tmp) is used only when it is the user's own real folder, not one another user made
    // or a link.
    explicit SnapshotSeries(std::string dir, bool own_folder = false) : dir_(std::move(dir)), own_folder_(own_folder) {}

    // Writes the frame under the next number, named after the picture on the screen; false (and
    // the reason) when it could not.
    bool save(const pc::video::Frame& frame, std::string& error);
    // The same with the label given (empty: the number only).
    bool save_labelled(const pc::video::Frame& frame, const std::string& label, std::string& error);
    // Path of the PNG of the last save().
    const std::string& last_path() const { return last_path_; }
    const std::string& dir() const { return dir_; }
    // Snapshots that could not be written in this process, in every series.
    static size_t failures();

private:
    std::string dir_;
    std::string next_number_ = "1";  // decimal, as long as it needs to be
    bool dir_ready_ = false;
    bool own_folder_ = false;
    std::string last_path_;

    static std::string name_of(const std::string& number, const std::string& label, const char* extension);
};

}  // namespace host
