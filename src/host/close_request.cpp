#include "host/close_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "pc/drive/created_file.h"

namespace host {

namespace {

constexpr unsigned kDeadlineSeconds = 1;

volatile sig_atomic_t g_requested = 0;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_settled = 0;
void (*volatile g_restore)() = nullptr;
void (*volatile g_cleanup)() = nullptr;
// The wake-up pipe, made when a frontend first asks for it (a run that never waits needs none).
volatile sig_atomic_t g_wake[2] = {-1, -1};
bool g_wake_failed = false;
volatile sig_atomic_t g_watching = 0;

// The end itself: after the file operations under way (pc::FileWork) have finished or undone
// themselves, never in the middle of one.
void forced_end() {
    if (g_settled) return;
    pc::remove_unfinished();  // a W the program had begun: its temporary goes
    if (void (*restore)() = g_restore) restore();
    if (void (*cleanup)() = g_cleanup) cleanup();
    if (const int s = g_signal) {
        // Die by the signal that asked, so that a shell or a service manager sees it.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, s);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(::getpid(), s);
    }
    ::_exit(0);  // the window was closed: the user's way of quitting
}

void on_deadline(int) {
    if (g_settled) return;
    pc::end_after_file_work(forced_end);
}

void on_terminate(int signal_number) { request_close(signal_number); }

}  // namespace

void watch_close_signals() {
    if (g_watching) return;
    g_watching = 1;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_deadline;
    ::sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = on_terminate;
    // No SA_RESTART: a sleeping poll(2) wakes. A hang-up and an interrupt from the shell end the
    // run the same way (the terminal frontend takes Ctrl+C itself while it shows the screen).
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

void request_close(int signal_number) {
    if (g_requested || g_settled) return;
    g_signal = signal_number;
    g_requested = 1;
    if (g_watching) ::alarm(kDeadlineSeconds);
    if (g_wake[1] >= 0) {
        const int saved_errno = errno;
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], "x", 1);
        errno = saved_errno;
    }
}

bool close_requested() { return g_requested != 0; }

bool close_signals_watched() { return g_watching != 0; }

int close_wake_fd() {
    if (g_watching && g_wake[0] < 0 && !g_wake_failed) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_wake_failed = true;
            return -1;
        }
        g_wake[0] = fds[0];
        g_wake[1] = fds[1];  // from here on a request writes to it
        // A request that came before there was a pipe wakes the first wait all the same.
        if (g_requested) {
            const int saved_errno = errno;
            [[maybe_unused]] const ssize_t n = ::write(fds[1], "x", 1);
            errno = saved_errno;
        }
    }
    return g_wake[0];
}

void set_close_restore(void (*restore)()) { g_restore = restore; }

void set_close_cleanup(void (*cleanup)()) { g_cleanup = cleanup; }

void close_settled() {
    g_settled = 1;
    ::alarm(0);
}

}  // namespace host
