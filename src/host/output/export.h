// Pictures as this machine shows them, written as PNG files: each picture the program shows, at
// its own width and height, in the colours the display hardware gives it, without the screen
// around it. The program draws the picture piece by piece at every scroll position it needs (a
// picture larger than the screen included); each piece is taken from the rendered screen, so the
// colours are the screen's own.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>

#include "host/frontends/frontend.h"
#include "pc/adapters/video_system.h"
#include "pc/machine.h"

namespace host {

// One piece of the picture on the screen: the program has drawn picture columns x .. x + width - 1
// and lines y .. y + height - 1 (counted from the picture's top) in the screen's rectangle whose
// top left corner is (screen_x, screen_y) (counted from the screen's top).
struct PicturePiece {
    uint16_t picture_width = 0, picture_height = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint16_t screen_x = 0, screen_y = 0;
};

// Draws the picture on the screen piece by piece, calling `piece` after each, then puts the screen
// back as it was. False when no picture is on the screen.
using PicturePieces = std::function<bool(pc::Machine&, const std::function<void(const PicturePiece&)>& piece)>;

struct ExportOptions {
    std::string folder;   // empty: no export
    bool aspect = false;  // stretched to the monitor's shape, as the window shows it
    // A thumbnail instead: the first picture only, written to this file (removed again when it
    // cannot be written whole), scaled down to at most `max_side` pixels on its longer side.
    std::string file;
    int max_side = 0;
};

// The picture scaled down so that its longer side is at most `max_side` pixels (never up), each
// pixel the mean of the area of the picture it covers: a thumbnail keeps the colours a dithered
// or patterned picture mixes to the eye.
pc::video::Frame scaled_down(const pc::video::Frame& picture, int max_side);


// Writes `picture` whole into `folder` under the first free name for the picture file
// `host_path`: NAME.png, else NAME.2.png, ... (a name taken, a link included, is passed over and
// never written through). The path written, or empty with `error` set.
std::string write_export(const std::string& folder, const std::string& host_path, const pc::video::Frame& picture,
                         std::string& error);

// A frontend in front of another: at the first keyboard poll after the program opened a picture
// file, that picture is exported, once per file in a launcher run (a looping show, or the picker
// coming back to it, does not export it again); everything else goes to the frontend behind.
class ExportingFrontend final : public Frontend {
public:
    ExportingFrontend(pc::Machine& machine, Frontend& behind, ExportOptions options, PicturePieces pieces);
    // The program opened `host_path` for reading.
    void opened(const std::string& host_path);
    // Pictures written, and failures.
    size_t written() const { return written_; }
    size_t failed() const { return failed_; }

    void poll(bool waiting) override;
    bool interactive() const override { return behind_.interactive(); }
    bool closing() const override { return behind_.closing(); }
    void finish() override { behind_.finish(); }

private:
    void export_picture();

    pc::Machine& machine_;
    Frontend& behind_;
    ExportOptions options_;
    PicturePieces pieces_;
    std::string pending_;      // the file opened last, not exported yet
    std::pair<dev_t, ino_t> pending_id_{};
    std::set<std::pair<dev_t, ino_t>> exported_;
    uint64_t polls_at_open_ = 0;
    bool busy_ = false;
    size_t written_ = 0;
    size_t failed_ = 0;
};

}  // namespace host
