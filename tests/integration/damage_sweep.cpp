// Installers made by zubmake, damaged one byte at a time (a flipped bit, 0x00, 0xFF) and cut
// at every block boundary, each run with /s in a fresh folder inside a sentinel folder. Every
// run must end by itself with one of the installer's exit codes and no signal, create nothing
// outside its folder, and leave no file whose bytes differ from the entry it was made from.
//
//   damage_sweep [--sample N] [--kind NAME] [--part K/N] [--cuts] [--checked]
//
// every position, or about N runs spread over all of them; every kind, or the one named;
// all of those, or the K-th of N parts (0-based), so that parts can run side by side; with
// --cuts only the cuts at block boundaries.
//
// The installers' own check at start-up would refuse all of these before the archive is
// read, so the sweep empties their check records: it is the reader's checks it damages.
// With --checked the records stay, and the sweep is of that check instead: every byte
// zubmake wrote into the first file changed (one flipped bit, which a CRC-32 always sees),
// outside the two fields a signing tool rewrites, and the file cut at every block boundary
// and at positions spread over the stub. Each run must end with exit code 3 and create
// nothing; where the damage is in the stub's own program the program may also fail to start
// or die, but never install. Bytes appended after the end must change nothing.
//
// Prints the count of each exit code per installer kind, and every fault with the name of a
// copy of the installer that shows it (kept in the work folder, which then stays).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check_record.h"
#include "program_start.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "correct horse";
// Far longer than any run takes on a loaded machine; a run still going then is a hang.
constexpr auto kRunLimit = std::chrono::seconds(60);
// With --checked a run ends at the check, within milliseconds, unless a damaged program
// loops: those are stopped sooner, by a limit on processor time and on the clock.
constexpr auto kCheckedRunLimit = std::chrono::seconds(10);
constexpr rlim_t kCheckedCpuSeconds = 2;
const std::set<int> kExitCodes = {0, 1, 2, 3, 5, 6, 8, 9, 255};

std::string ReadFile(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The inputs every installer holds: text, noise, and x86-like code that draws a filter.
std::map<std::string, std::string> Inputs() {
    std::map<std::string, std::string> files;
    std::string text;
    for (int i = 1; i <= 40; i++) {
        text += "line " + std::to_string(i) + " of the readme: install, folder, archive\n";
    }
    files["readme.txt"] = text;
    std::mt19937 random(7);
    std::string noise(300, 0);
    for (char& c : noise) c = static_cast<char>(random());
    files["data/noise.bin"] = noise;
    std::string code;
    for (int i = 0; i < 200; i++) {
        code += '\xE8';
        code += static_cast<char>(random());
        code += static_cast<char>(random() & 3);
        code += std::string(2, '\0');
        code += "\x55\x89\xE5";
    }
    files["tool.exe"] = code;
    return files;
}

struct Kind {
    std::string name;
    std::vector<std::string> options;
    bool password = false;       // asked on a terminal
    bool hiddenHeaders = false;  // blocks after the main block cannot be walked
    bool volumes = false;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"stored", {"--method", "store"}},
        {"lz-filters", {"--method", "normal"}},
        {"ppm", {"--method", "ppm", "--ppm-mem", "1"}},
        {"solid", {"--method", "normal", "--solid"}},
        {"encrypted", {"--method", "normal", "--password-env", "ZUB_SWEEP_PASSWORD"}, true},
        {"encrypted-headers",
         {"--method", "normal", "--password-env", "ZUB_SWEEP_PASSWORD", "--encrypt-headers"},
         true,
         true},
        {"two-volumes", {"--method", "normal"}, false, false, true},
        {"translated", {"--method", "normal", "--messages", ZUB_GERMAN_TABLE}},
    };
    return kinds;
}

// One installer: its files in order (the program, then further volumes) and where the
// archive starts in each.
struct Installer {
    std::vector<std::string> names;
    std::vector<std::string> bytes;
    std::vector<size_t> archiveStart;
    size_t stubSize = 0;
    // The first file's fields outside its check: the PE CheckSum (4 bytes) and the
    // certificate-table entry (8 bytes) of a Windows stub; none for the Linux stub.
    std::vector<std::pair<size_t, size_t>> unchecked;
};

bool gChecked = false;

uint32_t Get16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
uint32_t Get32(const std::string& b, size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

size_t FindMarker(const std::string& bytes) {
    static const std::string marker("Zub!\x1A\x07\x00", 7);
    size_t at = bytes.find(marker);
    return at == std::string::npos ? bytes.size() : at;
}

bool Make(const Kind& kind, const fs::path& folder, const fs::path& inputs, Installer& made) {
    fs::create_directories(folder);
    WriteFile(folder / "script.txt", "Silent=1\nOverwrite=1\nTitle=Sweep\n");
    uintmax_t stubSize = fs::file_size(ZUB_STUB_PATH);
    std::string command = "ZUB_SWEEP_PASSWORD=" + Quote(kPassword) + " " +
                          ShellStart(Quote(ZUBMAKE_PATH)) + " -q --reproducible --sfx " +
                          Quote(ZUB_STUB_PATH) + " --script " +
                          Quote((folder / "script.txt").string());
    for (const auto& option : kind.options) command += " " + Quote(option);
    if (kind.volumes) command += " --volume-size " + std::to_string(stubSize + 1200);
    command += " -o " + Quote((folder / "setup").string()) + " " + Quote(inputs.string() + "/.");
    if (std::system(command.c_str()) != 0) {
        fprintf(stderr, "zubmake failed: %s\n", command.c_str());
        return false;
    }
    std::vector<std::string> names = kind.volumes
                                         ? std::vector<std::string>{"setup.part1", "setup.part2"}
                                         : std::vector<std::string>{"setup"};
    for (const auto& name : names) {
        if (!fs::exists(folder / name)) {
            fprintf(stderr, "zubmake made no %s\n", name.c_str());
            return false;
        }
        made.names.push_back(name);
        made.bytes.push_back(ReadFile(folder / name));
        made.archiveStart.push_back(FindMarker(made.bytes.back()));
    }
    made.stubSize = static_cast<size_t>(stubSize);
    std::string& first = made.bytes.front();
    if (FindCheckRecord(first) == std::string::npos) {
        fprintf(stderr, "zubmake made %s without a check record\n", names.front().c_str());
        return false;
    }
    if (!gChecked) EmptyCheckRecord(first);
    if (first.compare(0, 2, "MZ") == 0 && first.size() > 0x40) {
        size_t pe = Get32(first, 0x3C);
        size_t optional = pe + 24;
        size_t directories = optional + (Get16(first, optional) == 0x20B ? 112 : 96);
        made.unchecked = {{optional + 64, 4}, {directories + 4 * 8, 8}};
    }
    return true;
}

// The offsets where blocks begin and end, and the middle of each block, walked from the
// marker; where the headers are encrypted, every 16th byte after the main block instead.
// Each offset comes with whether it lies between two blocks after the main block.
std::vector<std::pair<size_t, bool>> BlockBoundaries(const std::string& b, size_t start,
                                                     bool hiddenHeaders) {
    std::vector<std::pair<size_t, bool>> cuts = {{start, false}, {start + 7, false}};
    size_t at = start + 7;
    bool first = true;
    while (at + 7 <= b.size()) {
        uint32_t flags = Get16(b, at + 3);
        size_t size = Get16(b, at + 5);
        if (size < 7) break;
        // File blocks and subblocks always have data after the header; other blocks say so.
        uint8_t type = static_cast<uint8_t>(b[at + 2]);
        bool data = (flags & 0x8000) || type == 0x74 || type == 0x7A;
        if (data && at + 11 <= b.size()) size += Get32(b, at + 7);
        cuts.push_back({at + size / 2, false});
        at += size;
        if (at > b.size()) break;
        cuts.push_back({at, true});
        if (first && hiddenHeaders) {
            // Where the headers are encrypted the blocks cannot be walked, so any of these
            // may fall between two blocks. Cuts inside a block's salt or right after it are
            // tested on their own (the reader and zubmake's test command).
            for (size_t p = at + 16; p < b.size(); p += 16) cuts.push_back({p, true});
            break;
        }
        first = false;
    }
    return cuts;
}

struct Damage {
    size_t file;
    size_t position;
    int value;  // the new byte, or -1 for a cut at position (-2 for one between two blocks)
};

std::string Describe(const Damage& d) {
    char text[96];
    if (d.value == -3) {
        snprintf(text, sizeof(text), "file %zu with bytes appended at %zu", d.file, d.position);
    } else if (d.value < 0) {
        snprintf(text, sizeof(text), "file %zu cut at %zu", d.file, d.position);
    } else {
        snprintf(text, sizeof(text), "file %zu byte %zu = 0x%02X", d.file, d.position, d.value);
    }
    return text;
}

bool gCutsOnly = false;

bool Unchecked(const Installer& installer, size_t position) {
    for (auto [at, size] : installer.unchecked)
        if (position >= at && position < at + size) return true;
    return false;
}

// For --checked: every byte of the first file once, the cuts at its block boundaries and
// one every 509 bytes over the stub, then one run with bytes appended (value -3).
std::vector<Damage> CheckedDamages(const Kind& kind, const Installer& installer) {
    std::vector<Damage> all;
    const std::string& b = installer.bytes.front();
    for (size_t p = 0; p < b.size() && !gCutsOnly; p++) {
        if (Unchecked(installer, p)) continue;
        uint8_t old = static_cast<uint8_t>(b[p]);
        all.push_back({0, p, old ^ (1 << (p % 8))});
    }
    for (size_t p = 1; p < installer.archiveStart.front(); p += 509) all.push_back({0, p, -1});
    for (auto [cut, between] :
         BlockBoundaries(b, installer.archiveStart.front(), kind.hiddenHeaders)) {
        if (cut < b.size()) all.push_back({0, cut, -1});
    }
    all.push_back({0, b.size(), -3});
    return all;
}

std::vector<Damage> Damages(const Kind& kind, const Installer& installer) {
    if (gChecked) return CheckedDamages(kind, installer);
    std::vector<Damage> all;
    for (size_t f = 0; f < installer.bytes.size(); f++) {
        const std::string& b = installer.bytes[f];
        for (size_t p = installer.archiveStart[f]; p < b.size() && !gCutsOnly; p++) {
            uint8_t old = static_cast<uint8_t>(b[p]);
            for (int value : {old ^ (1 << (p % 8)), 0x00, 0xFF}) {
                if (value != old) all.push_back({f, p, value});
            }
        }
        for (auto [cut, between] :
             BlockBoundaries(b, installer.archiveStart[f], kind.hiddenHeaders)) {
            if (cut < b.size()) all.push_back({f, cut, between ? -2 : -1});
        }
    }
    return all;
}

struct RunResult {
    bool hung = false;
    bool signalled = false;
    int code = -1;
    bool askedMore = false;  // waited on the terminal for more than the password
};

// Whether the process sleeps without using the processor: waiting for an answer.
uint64_t CpuTicks(pid_t pid, char* state) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (fields >> field) f.push_back(field);
    if (f.size() < 13) return 0;
    *state = f[0][0];
    return std::stoull(f[11]) + std::stoull(f[12]);
}

RunResult Run(const fs::path& program, const fs::path& sentinel, bool terminal) {
    int master = -1;
    pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (pid == 0) {
        if (chdir((sentinel / "dest").c_str()) != 0) _exit(126);
        setenv("HOME", (sentinel / "home").c_str(), 1);
        setenv("TMPDIR", (sentinel / "tmp").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        if (gChecked) {
            rlimit cpu{kCheckedCpuSeconds, kCheckedCpuSeconds};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        if (!terminal) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        ExecProgram({program, "/s"});
        _exit(127);
    }
    RunResult result;
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    uint64_t lastTicks = ~0ull;
    int idle = 0;
    std::string output;
    bool passwordAsked = false, passwordGiven = false;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > (gChecked ? kCheckedRunLimit : kRunLimit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.hung = true;
            if (master >= 0) close(master);
            return result;
        }
        if (!terminal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof(buffer));
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                if (!passwordGiven && output.find("Password for") != std::string::npos) {
                    passwordAsked = true;
                }
                idle = 0;
                continue;
            }
        }
        // Asleep, using no processor time and printing nothing: it waits for an answer. The
        // password once it was asked for (typed only now: the prompt drops what came
        // before), else Ctrl+C, as a user would answer.
        char state = 0;
        uint64_t ticks = CpuTicks(pid, &state);
        idle = state == 'S' && ticks == lastTicks ? idle + 1 : 0;
        lastTicks = ticks;
        if (passwordAsked && !passwordGiven && idle >= 2) {
            std::string answer = std::string(kPassword) + "\n";
            if (write(master, answer.data(), answer.size()) < 0) result.askedMore = true;
            passwordGiven = true;
            idle = 0;
        } else if (idle >= 5) {
            result.askedMore = true;
            if (write(master, "\x03", 1) < 0) break;
            idle = 0;
        }
    }
    if (master >= 0) {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(master, buffer, sizeof(buffer)) > 0) {
        }
        close(master);
    }
    if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.code = WTERMSIG(status);
    } else {
        result.code = WEXITSTATUS(status);
    }
    return result;
}

// Everything under `root` as relative names; folders end with '/'.
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fs::relative(it->path(), root).string();
        if (it->is_directory() && !it->is_symlink()) name += "/";
        names.insert(name);
    }
    return names;
}

// What is wrong with the sentinel folder after a run; empty when nothing is.
std::string CheckFolders(const fs::path& sentinel, const Installer& damaged,
                         const std::map<std::string, std::string>& inputs, int code, int* renamed,
                         bool cutBetweenBlocks) {
    std::set<std::string> expected = {"dest/", "home/", "tmp/", "inst/"};
    for (const auto& name : damaged.names) expected.insert("inst/" + name);
    for (const auto& name : Listing(sentinel)) {
        if (name.rfind("dest/", 0) == 0) continue;
        if (expected.count(name) == 0) return "created outside its folder: " + name;
    }
    for (size_t i = 0; i < damaged.names.size(); i++) {
        if (ReadFile(sentinel / "inst" / damaged.names[i]) != damaged.bytes[i]) {
            return "changed the installer " + damaged.names[i];
        }
    }
    fs::path dest = sentinel / "dest";
    std::set<std::string> found;
    for (const auto& name : Listing(dest)) {
        if (name.back() == '/') continue;
        fs::path path = dest / name;
        if (fs::is_symlink(path) || !fs::is_regular_file(path)) return "made a non-file " + name;
        // A damaged header is reported and its entry still extracted: under a damaged name,
        // or a folder's entry as an empty file (folders carry no bytes). The data passed its
        // check all the same, so the bytes must be an entry's.
        std::string bytes = ReadFile(path);
        auto input = inputs.find(name);
        if (input != inputs.end()) {
            if (bytes != input->second) return "left a damaged file: " + name;
            found.insert(name);
            continue;
        }
        bool whole = bytes.empty();
        for (const auto& [entry, data] : inputs) whole = whole || bytes == data;
        if (!whole) return "left a damaged file: " + name;
        if (renamed != nullptr) ++*renamed;
    }
    // An archive may end without its end block, so one cut between two blocks reads as
    // complete: what it holds is installed whole and the rest is not there to miss.
    if (code == 0 && found.size() != inputs.size() && !cutBetweenBlocks)
        return "exit code 0 with files missing";
    return "";
}

// What is wrong with a run of --checked; the exit codes are counted in `codes` (a signal
// or the processor-time limit as -1, a program that did not start as -2, one stopped by
// the clock as -3).
std::string CheckedRunFault(const fs::path& sentinel, const Installer& damaged,
                            const std::map<std::string, std::string>& inputs, const Damage& d,
                            const RunResult& r, std::map<int, int>& codes) {
    bool started = !r.hung && !r.signalled && r.code != 126 && r.code != 127;
    codes[r.hung ? -3 : r.signalled ? -1 : started ? r.code : -2]++;
    if (d.value == -3) {
        if (!started || r.code != 0) return "appended bytes: ended with " + std::to_string(r.code);
        return CheckFolders(sentinel, damaged, inputs, r.code, nullptr, false);
    }
    // A change in the program's own code may keep it from starting, or change what it does
    // before its check (it may loop, die, or end with another code): what it must not do is
    // install, which the folders show. A change anywhere else is what the check is for.
    bool inProgram = d.position < damaged.stubSize;
    if (!inProgram && (!started || r.code != 3))
        return r.hung ? std::string("did not end")
                      : std::string(r.signalled ? "ended by signal " : "exit code ") +
                            std::to_string(r.code) + " instead of 3";

    for (const char* folder : {"dest", "home", "tmp"}) {
        std::set<std::string> made = Listing(sentinel / folder);
        if (!made.empty()) return "created " + std::string(folder) + "/" + *made.begin();
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    size_t sample = 0, part = 0, parts = 1;
    std::string only;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
            sample = strtoul(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (strcmp(argv[i], "--part") == 0 && i + 1 < argc &&
                   sscanf(argv[++i], "%zu/%zu", &part, &parts) == 2 && part < parts) {
        } else if (strcmp(argv[i], "--cuts") == 0) {
            gCutsOnly = true;
        } else if (strcmp(argv[i], "--checked") == 0) {
            gChecked = true;
        } else {
            fprintf(stderr,
                    "usage: damage_sweep [--sample N] [--kind NAME] [--part K/N] "
                    "[--cuts] [--checked]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);

    char folder[] = "/tmp/zub-sweep-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    fs::path work = folder;
    std::map<std::string, std::string> inputs = Inputs();
    for (const auto& [name, data] : inputs) {
        fs::create_directories((work / "inputs" / name).parent_path());
        WriteFile(work / "inputs" / name, data);
    }

    std::vector<std::pair<Kind, Installer>> installers;
    size_t total = 0;
    for (const Kind& kind : Kinds()) {
        if (!only.empty() && kind.name != only) continue;
        Installer made;
        if (!Make(kind, work / "made" / kind.name, work / "inputs", made)) return 2;
        installers.push_back({kind, made});
        total += Damages(kind, made).size();
    }
    // A sample takes every n-th damage from a start that changes with the day, so that
    // runs of the test command cover different positions over time; the start is printed.
    size_t step = sample == 0 || sample >= total ? 1 : total / sample;
    size_t offset = step > 1 ? static_cast<size_t>(time(nullptr) / 86400) % step : 0;
    printf("damage sweep: %zu damaged installers, running every %zu from %zu\n", total, step,
           offset);

    int faults = 0;
    size_t index = 0;
    for (const auto& [kind, installer] : installers) {
        std::map<int, int> codes;
        int runs = 0, asked = 0, renamed = 0;
        for (const Damage& d : Damages(kind, installer)) {
            bool picked = index++ % step == offset && (index / step) % parts == part;
            // The run with bytes appended is one per installer: no sample leaves it out.
            if (!picked && !(d.value == -3 && part == 0)) continue;
            Installer damaged = installer;
            std::string& bytes = damaged.bytes[d.file];
            if (d.value == -3) {
                // What a signing tool appends, or a download that ran on.
                bytes += std::string(8, '\0') + "appended after the installer's end";
            } else if (d.value < 0) {
                bytes.resize(d.position);
            } else {
                bytes[d.position] = static_cast<char>(d.value);
            }
            fs::path sentinel = work / "run";
            fs::remove_all(sentinel);
            for (const char* sub : {"dest", "home", "tmp", "inst"}) {
                fs::create_directories(sentinel / sub);
            }
            for (size_t i = 0; i < damaged.names.size(); i++) {
                fs::path name = sentinel / "inst" / damaged.names[i];
                WriteFile(name, damaged.bytes[i]);
                fs::permissions(name, fs::perms::owner_all);
            }
            RunResult r = Run(sentinel / "inst" / damaged.names[0], sentinel, kind.password);
            runs++;
            std::string fault;
            if (gChecked) {
                fault = CheckedRunFault(sentinel, damaged, inputs, d, r, codes);
            } else if (r.hung) {
                fault = "did not end";
            } else if (r.signalled) {
                fault = "ended by signal " + std::to_string(r.code);
            } else if (kExitCodes.count(r.code) == 0) {
                fault = "exit code " + std::to_string(r.code) + " is none of the documented";
            } else {
                codes[r.code]++;
                if (r.askedMore) asked++;
                fault = CheckFolders(sentinel, damaged, inputs, r.code, &renamed, d.value == -2);
            }
            if (!fault.empty()) {
                faults++;
                fs::path keep = work / "faults" / (kind.name + "-" + std::to_string(faults));
                fs::create_directories(keep);
                for (size_t i = 0; i < damaged.names.size(); i++) {
                    WriteFile(keep / damaged.names[i], damaged.bytes[i]);
                }
                printf("FAULT %s, %s: %s (kept in %s)\n", kind.name.c_str(), Describe(d).c_str(),
                       fault.c_str(), keep.c_str());
            }
        }
        printf("%-18s %6d runs, exit codes:", kind.name.c_str(), runs);
        for (const auto& [code, count] : codes) printf(" %d:%d", code, count);
        if (renamed > 0) printf(", entries out under damaged headers: %d", renamed);
        if (kind.password) printf(", asked more than the password: %d", asked);
        printf("\n");
        fflush(stdout);
    }
    if (faults == 0) {
        fs::remove_all(work);
        printf("damage sweep: clean\n");
        return 0;
    }
    printf("damage sweep: %d fault(s); inputs kept in %s\n", faults, work.c_str());
    return 1;
}
