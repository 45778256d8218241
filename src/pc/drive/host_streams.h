// Writing to a host descriptor: the process's own standard output and standard error, where the
// DOS console and the notes for the person at the host go when no frontend takes them
// (Dos::set_console_sink), and the files the drive and the launcher write whole.
#pragma once
#include <string_view>

namespace pc {

// Writes all of `bytes` to the descriptor, through interruptions; false when it takes no more.
bool host_write_all(int fd, std::string_view bytes);

}  // namespace pc
