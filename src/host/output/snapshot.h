// Snapshots: a rendered frame written to disk as a PNG at its native resolution, and for text
// modes a .txt beside it holding the screen's characters.
#pragma once
#include <functional>
#include <string>

#include "pc/adapters/video_system.h"

namespace host {

// Writes the frame as a PNG: indexed when the frame carries its palette-indexed form, RGB
// otherwise. False with a one-line reason in `error` when the file cannot be written.
bool write_png(const std::string& path, const pc::video::Frame& frame, std::string& error);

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
    // `skip_existing` is kept for callers that asked for what every series now does.
    explicit SnapshotSeries(std::string dir, bool /*skip_existing*/ = false) : dir_(std::move(dir)) {}

    // Writes the frame under the next number, named after the picture on the screen; false (and
    // the reason) when it could not.
    bool save(const pc::video::Frame& frame, std::string& error);
    // The same with the label given (empty: the number only).
    bool save_labelled(const pc::video::Frame& frame, const std::string& label, std::string& error);
    // Path of the PNG of the last save().
    const std::string& last_path() const { return last_path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    int next_number_ = 1;
    bool dir_ready_ = false;
    std::string last_path_;

    std::string path_of(int number, const std::string& label) const;
};

}  // namespace host
