// The run over a collection, one program run after another:
//   words -> head (leading options) + names -> batches that fit the program's word memory ->
//   one program run per batch, watched through DOS (the files it opens for reading, what it
//   writes to its standard output) and the keyboard (the last key it took) -> how the run ended
//   -> the next batch, the same batch after a picture it could not show, or the end.
#include "host/output/collection.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/dos/dos.h"
#include "pc/drive/host_streams.h"
#include "pc/drive/paths.h"
#include "pc/keyboard.h"

namespace host {

namespace {

constexpr uint8_t kEscapeCharacter = 0x1B;
constexpr uint8_t kEscapeScan = 0x01;

bool is_option(const std::string& word) { return !word.empty() && (word[0] == '/' || word[0] == '-'); }
bool is_folder_word(const std::string& word) { return !word.empty() && (word.back() == '\\' || word.back() == ':'); }
bool is_loop_option(const std::string& word) {
    return is_option(word) && word.size() >= 2 && (word[1] == 'l' || word[1] == 'L');
}

// The picker's kinds of file: the extension after the first '.', in any case.
bool is_picture_name(std::string_view name) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = pc::dosnames::upper(name.substr(dot + 1));
    return ext == "GIF" || ext == "PCX" || ext == "PIC" || ext == "CLP" || ext == "FRA";
}

std::string plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// What the program said during one run, kept to be read when it has ended. The messages that
// matter come last; a long run's earlier output is not kept.
struct OutputTail {
    static constexpr size_t kKept = 4096;
    std::string text;
    void add(std::string_view bytes) {
        text.append(bytes);
        if (text.size() > 2 * kKept) text.erase(0, text.size() - kKept);
    }
};

}  // namespace

size_t word_cost(const std::string& word) { return word.size() + 3; }

void split_words(const std::vector<std::string>& words, std::vector<std::string>& head, std::vector<std::string>& names,
                 bool& loops) {
    head.clear();
    names.clear();
    loops = false;
    size_t i = 0;
    for (; i < words.size() && (is_option(words[i]) || is_folder_word(words[i])); ++i) {
        head.push_back(words[i]);
        if (is_loop_option(words[i])) loops = true;
    }
    for (; i < words.size(); ++i) names.push_back(words[i]);
}

size_t batch_end(const std::vector<std::string>& head, const std::vector<NameItem>& names, size_t begin,
                 const BatchLimits& limits) {
    size_t store = 2;
    size_t view = word_cost("c");
    for (const std::string& w : head) {
        store += w.size() + 1;
        view += word_cost(w);
    }
    size_t end = begin;
    for (; end < names.size(); ++end) {
        const std::string& w = names[end].word;
        if (store + w.size() + 1 > limits.store_bytes || view + word_cost(w) > limits.view_bytes) break;
        store += w.size() + 1;
        view += word_cost(w);
    }
    return end > begin ? end : std::min(begin + 1, names.size());
}

PictureFailure find_picture_failure(const std::string& output) {
    struct Kind {
        const char* text;
        bool opened;
        const char* reason;
    };
    static constexpr Kind kKinds[] = {
        {"Cannot open inputfile \"", false, "cannot open it"},
        {"Not a valid picture file \"", true, "not a valid picture file"},
        {"Not enough free memory to load picture file \"", true, "not enough free memory to load it"},
    };
    PictureFailure failure;
    size_t best = std::string::npos;
    for (const Kind& k : kKinds) {
        const size_t at = output.rfind(k.text);
        if (at == std::string::npos || (best != std::string::npos && at < best)) continue;
        best = at;
        failure.found = true;
        failure.opened = k.opened;
        failure.reason = k.reason;
        const size_t from = at + std::string_view(k.text).size();
        const size_t to = output.find('"', from);
        failure.dos_name = to == std::string::npos ? std::string() : output.substr(from, to - from);
    }
    // The adapter lacks the picture's mode: the program's last line says what it needs.
    size_t end = output.find_last_not_of("\r\n");
    if (end != std::string::npos) {
        const size_t start = output.find_last_of("\r\n", end);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = output.substr(from, end + 1 - from);
        const std::string_view required = " required";
        const bool needs = line.size() > required.size() && line.compare(line.size() - required.size(), required.size(), required) == 0;
        if ((needs || line == "Invalid Video mode") && (best == std::string::npos || from > best)) {
            failure.found = true;
            failure.opened = true;
            failure.dos_name.clear();
            failure.reason = "the machine cannot show it (" + line + ")";
        }
    }
    return failure;
}

namespace {

class Collection {
public:
    Collection(pc::Machine& machine, Frontend& frontend, const CollectionOptions& options)
        : machine_(machine), frontend_(frontend), options_(options) {}

    int run(const std::vector<std::string>& words, const std::function<int(const std::vector<std::string>&)>& run_once);

private:
    // Nobody will type another key: no one at the keyboard and the script used up.
    bool nobody_types() const {
        return !frontend_.interactive() && machine_.keyboard().script_exhausted() && machine_.keyboard().empty();
    }
    void opened(const std::string& host_path);
    std::string host_name(const PictureFailure& failure, size_t item) const;
    bool say_over_capacity(const std::string& output) const;
    // A line of the launcher's: on standard error now, or kept for the caller to say later.
    void say(const std::string& text) const {
        if (options_.held) *options_.held += text;
        else host::say(2, text);
    }
    // What the program writes to standard output and error.
    void heard(int stream, std::string_view bytes);
    void say_host_names(const PictureFailure& failure, size_t item);

    pc::Machine& machine_;
    Frontend& frontend_;
    const CollectionOptions& options_;
    std::vector<NameItem> items_;
    // The batch being shown: items [begin_, end_), and how far the program has come in it.
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t next_ = 0;              // the item the program is expected to open next
    size_t last_opened_ = SIZE_MAX; // the item whose file it opened last
    bool program_loops_ = false;   // the program itself goes round its names (/l in one batch)
    std::set<std::pair<dev_t, ino_t>> unnamed_seen_;  // files opened that are no item of the batch
    OutputTail output_;            // what the program said in this run
    std::string errors_;           // its standard error, up to the end of a line
    std::string notes_;            // the launcher's own lines, said when the run has ended
};

void Collection::opened(const std::string& host_path) {
    if (options_.opened) options_.opened(host_path);
    struct stat st{};
    if (::stat(host_path.c_str(), &st) != 0) return;
    auto same = [&](size_t i) { return items_[i].file && items_[i].device == st.st_dev && items_[i].inode == st.st_ino; };
    size_t found = SIZE_MAX;
    for (size_t i = next_; i < end_ && found == SIZE_MAX; ++i)
        if (same(i)) found = i;
    // A program going round its names again starts over at the first.
    for (size_t i = begin_; i < next_ && found == SIZE_MAX && program_loops_; ++i)
        if (same(i)) found = i;
    if (found == SIZE_MAX) {
        // A list file, or a picture the program found itself (a wildcard, a numbered range): a
        // looping show has gone round when one of those comes again.
        const bool again = !unnamed_seen_.insert({st.st_dev, st.st_ino}).second;
        if (again && program_loops_ && nobody_types()) machine_.keyboard().push(kEscapeScan, kEscapeCharacter);
        return;
    }
    const bool round_again = last_opened_ != SIZE_MAX && found <= last_opened_;
    last_opened_ = found;
    next_ = found + 1;
    // Without a display and with no keys left, a slide show that loops would only repeat its
    // screens: it ends after its last picture (or, where the launcher cannot tell which file
    // that is, on coming round to a picture again).
    if (program_loops_ && nobody_types() && (found + 1 == end_ || round_again))
        machine_.keyboard().push(kEscapeScan, kEscapeCharacter);
}

std::string Collection::host_name(const PictureFailure& failure, size_t item) const {
    const NameItem& it = items_[item];
    if (!it.file && failure.opened && !machine_.dos().last_read_file().empty()) return machine_.dos().last_read_file();
    return it.host;
}

void Collection::say_host_names(const PictureFailure& failure, size_t item) {
    const std::string host = host_name(failure, item);
    const std::string dos = pc::cp437_to_utf8(failure.dos_name);
    // Only where the names differ by more than DOS's upper case and its backslashes.
    auto folded = [](std::string text) {
        for (char& c : text)
            if (c == '/') c = '\\';
        return pc::dosnames::upper(text);
    };
    if (!dos.empty() && folded(dos) != folded(host)) say("tavro: " + dos + " is " + host + "\n");
}

// Why a write the program reports as failed ("Cannot write NAME") failed: the reason the host
// call that failed gave (`host_error`, an errno value), else what the format cannot hold, else the
// program's own memory (no host call failed, so the program gave up before writing).
std::string write_failure_reason(const std::string& dos_name, const std::string& picture, int host_error) {
    if (host_error != 0) {
        const std::string folder = pc::host_folder_of(picture);
        const std::string why = std::strerror(host_error);
        switch (host_error) {
            case EACCES:
            case EPERM:
            case EROFS: return "not allowed to write in " + folder + " (" + why + ")";
            case ENOSPC:
            case EDQUOT: return "no space left on the disk of " + folder + " (" + why + ")";
            default: return why + " (in " + folder + ")";
        }
    }
    const size_t dot = dos_name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : pc::dosnames::upper(dos_name.substr(dot + 1));
    if (ext == "IMG") return "IMG holds only pictures of one bit (two colours)";
    if (ext == "BAS")
        return "BAS holds only screens of one block under 64 KB (not the 16-colour, 640 x 350 4-colour, 360 x 480 or "
               "S-VGA modes)";
    return "not enough memory (a write in scale mode takes a picture the size of the screen)";
}

void Collection::heard(int stream, std::string_view bytes) {
    output_.add(bytes);
    if (stream != 2) return;
    errors_.append(bytes);
    for (size_t end; (end = errors_.find('\n')) != std::string::npos; errors_.erase(0, end + 1)) {
        std::string line = errors_.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view prefix = "Cannot write ";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = line.substr(prefix.size());
        const std::string picture = machine_.dos().last_read_file();
        notes_ += "tavro: " + pc::cp437_to_utf8(name) + (picture.empty() ? std::string() : " (from " + picture + ")") +
                  " was not written: " + write_failure_reason(name, picture, machine_.dos().last_host_error()) + "\n";
        if (options_.failed_writes) ++*options_.failed_writes;
    }
    if (errors_.size() > OutputTail::kKept) errors_.clear();
}

// The program's own limits, past which it stops before showing anything: what was too many, and
// what to do instead.
bool Collection::say_over_capacity(const std::string& output) const {
    if (output.find("TO MANY PICTURE NAMES!") != std::string::npos) {
        const std::string folder = machine_.dos().last_search_folder().empty() ? "." : machine_.dos().last_search_folder();
        size_t pictures = 0;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (is_picture_name(e->d_name)) ++pictures;
            ::closedir(d);
        }
        const std::string shown = folder == "." ? std::string() : folder + "/";
        say("tavro: the folder " + (folder == "." ? std::string("here") : folder) + " holds " +
            plural(pictures, "picture", "pictures") + ", more than the picker lists; name them instead, e.g. tavro " +
            shown + "*.gif, or tavro --keep-going " + shown + "* for every kind (they go over in batches)\n");
        return true;
    }
    if (output.find("TO MANY PARAMETERS!") != std::string::npos) {
        say("tavro: a quoted wildcard or a list file names more pictures than the viewer holds at once; let the shell "
            "expand the wildcard (no quotes), and the names go over in batches\n");
        return true;
    }
    return false;
}

int Collection::run(const std::vector<std::string>& words,
                    const std::function<int(const std::vector<std::string>&)>& run_once) {
    std::vector<std::string> head;
    std::vector<std::string> names;
    bool loops = false;
    split_words(words, head, names, loops);
    // The program puts the last folder word in front of every name.
    std::string prefix;
    for (const std::string& w : head)
        if (is_folder_word(w)) prefix = w;
    for (const std::string& name : names) {
        NameItem item;
        item.word = name;
        item.host = options_.host_path_of ? options_.host_path_of(prefix, name) : std::string();
        struct stat st{};
        if (!item.host.empty() && ::stat(item.host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            item.file = true;
            item.device = st.st_dev;
            item.inode = st.st_ino;
        }
        if (item.host.empty()) item.host = pc::cp437_to_utf8(name);
        items_.push_back(std::move(item));
    }

    OutputTail& output = output_;
    machine_.dos().set_read_observer([this](const std::string& path) { opened(path); });
    machine_.dos().set_console_tap([this](int stream, std::string_view bytes) { heard(stream, bytes); });
    struct Unhook {
        pc::Dos& dos;
        ~Unhook() {
            dos.set_read_observer(nullptr);
            dos.set_console_tap(nullptr);
        }
    } unhook{machine_.dos()};

    // Names the program cannot take at once: batches, with the launcher going round them when
    // asked to loop (the program, given /k in the place of /l, ends each batch).
    // So does --keep-going, which starts the program again after a picture it could not show.
    const bool batched = !items_.empty() && (options_.keep_going || batch_end(head, items_, 0, options_.limits) < items_.size());
    std::vector<std::string> batch_head = head;
    if (batched)
        for (std::string& w : batch_head)
            if (is_loop_option(w)) w = "/k";
    program_loops_ = loops && !batched;

    size_t skipped = 0;
    int code = 0;
    size_t position = 0;
    bool shown_in_round = false;  // a round that shows nothing (every picture skipped) is not repeated
    auto go_round = [&] {
        if (!loops || nobody_types() || !shown_in_round) return false;
        shown_in_round = false;
        position = 0;
        return true;
    };
    for (;;) {
        begin_ = position;
        end_ = items_.empty() ? 0 : batch_end(head, items_, position, options_.limits);
        next_ = begin_;
        last_opened_ = SIZE_MAX;
        unnamed_seen_.clear();
        std::vector<std::string> batch = batch_head;
        for (size_t i = begin_; i < end_; ++i) batch.push_back(items_[i].word);
        output.text.clear();
        machine_.keyboard().forget_last_key();

        code = run_once(batch);
        // Said now, not while a terminal shows the program's screen.
        say(notes_);
        notes_.clear();
        errors_.clear();

        const uint16_t key = machine_.keyboard().last_key();
        const bool escaped = (key & 0xFF) == kEscapeCharacter;
        if (code == 1 && say_over_capacity(output.text)) break;
        if (close_requested() || items_.empty()) break;
        if (code == 0) {
            const bool past_last = !escaped && (next_ == end_ || !items_[end_ - 1].file);
            if (!past_last) break;
            shown_in_round = true;
            position = end_;
            if (position < items_.size()) continue;
            if (!batched || !go_round()) break;
            continue;
        }
        if (code != 1) break;
        const PictureFailure failure = find_picture_failure(output.text);
        if (!failure.found) break;
        // The item it failed on: the one it opened last, or the one after it when it could not
        // open the next.
        size_t item = failure.opened ? (last_opened_ == SIZE_MAX ? begin_ : last_opened_)
                                     : (last_opened_ == SIZE_MAX ? begin_ : last_opened_ + 1);
        if (item >= end_) item = end_ - 1;
        say_host_names(failure, item);
        const size_t left = items_.size() - item - 1;
        if (!options_.keep_going) {
            if (left > 0)
                say("tavro: " + plural(left, "more picture was", "more pictures were") +
                    " not shown (--keep-going skips a picture that cannot be shown)\n");
            break;
        }
        say("tavro: skipped " + host_name(failure, item) + ": " + failure.reason + "\n");
        ++skipped;
        if (last_opened_ != SIZE_MAX && item > begin_) shown_in_round = true;
        position = item + 1;
        code = 0;
        if (position < items_.size()) continue;
        if (!go_round()) break;
    }
    if (skipped > 0 && code == 0) code = 1;
    return code;
}

}  // namespace

int run_collection(pc::Machine& machine, Frontend& frontend, const std::vector<std::string>& words,
                   const CollectionOptions& options,
                   const std::function<int(const std::vector<std::string>&)>& run_once) {
    Collection collection(machine, frontend, options);
    return collection.run(words, run_once);
}

void say(int fd, const std::string& text) { pc::host_write_all(fd, text); }

}  // namespace host
