// The headless frontend: nobody watches and nobody types. With a snapshot folder it keeps a
// record of what the screen showed: every time the program looks at the keyboard, a frame that
// differs from the last one saved is written out, so a scripted run leaves one PNG per screen.
#include <cstdio>
#include <optional>

#include "host/frontends/frontend.h"
#include "host/output/snapshot.h"
#include "pc/adapters/video_system.h"

namespace host {

namespace {

class Headless final : public Frontend {
public:
    Headless(pc::Machine& machine, const std::string& snapshot_dir) : machine_(machine) {
        if (!snapshot_dir.empty()) series_.emplace(snapshot_dir);
    }

    void poll(bool) override { capture(); }
    bool interactive() const override { return false; }
    void finish() override { capture(); }

private:
    void capture() {
        if (!series_ || failed_) return;
        const uint64_t generation = machine_.video().generation();
        if (rendered_ && generation == generation_) return;
        generation_ = generation;
        rendered_ = true;
        machine_.video().render(frame_);
        if (frame_.width == 0 || frame_.height == 0) return;
        if (saved_any_ && !frames_differ(frame_, last_saved_)) return;
        std::string error;
        if (!series_->save(frame_, error)) {
            // One line, once: a full disk must not flood the terminal or stop the program.
            std::fprintf(stderr, "tavro: snapshot: %s\n", error.c_str());
            failed_ = true;
            return;
        }
        last_saved_ = frame_;
        saved_any_ = true;
    }

    pc::Machine& machine_;
    std::optional<SnapshotSeries> series_;
    pc::video::Frame frame_;
    pc::video::Frame last_saved_;
    uint64_t generation_ = 0;
    bool rendered_ = false;
    bool saved_any_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Frontend> make_headless_frontend(pc::Machine& machine, const std::string& snapshot_dir) {
    return std::make_unique<Headless>(machine, snapshot_dir);
}

}  // namespace host
