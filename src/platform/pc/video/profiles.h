// Machine profiles: which adapters a machine has and how it answers the detection probes.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace pc::video {

struct Profile {
    std::string_view name;
    uint8_t model_byte = 0xFC;  // F000:FFFE
    bool mono_start = false;    // the start display is monochrome text
};

const Profile* find_profile(std::string_view name);
std::vector<std::string_view> profile_names();

}  // namespace pc::video
