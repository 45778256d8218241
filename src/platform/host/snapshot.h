// Snapshots: a rendered frame written to disk as a PNG at its native resolution, and for text
// modes a .txt beside it holding the screen's characters.
#pragma once
#include <string>

#include "platform/pc/video/video_system.h"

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

// Numbered snapshots in one folder: DIR/0001.png, DIR/0002.png, ... (and NNNN.txt for text
// frames). The folder is created when missing.
class SnapshotSeries {
public:
    // With `skip_existing`, numbers whose PNG is already there are passed over (snapshots taken
    // by hand must not overwrite earlier ones); otherwise the series starts at 0001.
    explicit SnapshotSeries(std::string dir, bool skip_existing = false)
        : dir_(std::move(dir)), skip_existing_(skip_existing) {}

    // Writes the frame under the next number; false (and the reason) when it could not.
    bool save(const pc::video::Frame& frame, std::string& error);
    // Path of the PNG of the last save().
    const std::string& last_path() const { return last_path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    bool skip_existing_ = false;
    int next_number_ = 1;
    bool dir_ready_ = false;
    std::string last_path_;

    std::string path_of(int number) const;
};

}  // namespace host
