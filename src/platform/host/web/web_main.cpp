// The web page's program: waits for the page to ask for a start (a machine, and the picture to
// open or none for the picker), runs the program in the page's folder, tells the page how it
// ended, and waits again. The page's folder is the in-memory folder the page put the user's
// files in; it is the current folder, as the folder tavro starts in is on Linux.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/startup.h"
#include "platform/host/web/frontend_web.h"
#include "platform/host/options.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video/profiles.h"
#include "program.h"

namespace {

// Waits for the page's next start request: "machine\npicture" (picture may be empty), in
// memory the caller frees.
EM_ASYNC_JS(char*, web_next_start, (), {
    const request = await Module.page.nextStart();
    const size = lengthBytesUTF8(request) + 1;
    const text = _malloc(size);
    stringToUTF8(request, text, size);
    return text;
});

EM_JS(void, web_ended, (int code, int restarted), { Module.page.ended(code, !!restarted); });

int run_once(const std::string& machine_name, const std::string& picture, bool& restarted) {
    pc::MachineConfig config;
    config.profile = pc::video::find_profile(machine_name) ? machine_name : "vesa";
    config.virtual_clock = false;  // the browser's clock: /w and /l waits last as long as asked
    pc::Machine machine(config);
    std::unique_ptr<host::Frontend> frontend = host::make_web_frontend(machine);
    machine.set_host(frontend.get());
    // The in-memory folder holds copies of the user's files: nothing there needs a trash.
    machine.dos().set_trash(false);
    std::string tail;
    if (!picture.empty()) tail = host::dos_word(picture);
    if (tail.size() > host::kMaxTail) tail.clear();  // a name that long: start with the picker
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
    for (;;) {
        char* request = web_next_start();
        const std::string text = request ? request : "";
        std::free(request);
        const size_t newline = text.find('\n');
        const std::string machine = text.substr(0, newline);
        const std::string picture = newline == std::string::npos ? "" : text.substr(newline + 1);
        bool restarted = false;
        const int code = run_once(machine, picture, restarted);
        web_ended(code, restarted ? 1 : 0);
    }
}
