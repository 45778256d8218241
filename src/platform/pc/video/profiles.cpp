#include "platform/pc/video/profiles.h"

namespace pc::video {

namespace {
// Placeholder table; the display hardware work fills in every profile.
constexpr Profile kProfiles[] = {
    {"vesa", 0xFC, false},
    {"vga", 0xFC, false},
};
}  // namespace

const Profile* find_profile(std::string_view name) {
    for (const Profile& p : kProfiles)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string_view> profile_names() {
    std::vector<std::string_view> names;
    for (const Profile& p : kProfiles) names.push_back(p.name);
    return names;
}

}  // namespace pc::video
