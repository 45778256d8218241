#include "host/close_request.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace host {
namespace {

int g_restore_pipe = -1;
void restore_hook() { [[maybe_unused]] const ssize_t n = ::write(g_restore_pipe, "r", 1); }
void cleanup_hook() { [[maybe_unused]] const ssize_t n = ::write(g_restore_pipe, "c", 1); }

// A child that asks to close and then never ends by itself: how it ends and how long it took.
struct Ending {
    int status = 0;
    double seconds = 0;
    bool restored = false;
    bool cleaned_up = false;  // after the restore
};

Ending run_unanswered_request(int signal_number) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        g_restore_pipe = fds[1];
        watch_close_signals();
        set_close_restore(restore_hook);
        set_close_cleanup(cleanup_hook);
        if (signal_number != 0) ::kill(::getpid(), signal_number);
        else request_close(0);
        for (;;) ::pause();  // busy with something else: no answer to the request
    }
    ::close(fds[1]);
    Ending e;
    ::waitpid(child, &e.status, 0);
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char c[2] = {};
    e.restored = ::read(fds[0], c, 2) == 2 && c[0] == 'r';
    e.cleaned_up = c[1] == 'c';
    ::close(fds[0]);
    return e;
}

TEST(CloseRequest, UnansweredSigtermEndsTheProcessBySigtermAfterASecond) {
    const Ending e = run_unanswered_request(SIGTERM);
    ASSERT_TRUE(WIFSIGNALED(e.status));
    EXPECT_EQ(WTERMSIG(e.status), SIGTERM);
    EXPECT_TRUE(e.restored) << "the display is given back first";
    EXPECT_TRUE(e.cleaned_up) << "the launcher's temporary files go";
    EXPECT_GE(e.seconds, 0.9);
    EXPECT_LT(e.seconds, 3.0);
}

TEST(CloseRequest, UnansweredWindowCloseExitsCleanly) {
    const Ending e = run_unanswered_request(0);
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_TRUE(e.restored);
    EXPECT_TRUE(e.cleaned_up);
}

TEST(CloseRequest, AProgramThatEndsInTimeIsNotEnded) {
    const pid_t child = ::fork();
    if (child == 0) {
        watch_close_signals();
        ::kill(::getpid(), SIGTERM);
        if (!close_requested()) ::_exit(3);
        char c = 0;
        if (::read(close_wake_fd(), &c, 1) != 1) ::_exit(4);  // the wake-up pipe has its byte
        close_settled();  // the program ended by itself
        const timespec later{1, 500'000'000};
        ::nanosleep(&later, nullptr);
        ::_exit(7);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// The wake-up pipe is made when a frontend first asks for it: a request before that and a
// request after that both leave a byte to wake the wait.
TEST(CloseRequest, WakeUpPipeHasItsByteWheneverItWasMade) {
    const pid_t child = ::fork();
    if (child == 0) {
        watch_close_signals();
        const int fd = close_wake_fd();
        if (fd < 0) ::_exit(3);
        char c = 0;
        if (::read(fd, &c, 1) != -1) ::_exit(4);  // nothing asked yet
        ::kill(::getpid(), SIGTERM);
        if (close_wake_fd() != fd) ::_exit(5);
        if (::read(fd, &c, 1) != 1) ::_exit(6);
        close_settled();
        ::_exit(7);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace host
