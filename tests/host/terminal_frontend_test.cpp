// The terminal frontend on a pseudo-terminal: what it writes is read from the master side, keys
// are typed into it there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/frontends/frontend.h"
#include "pc/dos/dos.h"
#include "host/key_script.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/regs.h"

namespace host {
namespace {

// A pseudo-terminal whose output is drained all the time by a thread, as a terminal would: the
// frontend must never block on a full line.
class Pty {
public:
    Pty(int columns, int rows) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        resize(columns, rows);
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!stop_) {
                struct pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                // Read and kept in one step: what the terminal no longer holds is in output_.
                std::lock_guard<std::mutex> lock(mutex_);
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) continue;
                output_.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~Pty() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }

    void resize(int columns, int rows) {
        struct winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(slave_, TIOCSWINSZ, &ws);
    }
    void type(const std::string& bytes) { [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size()); }

    // Everything written so far, once nothing more has come for a moment and the reader has
    // taken every byte the terminal holds (a reader held up on a loaded machine is waited for).
    std::string output() {
        std::string last;
        int quiet = 0;
        for (int i = 0; i < 1000 && quiet < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard<std::mutex> lock(mutex_);
            int pending = 0;
            if (::ioctl(master_, FIONREAD, &pending) != 0) pending = 0;
            quiet = output_ == last && pending == 0 ? quiet + 1 : 0;
            last = output_;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    void clear() {
        output();
        std::lock_guard<std::mutex> lock(mutex_);
        output_.clear();
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
};

// Replays what the frontend wrote (cursor moves and 256-colour pens; other sequences passed over)
// into rows of letters for the background each cell was last written with: 'k' black (16),
// 'r' red (196), 'b' blue (21), '?' anything else, '.' never written.
std::vector<std::string> backgrounds(const std::string& out, int columns, int rows) {
    std::vector<std::string> screen(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '.'));
    int row = 0, column = 0, bg = -1;
    for (size_t i = 0; i < out.size();) {
        if (out[i] == '\x1B') {
            size_t j = i + 1;
            if (j < out.size() && out[j] == '[') {
                ++j;
                while (j < out.size() && (out[j] < 0x40 || out[j] > 0x7E)) ++j;
                const std::string params = out.substr(i + 2, j - i - 2);
                if (j < out.size() && out[j] == 'H' && std::sscanf(params.c_str(), "%d;%d", &row, &column) == 2) {
                    --row;
                    --column;
                } else if (j < out.size() && out[j] == 'm') {
                    const size_t at = params.find("48;5;");
                    bg = at == std::string::npos ? -1 : std::atoi(params.c_str() + at + 5);
                }
            }
            i = j + 1;
            continue;
        }
        // One cell per character: UTF-8 continuation bytes are not cells.
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80 && row >= 0 && row < rows && column >= 0 &&
            column < columns)
            screen[static_cast<size_t>(row)][static_cast<size_t>(column++)] =
                bg == 16 ? 'k' : bg == 196 ? 'r' : bg == 21 ? 'b' : '?';
        ++i;
    }
    return screen;
}

// Symbols in 256 colours whatever terminal runs the tests.
class TerminalFrontend : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* c = std::getenv("COLORTERM")) colorterm_ = c;
        ::unsetenv("COLORTERM");
    }
    void TearDown() override {
        if (colorterm_) ::setenv("COLORTERM", colorterm_->c_str(), 1);
    }

    std::unique_ptr<Frontend> open(pc::Machine& machine, Pty& pty) {
        TerminalOptions options;
        options.images = TerminalImages::kSymbols;
        options.input_fd = options.output_fd = pty.slave();
        std::string error;
        auto frontend = make_terminal_frontend(machine, options, "", error);
        EXPECT_TRUE(frontend) << error;
        return frontend;
    }

    static void put_text(pc::Machine& m, uint16_t cell, const char* text, uint8_t attribute) {
        for (; *text; ++text, ++cell) {
            m.poke8(0xB800, static_cast<uint16_t>(cell * 2), static_cast<uint8_t>(*text));
            m.poke8(0xB800, static_cast<uint16_t>(cell * 2 + 1), attribute);
        }
    }

    // Lets the frontend see the screen and the keys: polls as a program waiting for a key does.
    static void settle(Frontend& f) {
        for (int i = 0; i < 12; ++i) f.poll(true);
    }

    std::optional<std::string> colorterm_;
};

TEST_F(TerminalFrontend, ReadsKeysAndDrawsTheTextScreenThenGivesTheTerminalBack) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ok());
    struct termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);

    pc::Machine machine(pc::MachineConfig{"vga", true});
    put_text(machine, 0, "HELLO", 0x1E);
    auto frontend = open(machine, pty);
    ASSERT_TRUE(frontend);
    EXPECT_TRUE(frontend->interactive());

    struct termios raw{};
    ::tcgetattr(pty.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl+C stays the way out";

    const std::string first = pty.output();
    EXPECT_NE(first.find("\x1B[?1049h"), std::string::npos) << "the alternate screen";
    EXPECT_NE(first.find("\x1B[0;93;44mHELLO"), std::string::npos) << "yellow on blue";

    // Up, then x typed as one read, and a lone ESC that counts once its grace time is over.
    pty.type("\x1B[Ax");
    settle(*frontend);
    pty.type("\x1B");
    const auto start = std::chrono::steady_clock::now();
    while (machine.keyboard().pending() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        frontend->poll(true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45)) << "ESC waited for more";
    ASSERT_EQ(machine.keyboard().pending(), 3u);
    pc::Regs r;
    r.ax = 0;
    machine.int16(r);
    EXPECT_EQ(r.ax, 0x4800);
    r.ax = 0;
    machine.int16(r);
    EXPECT_EQ(r.ax, 0x2D78);
    r.ax = 0;
    machine.int16(r);
    EXPECT_EQ(r.ax, 0x011B);

    // A changed cell is all that is sent again.
    pty.clear();
    put_text(machine, 81, "Z", 0x07);
    settle(*frontend);
    const std::string update = pty.output();
    EXPECT_NE(update.find("\x1B[2;2H"), std::string::npos) << update;
    EXPECT_EQ(update.find("HELLO"), std::string::npos) << update;

    // Standard output while the screen is the frontend's: kept, printed once the terminal is back.
    const char* message = "bye\r\n";
    for (int i = 0; message[i]; ++i) machine.poke8(0x7000, static_cast<uint16_t>(i), static_cast<uint8_t>(message[i]));
    machine.dos().write_40(1, 0x7000, 0, 5);
    settle(*frontend);
    EXPECT_EQ(pty.output().find("bye\n"), std::string::npos) << "not while the picture is shown";

    frontend->finish();
    const std::string last = pty.output();
    const size_t leave = last.find("\x1B[?1049l");
    ASSERT_NE(leave, std::string::npos);
    const size_t bye = last.find("bye\r\n");  // the terminal's own output processing adds the CR
    ASSERT_NE(bye, std::string::npos) << last;
    EXPECT_LT(leave, bye);
    EXPECT_FALSE(frontend->interactive());

    struct termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST_F(TerminalFrontend, GraphicsModesAsHalfBlocksRefittedOnResize) {
    Pty pty(80, 24);
    ASSERT_TRUE(pty.ok());
    pc::Machine machine(pc::MachineConfig{"vga", true});
    pc::Regs r;
    r.ax = 0x0013;
    machine.int10(r);
    // Colour 1 bright red, colour 2 bright blue; the upper half of the screen 1, the lower 2.
    machine.out8(0x3C8, 1);
    for (uint8_t v : {63, 0, 0, 0, 0, 63}) machine.out8(0x3C9, v);
    for (uint32_t i = 0; i < 320u * 200; ++i)
        machine.poke8(0xA000, static_cast<uint16_t>(i), i < 320u * 100 ? 1 : 2);
    auto frontend = open(machine, pty);
    ASSERT_TRUE(frontend);
    settle(*frontend);
    const std::string shown = pty.output();
    EXPECT_NE(shown.find("38;5;196;48;5;196m"), std::string::npos) << "red cells";
    EXPECT_NE(shown.find("38;5;21;48;5;21m"), std::string::npos) << "blue cells";
    EXPECT_TRUE(shown.find("\xE2\x96\x80") != std::string::npos || shown.find("\xE2\x96\x84") != std::string::npos)
        << "half blocks";
    // 4:3 on 80x24 cells of 1:2: 64 columns from column 9, all rows; black on either side, as
    // around a PC's screen, not the terminal's own background.
    const auto rows = backgrounds(shown, 80, 24);
    for (int row : {0, 12, 23}) {
        EXPECT_EQ(rows[row].substr(0, 8), std::string(8, 'k')) << row;
        EXPECT_EQ(rows[row].substr(72), std::string(8, 'k')) << row;
        EXPECT_EQ(rows[row].substr(8, 64).find_first_not_of("rb"), std::string::npos) << rows[row];
    }

    // Nothing changed: nothing sent.
    pty.clear();
    settle(*frontend);
    EXPECT_EQ(pty.output(), "");

    pty.resize(40, 30);
    ::raise(SIGWINCH);
    settle(*frontend);
    const std::string refitted = pty.output();
    EXPECT_NE(refitted.find("\x1B[2J"), std::string::npos) << "drawn anew";
    // 40 columns: 4:3 needs 15 rows, centred in 30: seven black rows above, eight below.
    const auto refitted_rows = backgrounds(refitted, 40, 30);
    for (int row = 0; row < 30; ++row) {
        const bool picture = row >= 7 && row < 22;
        EXPECT_EQ(refitted_rows[row].find_first_not_of(picture ? "rb" : "k"), std::string::npos)
            << row << ": " << refitted_rows[row];
    }
    frontend->finish();
}

// A program's timed wait as the viewer's slide show makes it: keyboard and timer in turn until
// the clock reaches the end or a key is in the ring. Returns the wakeups (voluntary context
// switches) of this thread meanwhile.
long timed_wait(pc::Machine& m, std::chrono::milliseconds length) {
    struct rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const uint64_t end = m.timer().clock().peek() + static_cast<uint64_t>(length.count()) * pc::kPitHz / 1000;
    for (;;) {
        if (m.peek16(0x40, 0x1A) != m.peek16(0x40, 0x1C)) break;
        m.out8(0x43, 0x00);  // latch, then read the count as the program does
        m.in8(0x40);
        m.in8(0x40);
        const uint64_t now = m.timer().clock().peek();
        if (now >= end) break;
        m.expect_wait(end - now);
    }
    m.end_wait();
    ::getrusage(RUSAGE_THREAD, &after);
    return after.ru_nvcsw - before.ru_nvcsw;
}

TEST_F(TerminalFrontend, SleepsThroughATimedWaitUntilItsEndOrAKey) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ok());
    pc::Machine machine(pc::MachineConfig{"vga", false});  // the host's clock
    auto frontend = open(machine, pty);
    ASSERT_TRUE(frontend);
    machine.set_host(frontend.get());
    pty.output();  // the first screen is out

    // Half a second: one sleep to its end, not one a hundredth (about fifty).
    auto start = std::chrono::steady_clock::now();
    const long wakeups = timed_wait(machine, std::chrono::milliseconds(500));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_LE(wakeups, 5);

    // A key ends a long wait at once.
    std::thread typist([&pty] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.type("x");
    });
    start = std::chrono::steady_clock::now();
    timed_wait(machine, std::chrono::seconds(20));
    typist.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(machine.keyboard().pending(), 1u);
    machine.set_host(nullptr);
    frontend->finish();
}

TEST_F(TerminalFrontend, WaitingForAKeyWakesForATimedScriptedKey) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ok());
    // The key is due 30 hundredths after the machine's clock starts, whatever opening the
    // frontend costs on a busy machine: the wait is measured from before the clock starts.
    const auto start = std::chrono::steady_clock::now();
    pc::Machine machine(pc::MachineConfig{"vga", false});  // the host's clock
    std::vector<pc::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parse_key_script("after:30 x", keys, error)) << error;
    machine.keyboard().set_script(keys);
    auto frontend = open(machine, pty);
    ASSERT_TRUE(frontend);
    machine.set_host(frontend.get());
    // Nobody types: were the sleep not bounded by the script, only this later key would end it.
    std::atomic<bool> done{false};
    std::thread typist([&pty, &done] {
        for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) pty.type("q");
    });
    pc::Regs r;
    r.ax = 0;
    machine.int16(r);  // waits for a key
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    typist.join();
    EXPECT_EQ(r.ax & 0xFF, 'x');
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(3));
    machine.set_host(nullptr);
    frontend->finish();
}

TEST_F(TerminalFrontend, FirstCtrlCAsksTheProgramToEnd) {
    Pty pty(80, 25);
    ASSERT_TRUE(pty.ok());
    pc::Machine machine(pc::MachineConfig{"vga", true});
    auto frontend = open(machine, pty);
    ASSERT_TRUE(frontend);
    ::raise(SIGINT);
    frontend->poll(false);
    EXPECT_FALSE(frontend->interactive()) << "from now on the keyboard gives Esc at each wait";
    frontend->finish();
    // The process's own SIGINT handling is back.
    struct sigaction now{};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(TerminalFrontend, NotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pc::Machine machine(pc::MachineConfig{"vga", true});
    TerminalOptions options;
    options.input_fd = fds[0];
    options.output_fd = fds[1];
    std::string error;
    EXPECT_EQ(make_terminal_frontend(machine, options, "", error), nullptr);
    EXPECT_NE(error.find("terminal"), std::string::npos);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace host
