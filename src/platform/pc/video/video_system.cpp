// Placeholder display: no adapter yet. The display hardware work replaces this file.
#include "platform/pc/video/video_system.h"

namespace pc::video {

struct VideoSystem::Impl {
    uint64_t generation = 0;
};

VideoSystem::VideoSystem(MemoryBus&, PortRegistry&, const Profile&) : impl_(std::make_unique<Impl>()) {}
VideoSystem::~VideoSystem() = default;
void VideoSystem::reset() {}
void VideoSystem::int10(Regs&) {}
uint64_t VideoSystem::generation() const { return impl_->generation; }
void VideoSystem::render(Frame& out) { out = Frame{}; }

}  // namespace pc::video
