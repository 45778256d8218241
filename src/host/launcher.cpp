#include "host/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/close_request.h"
#include "host/output/collection.h"
#include "host/output/export.h"
#include "host/frontends/frontend.h"
#include "host/modules/frontend_modules.h"
#include "host/host_options.h"
#include "host/output/snapshot.h"
#include "pc/dos/dos.h"
#include "pc/drive/created_file.h"
#include "pc/drive/drive.h"
#include "pc/drive/host_streams.h"
#include "pc/keyboard.h"
#include "pc/timer.h"

namespace host {

namespace {

// The exit code of a run whose requested writes (W, an export, a snapshot) did not all happen, or
// whose deletes or replaces were refused.
constexpr int kExitNotWritten = 3;

int launcher_error(const std::string& message) {
    say(2, "tavro: " + message + "\n");
    return 2;
}

bool make_folder(const std::string& dir) {
    std::string path;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool have_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool have_terminal() { return ::isatty(0) && ::isatty(1); }

// The list folder's paths for a signal handler, which may only unlink and rmdir: the files
// first, the folder last. One run has at most one list folder.
constexpr int kCleanupSlots = 8;
char g_cleanup[kCleanupSlots][PATH_MAX];
volatile sig_atomic_t g_cleanup_count = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kCleanupSignals)];
bool g_handlers_installed = false;

void remove_cleanup_paths() {
    const int count = g_cleanup_count;
    g_cleanup_count = 0;
    for (int i = count - 1; i >= 1; --i) ::unlink(g_cleanup[i]);
    if (count > 0) ::rmdir(g_cleanup[0]);
}

void on_signal(int signal_number) {
    remove_cleanup_paths();
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        if (kCleanupSignals[i] != signal_number) continue;
        // Whoever was there before (the terminal frontend puts the terminal back) goes on.
        ::sigaction(signal_number, &g_previous[i], nullptr);
        ::raise(signal_number);
        return;
    }
}

void install_cleanup_handlers() {
    if (g_handlers_installed) return;
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        ::sigaction(kCleanupSignals[i], &action, &g_previous[i]);
    g_handlers_installed = true;
}

void remove_cleanup_handlers() {
    if (!g_handlers_installed) return;
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) ::sigaction(kCleanupSignals[i], &g_previous[i], nullptr);
    g_handlers_installed = false;
}

bool write_file(const std::string& path, const std::string& text) {
    // A list for this run only, in its private folder: nothing to keep across a crash.
    const int error = pc::host_create_file(pc::host_folder_of(path), pc::host_leaf_of(path), text, 0600, false);
    errno = error;
    return error == 0;
}

std::string temporary_base() {
    const char* dir = std::getenv("TMPDIR");
    struct stat st{};
    if (dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return "/tmp";
}

// The workers of --jobs, for the parent's signal handler: a signal that ends the run reaches
// every one of them (each finishes or undoes the file it is writing and ends by itself).
constexpr int kMaxJobs = 1024;
pid_t g_workers[kMaxJobs];
volatile sig_atomic_t g_worker_count = 0;
volatile sig_atomic_t g_jobs_signal = 0;

void on_jobs_signal(int signal_number) {
    if (g_jobs_signal == 0) g_jobs_signal = signal_number;
    for (int i = 0; i < g_worker_count; ++i) ::kill(g_workers[i], signal_number);
}

// Runs the names in up to --jobs processes at once (default: one per core), each a launcher of its
// own over a run of consecutive names; the exit code is the worst of theirs, or 128 + the signal
// that ended the run. -1 when one process does it all (here, in the caller), and in each process
// started, which goes on with its names.
int run_jobs(LaunchOptions& options) {
    std::vector<std::string> head, names;
    bool loops = false;
    split_words(options.words, head, names, loops);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs) : static_cast<size_t>(cores > 0 ? cores : 1);
    jobs = std::min({jobs, names.size(), static_cast<size_t>(kMaxJobs)});
    if (jobs <= 1 || loops) return -1;
    std::fflush(nullptr);
    // The ending signals wait until every worker is known; a worker starts with the defaults.
    constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int s : kEnding) sigaddset(&ending, s);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    struct sigaction action{}, previous[std::size(kEnding)];
    action.sa_handler = on_jobs_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEnding); ++i) ::sigaction(kEnding[i], &action, &previous[i]);
    size_t begin = 0;
    g_worker_count = 0;
    for (size_t job = 0; job < jobs; ++job) {
        const size_t end = begin + (names.size() - begin) / (jobs - job);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (size_t i = 0; i < std::size(kEnding); ++i) ::sigaction(kEnding[i], &previous[i], nullptr);
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            std::vector<std::string> words = head;
            for (size_t i = begin; i < end; ++i) words.push_back(names[i]);
            options.words = std::move(words);
            options.jobs = 1;
            return -1;
        }
        if (pid < 0) {
            say(2, std::string("tavro: cannot start another viewer: ") + std::strerror(errno) + "\n");
            break;
        }
        g_workers[g_worker_count] = pid;
        g_worker_count = g_worker_count + 1;
        begin = end;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int worst = 0;
    for (int i = 0; i < g_worker_count; ++i) {
        int status = 0;
        while (::waitpid(g_workers[i], &status, 0) < 0 && errno == EINTR) {
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 2;
        if (code == 2 || (worst != 2 && code > worst)) worst = code;
    }
    for (size_t i = 0; i < std::size(kEnding); ++i) ::sigaction(kEnding[i], &previous[i], nullptr);
    g_worker_count = 0;
    if (g_jobs_signal != 0) return 128 + g_jobs_signal;
    // Names no process was started for.
    if (begin < names.size() && worst == 0) worst = 2;
    return worst;
}

}  // namespace

CommandTail::~CommandTail() { remove(); }

void CommandTail::protect() {
    if (folder_.empty()) return;
    // Where signals are close requests, the program ends and the folder goes with the tail; only
    // a forced end needs the handler-safe removal.
    if (!close_signals_watched()) install_cleanup_handlers();
    // A close the program does not answer in time ends the process without unwinding.
    set_close_cleanup(remove_cleanup_paths);
}

void CommandTail::remove() {
    if (folder_.empty()) return;
    remove_cleanup_handlers();
    set_close_cleanup(nullptr);
    g_cleanup_count = 0;
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir(folder_.c_str());
    files_.clear();
    folder_.clear();
}

bool CommandTail::make(const std::vector<std::string>& words, const ProgramImage& image, std::string& error,
                       pc::HostDrive* drive) {
    remove();
    tail_.clear();
    for (const std::string& w : words) {
        if (!tail_.empty()) tail_ += ' ';
        tail_ += w;
    }
    if (tail_.size() <= kMaxTail && words.size() <= kMaxTailWords) return true;
    tail_.clear();

    // Every word takes its length and a separator in the program's store, as does its own
    // first word (the program name's place).
    size_t fit = 0;
    size_t used = 2;
    for (const std::string& w : words) {
        if (used + w.size() + 1 > image.word_store_bytes) break;
        used += w.size() + 1;
        ++fit;
    }
    if (fit < words.size()) {
        error = std::to_string(words.size()) + " names are more than the viewer's list holds (the first " +
                std::to_string(fit) + " would fit): choose fewer, e.g. 'a*.gif' or one folder at a time";
        return false;
    }
    // The words in list files of at most list_file_bytes each, one word a line.
    std::vector<std::string> lists(1);
    for (const std::string& w : words) {
        if (w.size() + 2 > image.list_file_bytes) {
            error = "a name of " + std::to_string(w.size()) + " characters is longer than the viewer takes";
            return false;
        }
        if (lists.back().size() + w.size() + 2 > image.list_file_bytes) lists.emplace_back();
        lists.back() += w + "\r\n";
    }

    for (const std::string& base : {temporary_base(), std::string("/tmp")}) {
        std::string pattern = base + "/tavro-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot create a folder for the list of names in " + base + ": " + std::strerror(errno);
            continue;
        }
        folder_ = pattern;
        const std::string dos_folder = dos_word(folder_, drive);
        std::string tail;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (!tail.empty()) tail += ' ';
            tail += "@" + dos_folder + std::to_string(i + 1);
        }
        if (tail.size() > kMaxTail || lists.size() + 1 > static_cast<size_t>(kCleanupSlots) ||
            folder_.size() + 8 > PATH_MAX) {
            error = "the folder for the list of names, " + folder_ + ", has too long a path";
            remove();
            continue;
        }
        std::strcpy(g_cleanup[0], folder_.c_str());
        g_cleanup_count = 1;
        bool written = true;
        for (size_t i = 0; i < lists.size() && written; ++i) {
            files_.push_back(folder_ + "/" + std::to_string(i + 1));
            std::strcpy(g_cleanup[i + 1], files_.back().c_str());
            g_cleanup_count = static_cast<sig_atomic_t>(i + 2);
            written = write_file(files_.back(), lists[i]);
        }
        if (!written) {
            error = "cannot write the list of names in " + folder_ + ": " + std::strerror(errno);
            remove();
            return false;
        }
        tail_ = tail;
        error.clear();
        return true;
    }
    return false;
}

int run(int argc, char** argv, const ProgramImage& image) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // A write past the file size limit (ulimit -f) fails with EFBIG and is said like any other
    // failed write, instead of ending the process in the middle of it.
    ::signal(SIGXFSZ, SIG_IGN);
    // Drive C: for the whole run: the words' DOS names are the ones the program's DOS sees.
    pc::HostDrive drive;
    LaunchOptions options;
    std::string error;
    if (!parse_command_line(args, options, error, &drive)) return launcher_error(error);
    if (options.help) {
        say(1, usage_text());
        return 0;
    }
    if (options.version) {
        say(1, std::string(image.version_line) + "\n");
        return 0;
    }

    // A thumbnail: the picture drawn with nobody watching, exported to the file named.
    const bool thumbnail = options.thumbnail > 0;
    if (thumbnail) {
        options.display = DisplayChoice::kNone;
        options.snapshot_dir.clear();
        options.export_dir.clear();
    }

    bool window = false;
    bool terminal = false;
    if (options.display == DisplayChoice::kWindow) {
        if (!have_display()) return launcher_error("--display=window needs a display (DISPLAY or WAYLAND_DISPLAY is not set)");
        window = true;
    } else if (options.display == DisplayChoice::kTerminal) {
        if (!have_terminal()) return launcher_error("--display=terminal needs standard input and output to be a terminal");
        terminal = true;
    } else if (options.display == DisplayChoice::kDefault) {
        window = have_display();
        terminal = !window && have_terminal();
        if (!window && !terminal && options.snapshot_dir.empty() && options.export_dir.empty())
            say(2, "tavro: no display; running without a window (--snapshot=DIR saves the screens)\n");
    }
    if (!options.snapshot_dir.empty() && !make_folder(options.snapshot_dir))
        return launcher_error("cannot create the snapshot folder " + options.snapshot_dir);
    if (!options.export_dir.empty() && !make_folder(options.export_dir))
        return launcher_error("cannot create the export folder " + options.export_dir);
    // An export nobody watches: the names shared out among several viewers at once.
    if (!options.export_dir.empty() && !window && !terminal && options.snapshot_dir.empty()) {
        const int code = run_jobs(options);
        if (code >= 0) return code;
    }

    // SIGTERM asks the program to end, in every display mode (the frontends add their own ways).
    watch_close_signals();
    // What the program holds at once on this machine: more names go in batches.
    const ProgramImage& sized = image;

    pc::MachineConfig config;
    config.drive = &drive;
    config.profile = options.machine;
    config.virtual_clock = !window && !terminal;
    pc::Machine machine(config);
    // Snapshots carry the name of the picture on the screen: the file the program read last.
    set_picture_name_source([&machine] { return machine.dos().last_read_file(); });
    struct ForgetSource {
        ~ForgetSource() { set_picture_name_source(nullptr); }
    } forget_source;

    std::unique_ptr<Frontend> frontend;
    if (window) {
        WindowOptions wo;
        wo.scale = options.scale;
        wo.fullscreen = options.fullscreen;
        frontend = load_window_frontend(machine, wo, options.snapshot_dir, error);
        if (!frontend) {
            if (options.display == DisplayChoice::kWindow) return launcher_error("cannot open a window: " + error);
            say(2, "tavro: cannot open a window (" + error + "); running without one\n");
            // Without a window nobody watches the clock: waits end at once, as in any headless run.
            machine.timer().set_clock(std::make_unique<pc::VirtualClock>(pc::Timer::kVirtualStartCounts));
        }
    }
    if (terminal) {
        TerminalOptions to;
        to.images = options.term;
        frontend = load_terminal_frontend(machine, to, options.snapshot_dir, error);
        if (!frontend) {
            if (options.display == DisplayChoice::kTerminal) return launcher_error("cannot use the terminal: " + error);
            say(2, "tavro: cannot use the terminal (" + error + "); running without it\n");
            machine.timer().set_clock(std::make_unique<pc::VirtualClock>(pc::Timer::kVirtualStartCounts));
        }
    }
    if (!frontend) frontend = make_headless_frontend(machine, options.snapshot_dir);
    std::unique_ptr<ExportingFrontend> exporting;
    if (!options.export_dir.empty() || thumbnail) {
        ExportOptions eo;
        eo.folder = options.export_dir;
        eo.aspect = options.export_aspect;
        eo.file = options.thumbnail_output;
        eo.max_side = options.thumbnail;
        exporting = std::make_unique<ExportingFrontend>(machine, *frontend, eo, image.picture_pieces);
        machine.set_host(exporting.get());
    } else {
        machine.set_host(frontend.get());
    }
    machine.keyboard().set_script(options.keys);

    machine.dos().set_trash(options.trash);
    machine.dos().fault_from_environment();
    CollectionOptions collection;
    // An export skips what cannot be shown, as --keep-going does.
    collection.keep_going = options.keep_going || !options.export_dir.empty() || thumbnail;
    if (exporting) collection.opened = [&exporting](const std::string& path) { exporting->opened(path); };
    // The terminal shows the program's screen until the end: the launcher's lines wait for it,
    // as the program's own output does.
    std::string held;
    if (terminal && frontend->interactive()) collection.held = &held;
    collection.limits.store_bytes = image.word_store_bytes;
    collection.limits.view_bytes = image.name_bytes_for ? image.name_bytes_for(options.machine) : SIZE_MAX;
    bool launcher_failed = false;
    // The file a name stands for, as the program's DOS will find it on the drive.
    collection.host_path_of = [&drive](const std::string& prefix, const std::string& word) {
        const pc::dosnames::Resolution where = drive.resolve(prefix + word);
        return where.result == pc::dosnames::Resolved::kExisting ? where.host_path : std::string();
    };
    size_t failed_writes = 0;
    collection.failed_writes = &failed_writes;
    int code = run_collection(machine, exporting ? *exporting : *frontend, options.words, collection,
                                    [&](const std::vector<std::string>& words) {
        CommandTail tail;
        if (!tail.make(words, sized, error, &drive)) {
            launcher_failed = true;
            say(2, "tavro: " + error + "\n");
            return 2;
        }
        // Installed after the frontend's, so that the terminal's own handlers run after the list's.
        tail.protect();
        const uint16_t psp = machine.dos().load_program(tail.tail(), sized.image_paragraphs);
        int exit_code = 0;
        try {
            if (sized.entry) sized.entry(machine, psp);
        } catch (const pc::ProgramTerminated& end) {
            exit_code = end.exit_code;
        }
        tail.remove();
        machine.dos().flush_console();
        std::fflush(nullptr);
        return exit_code;
    });
    (void)launcher_failed;
    close_settled();
    // A file the user asked for that was not written, or a delete or replace refused, is no
    // success (each was said on standard error when it happened).
    const size_t unwritten = failed_writes + (exporting ? exporting->failed() : 0) + SnapshotSeries::failures() +
                             machine.dos().refused_changes();
    if (code == 0 && unwritten > 0) code = kExitNotWritten;
    frontend->finish();
    if (!held.empty()) say(2, held);
    machine.set_host(nullptr);
    if (thumbnail && code != 0 && exporting && exporting->written() > 0) ::unlink(options.thumbnail_output.c_str());
    if (thumbnail && code == 0 && (!exporting || exporting->written() == 0)) {
        say(2, "tavro: no picture of " + options.thumbnail_input + " to make a thumbnail of\n");
        return 1;
    }
    return code;
}

}  // namespace host
