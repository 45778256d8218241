// The web page's program: waits for the page to ask for a start (a machine, and the picture to
// open or none for the picker), runs the program in the page's folder, tells the page how it
// ended, and waits again. The page's folder is the in-memory folder the page put the user's
// files in; it is the current folder, as the folder tavro starts in is on Linux.
#include <emscripten.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "viewer/control/startup.h"
#include "host/frontends/web/frontend_web.h"
#include "host/host_options.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/profiles.h"
#include "viewer/program.h"

namespace {

// Waits for the page's next start request: "machine\nwords\npicture", where words are command
// words as typed before the pictures (options such as /w:100 /l, wildcards) and picture the
// name of the picture to open; either may be empty. In memory the caller frees.
EM_ASYNC_JS(char*, web_next_start, (), {
    const request = await Module.page.nextStart();
    const size = lengthBytesUTF8(request) + 1;
    const text = _malloc(size);
    stringToUTF8(request, text, size);
    return text;
});

// The machines for the page's menu, "name\ttitle" a line, in the profiles' order.
EM_JS(void, web_machines, (const char* list), { Module.page.machines(UTF8ToString(list)); });
EM_JS(void, web_ended, (int code, int restarted), { Module.page.ended(code, !!restarted); });
EM_JS(void, web_refused, (const char* reason), { Module.page.refused(UTF8ToString(reason)); });

// The DOS command tail for the page's words and picture; false when it is longer than DOS takes.
bool make_tail(const std::string& words, const std::string& picture, std::string& tail) {
    tail.clear();
    size_t count = 0;
    size_t at = 0;
    while (at < words.size()) {
        const size_t start = words.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const size_t end = std::min(words.find_first_of(" \t", start), words.size());
        if (!tail.empty()) tail += ' ';
        tail += host::dos_word(words.substr(start, end - start));
        ++count;
        at = end;
    }
    if (!picture.empty()) {
        if (!tail.empty()) tail += ' ';
        tail += host::dos_word(picture);
        ++count;
    }
    return tail.size() <= host::kMaxTail && count <= host::kMaxTailWords;
}

int run_once(const std::string& machine_name, const std::string& tail, bool& restarted) {
    pc::MachineConfig config;
    config.profile = pc::video::find_profile(machine_name) ? machine_name : "vesa";
    config.virtual_clock = false;  // the browser's clock: /w and /l waits last as long as asked
    pc::Machine machine(config);
    std::unique_ptr<host::Frontend> frontend = host::make_web_frontend(machine);
    machine.set_host(frontend.get());
    // The in-memory folder holds copies of the user's files: nothing there needs a trash.
    machine.dos().set_trash(false);
    const uint16_t psp = machine.dos().load_program(tail, tavro::ImageLayout::kImageParagraphs);
    int code = 0;
    restarted = false;
    try {
        tavro::Program program(machine);
        tavro::program_entry(program, psp);
    } catch (const pc::ProgramTerminated& end) {
        code = end.exit_code;
    } catch (const host::RestartRequested&) {
        restarted = true;
    }
    machine.dos().flush_console();
    std::fflush(nullptr);
    frontend->finish();
    machine.set_host(nullptr);
    return code;
}

}  // namespace

int main() {
    std::string machines;
    for (const pc::video::Profile& profile : pc::video::profiles()) {
        machines.append(profile.name).append("\t").append(profile.title).append("\n");
    }
    web_machines(machines.c_str());
    for (;;) {
        char* request = web_next_start();
        const std::string text = request ? request : "";
        std::free(request);
        std::string parts[3];
        size_t at = 0;
        for (int i = 0; i < 3 && at <= text.size(); ++i) {
            const size_t newline = i < 2 ? text.find('\n', at) : std::string::npos;
            parts[i] = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
            at = newline == std::string::npos ? text.size() + 1 : newline + 1;
        }
        std::string tail;
        if (!make_tail(parts[1], parts[2], tail)) {
            web_refused("the words and the picture's name are longer than DOS takes (126 characters, 30 words)");
            continue;
        }
        bool restarted = false;
        const int code = run_once(parts[0], tail, restarted);
        web_ended(code, restarted ? 1 : 0);
    }
}
