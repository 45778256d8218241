// The terminal frontend: the machine's screen in a text terminal, keys read from it. It works
// wherever a terminal does, over SSH too.
//
// As in the window, the program drives everything: at each keyboard poll or timer read the
// machine calls poll(). There the terminal's bytes are read and decoded into BIOS keys, a
// changed screen is drawn again (no more often than the line can carry it). When the program
// waits for a key with no deadline, poll(2) sleeps on the terminal until a byte, a resize or a
// signal comes; in a timed wait (a slide show's pause) it sleeps until the time the program
// announced for the wait is up, or a key comes.
//
// The terminal is borrowed: raw mode, the alternate screen, no autowrap, the cursor under our
// control. Everything is given back however the run ends: finish(), a destructor, exit(), a
// signal (the handlers below restore it before the default action), a close request the program
// did not answer in time (close_request.h), and around Ctrl+Z. What the
// program writes to its standard output while the screen is ours would scribble over the
// picture; it is kept and printed on the normal screen once the terminal is back.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/close_request.h"
#include "host/frontends/frontend.h"
#include "host/output/snapshot.h"
#include "host/frontends/terminal/terminal_keys.h"
#include "host/frontends/terminal/terminal_render.h"
#include "pc/drive/created_file.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "pc/adapters/video_system.h"

extern char** environ;

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReadInterval = std::chrono::milliseconds(4);
// Redraws while the screen keeps changing: text is cheap; half blocks are a screenful of
// colours, images far more, and a slow line must not fall behind the program.
constexpr auto kTextInterval = std::chrono::microseconds(16'667);
constexpr auto kSymbolsInterval = std::chrono::milliseconds(50);
constexpr auto kImageInterval = std::chrono::milliseconds(200);
// Program output kept while the screen is ours; beyond this it is dropped.
constexpr size_t kMaxHeldOutput = 1 << 20;

constexpr std::string_view kEnterScreen = "\x1B[?1049h\x1B[?7l\x1B[?25l\x1B[0m\x1B[2J";
constexpr std::string_view kLeaveScreen = "\x1B[0m\x1B[?7h\x1B[?25h\x1B[?1049l";
constexpr std::string_view kKittyDeleteImages = "\x1B_Ga=d\x1B\\";

// Writes everything, through interruptions and a terminal that is momentarily full. Usable in
// a signal handler.
bool write_all(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

// What the signal handlers need to give the terminal back. Handlers reach only static data, so
// this lives at file scope; it is filled while a terminal frontend owns the terminal and
// cleared when it lets go (one at a time).
struct Borrowed {
    volatile sig_atomic_t active = 0;
    int input_fd = -1;
    int output_fd = -1;
    struct termios saved {};
    struct termios raw {};
    char leave[64] = {};
    size_t leave_size = 0;
    char enter[64] = {};
    size_t enter_size = 0;
};
Borrowed g_borrowed;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_resumed = 0;

// SIGTERM and SIGHUP are close requests when the launcher watches for them (close_request.h).
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};

void give_back() {
    if (!g_borrowed.active) return;
    const int saved_errno = errno;
    write_all(g_borrowed.output_fd, g_borrowed.leave, g_borrowed.leave_size);
    ::tcsetattr(g_borrowed.input_fd, TCSADRAIN, &g_borrowed.saved);
    errno = saved_errno;
}

void give_back_at_exit() {
    give_back();
    g_borrowed.active = 0;
}

// The terminal first, then the signal's own default action (ending the process).
void on_fatal(int signal_number) {
    pc::remove_unfinished();
    give_back();
    g_borrowed.active = 0;
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // delivered when this handler returns
}

// The first Ctrl+C asks the program to end (a close request, as closing the window is); a
// second one ends the process at once.
void end_by_interrupt() { on_fatal(SIGINT); }

void on_interrupt(int signal_number) {
    if (g_interrupts != 0) {
        // Not in the middle of a file the host is writing: that finishes or undoes itself first.
        pc::end_after_file_work(end_by_interrupt);
        return;
    }
    g_interrupts = 1;
    request_close(signal_number);
}

void on_resize(int) { g_resized = 1; }

void install(int signal_number, void (*handler)(int));

// Ctrl+Z: the shell gets its terminal back while we are stopped, and we take it again after.
void on_stop(int) {
    const int saved_errno = errno;
    give_back();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    ::sigprocmask(SIG_BLOCK, &set, nullptr);  // blocked again until this handler returns
    install(SIGTSTP, on_stop);
    if (g_borrowed.active) {
        ::tcsetattr(g_borrowed.input_fd, TCSADRAIN, &g_borrowed.raw);
        write_all(g_borrowed.output_fd, g_borrowed.enter, g_borrowed.enter_size);
    }
    g_resumed = 1;
    errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a resize must wake the idle poll(2)
    ::sigaction(signal_number, &action, nullptr);
}

void copy_into(char* buffer, size_t capacity, size_t& size, std::string_view text) {
    size = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), size);
}

term::PixelMode pixel_mode_of(TerminalImages images) {
    switch (images) {
        case TerminalImages::kSixel: return term::PixelMode::kSixel;
        case TerminalImages::kKitty: return term::PixelMode::kKitty;
        case TerminalImages::kIterm: return term::PixelMode::kIterm;
        case TerminalImages::kSymbols: return term::PixelMode::kSymbols;
        case TerminalImages::kDetect: break;
    }
    return term::detect_pixel_mode(environ);
}

// Does the terminal show the images TERM says it does? TERM=xterm-kitty inside tmux, or over a
// connection to another terminal, names a terminal that is not the one answering. The terminal
// is asked (kitty: a query image; sixel: its device attributes) and its device attributes, which
// every terminal gives, end the wait. A terminal that answers nothing within the time gets half
// blocks too. Bytes typed meanwhile are dropped.
bool terminal_shows_images(int in, int out, term::PixelMode mode, const struct termios& raw, const struct termios& saved) {
    if (mode != term::PixelMode::kKitty && mode != term::PixelMode::kSixel) return true;  // iTerm has no query
    if (::tcsetattr(in, TCSADRAIN, &raw) != 0) return true;  // cannot ask: as TERM says
    std::string query;
    if (mode == term::PixelMode::kKitty) query = "\x1B_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1B\\";
    query += "\x1B[c";
    write_all(out, query.data(), query.size());
    std::string answer;
    bool attributes = false;
    constexpr int kAnswerMs = 2000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    while (!attributes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        struct pollfd p{in, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
        // The device attributes: ESC [ ? ... c
        const size_t at = answer.find("\x1B[?");
        attributes = at != std::string::npos && answer.find('c', at) != std::string::npos;
    }
    ::tcsetattr(in, TCSADRAIN, &saved);
    if (!attributes) return false;
    if (mode == term::PixelMode::kKitty) return answer.find("\x1B_Gi=31;OK") != std::string::npos;
    // Sixel: attribute 4 among the device attributes.
    const size_t at = answer.find("\x1B[?");
    std::string params = answer.substr(at + 3, answer.find('c', at) - at - 3);
    params = ";" + params + ";";
    return params.find(";4;") != std::string::npos;
}

// The generation also moves when the same bytes are written again; the terminal only needs a
// picture that looks different.
bool looks_different(const pc::video::Frame& a, const pc::video::Frame& b) {
    return frames_differ(a, b) || a.cursor_column != b.cursor_column || a.cursor_row != b.cursor_row ||
           a.aspect_x != b.aspect_x || a.aspect_y != b.aspect_y;
}

class Terminal final : public Frontend {
public:
    Terminal(pc::Machine& machine, const TerminalOptions& options, const std::string& snapshot_dir)
        : machine_(machine), options_(options) {
        if (!snapshot_dir.empty()) series_.emplace(snapshot_dir);
    }

    ~Terminal() override { let_go(); }

    bool open(std::string& error) {
        const int in = options_.input_fd, out = options_.output_fd;
        if (!::isatty(in) || !::isatty(out)) {
            error = "standard input and output are not both a terminal";
            return false;
        }
        if (g_borrowed.active) {
            error = "the terminal is already in use";
            return false;
        }
        struct termios saved {};
        if (::tcgetattr(in, &saved) != 0) {
            error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
            return false;
        }
        struct termios raw = saved;
        // Bytes as typed, at once, without echo; Ctrl+S/Ctrl+Q and CR reach the program too.
        // Signals stay on: Ctrl+C, Ctrl+Z and Ctrl+\ are the way out of a program that hangs.
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;

        term::PixelMode mode = pixel_mode_of(options_.images);
        if (options_.images == TerminalImages::kDetect && !terminal_shows_images(in, out, mode, raw, saved)) {
            const char* name = std::getenv("TERM");
            hold(2, std::string("tavro: the terminal did not answer that it shows ") +
                        (mode == term::PixelMode::kKitty ? "kitty" : "sixel") + " images (TERM=" + (name ? name : "") +
                        "); it shows half blocks (--term= chooses)\n");
            mode = term::PixelMode::kSymbols;
        }
        renderer_.emplace(mode, term::detect_colour_depth(environ), environ);
        std::string leave;
        if (renderer_->mode() == term::PixelMode::kKitty) leave += kKittyDeleteImages;
        // The Linux console has no alternate screen: the picture would stay under the shell's
        // prompt and the program's last words.
        const char* term_name = std::getenv("TERM");
        if (term_name != nullptr && std::string_view(term_name) == "linux") leave += "\x1B[0m\x1B[2J\x1B[H";
        leave += kLeaveScreen;

        g_borrowed.input_fd = in;
        g_borrowed.output_fd = out;
        g_borrowed.saved = saved;
        g_borrowed.raw = raw;
        copy_into(g_borrowed.leave, sizeof g_borrowed.leave, g_borrowed.leave_size, leave);
        copy_into(g_borrowed.enter, sizeof g_borrowed.enter, g_borrowed.enter_size, kEnterScreen);
        g_resized = 0;
        g_interrupts = 0;
        g_resumed = 0;
        for (int s : kHandledSignals) ::sigaction(s, nullptr, &old_actions_[index_of(s)]);
        if (::tcsetattr(in, TCSADRAIN, &raw) != 0) {
            error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
            return false;
        }
        g_borrowed.active = 1;
        static bool exit_hook = false;
        if (!exit_hook) exit_hook = std::atexit(give_back_at_exit) == 0;
        install(SIGINT, on_interrupt);
        for (int s : kFatalSignals)
            if ((s != SIGTERM && s != SIGHUP) || !close_signals_watched()) install(s, on_fatal);
        set_close_restore(give_back_at_exit);
        install(SIGTSTP, on_stop);
        install(SIGWINCH, on_resize);
        owning_ = true;
        write_all(out, kEnterScreen.data(), kEnterScreen.size());

        machine_.dos().set_console_sink([this](int stream, std::string_view text) { hold(stream, text); });
        measure();
        generation_ = machine_.video().generation();
        present(Clock::now());
        return true;
    }

    bool interactive() const override { return !closed_ && !close_requested(); }
    bool closing() const override { return g_interrupts != 0 || close_requested(); }

    void poll(bool waiting) override {
        if (!owning_) return;
        take_signals();
        const auto now = Clock::now();
        if (machine_.video().generation() != generation_) dirty_ = true;
        if (waiting || now - last_read_ >= kReadInterval) read_keys(now);
        if (dirty_ && now - last_present_ >= interval()) present(now);
        if (!waiting || had_input_) return;

        // Waiting with nothing new: sleep on the terminal (and the close request's pipe), but not
        // past a due redraw, the end of a lone ESC's grace time, a scripted key's time or, in a
        // timed wait, its end. A key already in the ring is the program's to take first.
        if (closing() || !machine_.keyboard().empty()) return;
        std::optional<Clock::time_point> wake;
        if (const auto limit = wait_sleep_limit(machine_)) wake = now + *limit;
        if (dirty_) wake = std::min(wake.value_or(Clock::time_point::max()), last_present_ + interval());
        if (keys_.holding())
            wake = std::min(wake.value_or(Clock::time_point::max()),
                            last_byte_ + std::chrono::milliseconds(TerminalKeyDecoder::kEscapeTimeoutMs));
        int timeout = -1;
        if (wake) {
            // Rounded up: a deadline less than a millisecond away must not turn into a busy loop.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
            timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
        }
        struct pollfd p[2] = {{options_.input_fd, POLLIN, 0}, {close_wake_fd(), POLLIN, 0}};
        // A resize or a return from Ctrl+Z only sets a flag: with their signals held from the
        // last look at the flags until the sleep starts, one that comes in between still wakes it.
        sigset_t held, before;
        sigemptyset(&held);
        sigaddset(&held, SIGWINCH);
        sigaddset(&held, SIGTSTP);
        ::pthread_sigmask(SIG_BLOCK, &held, &before);
        if (!g_resized && !g_resumed) {
            struct timespec limit{timeout / 1000, (timeout % 1000) * 1'000'000L};
            ::ppoll(p, p[1].fd >= 0 ? 2 : 1, timeout < 0 ? nullptr : &limit, &before);
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        take_signals();
        const auto later = Clock::now();
        read_keys(later);
        if (dirty_ && later - last_present_ >= interval()) present(later);
    }

    void finish() override {
        if (owning_ && series_) {
            pc::video::Frame last;
            machine_.video().render(last);
            auto_save(last);
        }
        let_go();
    }

private:
    static size_t index_of(int signal_number) {
        for (size_t i = 0; i < std::size(kHandledSignals); ++i)
            if (kHandledSignals[i] == signal_number) return i;
        return 0;
    }

    void let_go() {
        if (!owning_) return;
        owning_ = false;
        closed_ = true;
        set_close_restore(nullptr);
        give_back();
        g_borrowed.active = 0;
        for (int s : kHandledSignals) ::sigaction(s, &old_actions_[index_of(s)], nullptr);
        machine_.dos().set_console_sink(nullptr);
        for (const auto& [stream, text] : held_)
            write_all(stream == 2 ? 2 : options_.output_fd, text.data(), text.size());
        held_.clear();
    }

    void hold(int stream, std::string_view text) {
        if (held_size_ + text.size() > kMaxHeldOutput) return;
        held_size_ += text.size();
        if (!held_.empty() && held_.back().first == stream) held_.back().second.append(text);
        else held_.emplace_back(stream, std::string(text));
    }

    void take_signals() {
        if (g_resized || g_resumed) {
            g_resized = 0;
            g_resumed = 0;
            measure();
            full_ = dirty_ = true;
            last_present_ = {};
        }
        if (g_interrupts && !closed_) closed_ = true;
    }

    void measure() {
        struct winsize ws {};
        if (::ioctl(options_.output_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns_ = ws.ws_col;
            rows_ = ws.ws_row;
            cell_width_ = ws.ws_xpixel / ws.ws_col;
            cell_height_ = ws.ws_ypixel / ws.ws_row;
        } else {
            columns_ = 80;
            rows_ = 24;
            cell_width_ = cell_height_ = 0;
        }
    }

    std::chrono::microseconds interval() const {
        if (frame_.text) return kTextInterval;
        return renderer_->mode() == term::PixelMode::kSymbols ? kSymbolsInterval : kImageInterval;
    }

    void read_keys(Clock::time_point now) {
        last_read_ = now;
        had_input_ = false;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(options_.input_fd, buffer, sizeof buffer);
            if (n > 0) {
                keys_.feed(std::string_view(buffer, static_cast<size_t>(n)), typed_);
                last_byte_ = now;
                had_input_ = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;  // the terminal is gone
            break;
        }
        if (keys_.holding() &&
            now - last_byte_ >= std::chrono::milliseconds(TerminalKeyDecoder::kEscapeTimeoutMs))
            keys_.timeout(typed_);
        if (!closed_)
            for (const PcKey& k : typed_) machine_.keyboard().push(k.scan, k.character);
        typed_.clear();
    }

    void present(Clock::time_point now) {
        generation_ = machine_.video().generation();
        dirty_ = false;
        last_present_ = now;
        const bool was_text = frame_.text;
        machine_.video().render(frame_);
        auto_save(frame_);
        if (!full_ && drawn_any_ && was_text == frame_.text && !looks_different(frame_, drawn_)) return;

        std::string out;
        if (frame_.text || renderer_->mode() == term::PixelMode::kSymbols) {
            if (showing_image_) {
                full_ = true;
                showing_image_ = false;
                if (renderer_->mode() == term::PixelMode::kKitty) out += kKittyDeleteImages;
            }
            // Around the screen: black, as on a PC's monitor, not the terminal's own background.
            next_.reset(columns_, rows_, term::monitor_black(frame_.text, renderer_->depth()));
            if (frame_.text) {
                // Mode 7 is the monochrome adapters' text: its attributes are not colours.
                term::text_to_grid(frame_, machine_.bus().read8(0x449) == 7, next_);
            } else {
                const term::Area area =
                    term::fit_picture(columns_, rows_, cell_width_, cell_height_, frame_.aspect_x, frame_.aspect_y);
                renderer_->to_grid(frame_, area, next_);
            }
            term::paint(next_, shown_, full_, out);
        } else {
            // An image may make the terminal scroll when it reaches the last row: keep it above.
            const int rows = std::max(1, rows_ - 1);
            const int cw = cell_width_ > 0 ? cell_width_ : 8;
            const int ch = cell_height_ > 0 ? cell_height_ : 16;
            const term::Area area = term::fit_picture(columns_, rows, cw, ch, frame_.aspect_x, frame_.aspect_y);
            if (renderer_->mode() == term::PixelMode::kKitty) out += kKittyDeleteImages;
            if (!showing_image_ || full_ || area != image_area_) {
                // Every cell black first: around the picture, and where a larger one was.
                next_.reset(columns_, rows_, term::monitor_black(false, renderer_->depth()));
                term::paint(next_, shown_, true, out);
            }
            out += "\x1B[?25l\x1B[" + std::to_string(area.top + 1) + ";" + std::to_string(area.left + 1) + "H";
            renderer_->to_image(frame_, area, cw, ch, out);
            shown_.reset(0, 0);  // the cells under the image are unknown now
            showing_image_ = true;
            image_area_ = area;
        }
        full_ = false;
        drawn_ = frame_;
        drawn_any_ = true;
        write_all(options_.output_fd, out.data(), out.size());
    }

    void auto_save(const pc::video::Frame& f) {
        if (!series_ || series_failed_ || f.width == 0 || f.height == 0) return;
        if (saved_any_ && !frames_differ(f, last_saved_)) return;
        std::string error;
        if (!series_->save(f, error)) {
            hold(2, "tavro: snapshot: " + error + "\n");  // stderr would land on the picture
            series_failed_ = true;
            return;
        }
        last_saved_ = f;
        saved_any_ = true;
    }

    pc::Machine& machine_;
    TerminalOptions options_;
    bool owning_ = false;
    bool closed_ = false;
    struct sigaction old_actions_[std::size(kHandledSignals)] {};

    int columns_ = 80, rows_ = 24;
    int cell_width_ = 0, cell_height_ = 0;
    std::optional<term::PictureRenderer> renderer_;
    term::Grid next_;
    term::Grid shown_;
    pc::video::Frame frame_;
    pc::video::Frame drawn_;
    bool drawn_any_ = false;
    bool showing_image_ = false;
    term::Area image_area_;
    bool full_ = true;
    bool dirty_ = false;
    uint64_t generation_ = 0;
    Clock::time_point last_present_{};
    Clock::time_point last_read_{};
    Clock::time_point last_byte_{};
    bool had_input_ = false;

    TerminalKeyDecoder keys_;
    std::vector<PcKey> typed_;

    std::vector<std::pair<int, std::string>> held_;
    size_t held_size_ = 0;

    std::optional<SnapshotSeries> series_;
    pc::video::Frame last_saved_;
    bool saved_any_ = false;
    bool series_failed_ = false;
};

}  // namespace

std::unique_ptr<Frontend> make_terminal_frontend(pc::Machine& machine, const TerminalOptions& options,
                                                 const std::string& snapshot_dir, std::string& error) {
    auto terminal = std::make_unique<Terminal>(machine, options, snapshot_dir);
    if (!terminal->open(error)) return nullptr;
    return terminal;
}

}  // namespace host
