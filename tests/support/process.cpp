// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

// Not QProcess: it reads a child's pipes only while an event loop or one of its waitFor* calls
// runs, and a test's main thread runs neither while it drives the program, so a chatty child
// would stall on a full pipe. Output captured into anonymous files needs no reader at all.

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long stop() waits after SIGKILL before falling back to a blocking waitpid.
constexpr milliseconds killWait{30000};
// How long a start through setpriv may take to reach the program itself.
constexpr milliseconds execWait{5000};
// How long a stop waits for the rest of a process group to die and be reaped.
constexpr milliseconds groupWait{2000};
constexpr milliseconds pollInterval{5};

std::system_error systemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::vector<std::string> childEnvironment(const ProcessOptions& options) {
    std::set<std::string> dropped(options.unsetEnvironment.begin(), options.unsetEnvironment.end());
    for (const auto& [name, value] : options.setEnvironment) dropped.insert(name);
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        if (!dropped.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : options.setEnvironment) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

ExitStatus decode(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return ExitStatus::exited(info.si_status);
    return ExitStatus::killedBy(info.si_status);
}

// Whether the child has ended, without reaping it.
bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid;
}

// Descendants orphaned by a stop would otherwise pass to PID 1, and an init that does not reap
// (common in containers) keeps them as zombies for good.
void becomeSubreaper() {
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// Kills and reaps what is left of a process group whose leader has been reaped: as subreaper this
// process inherits the orphaned members. Ends when the group is empty or after groupWait.
void reapGroup(pid_t group) {
    const auto deadline = Clock::now() + groupWait;
    for (;;) {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PGID, static_cast<id_t>(group), &info, WEXITED | WNOHANG) != 0 ||
                info.si_pid == 0)
                break;
        }
        // The group ID cannot be reused while any member, zombies included, still exists.
        if (::kill(-group, SIGKILL) != 0 && errno == ESRCH) return;
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Kills the rest of the group of an ended child, then reaps the child and the group. The child
// stays a zombie until then, so its PID, and the group's ID with it, cannot have been reused.
void reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    reapGroup(pid);
}

// setpriv arms the parent-death signal only once it runs; until it has gone on to exec the
// program, a parent that dies leaves the child unarmed. Waiting for the exec closes that gap.
void waitUntilExecuted(pid_t pid) {
    const auto deadline = Clock::now() + execWait;
    const std::string commPath = "/proc/" + std::to_string(pid) + "/comm";
    while (Clock::now() < deadline) {
        std::ifstream comm(commPath);
        std::string name;
        if (!std::getline(comm, name) || name != "setpriv" || ended(pid)) return;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

}  // namespace

std::string ToString(const ExitStatus& status) {
    std::ostringstream text;
    if (!status.signaled) {
        text << "exit code " << status.value;
    } else {
        const char* name = sigabbrev_np(status.value);
        text << "signal " << status.value << " (SIG" << (name ? name : "?") << ")";
    }
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    return out << ToString(status);
}

struct Process::State {
    pid_t pid = -1;
    std::optional<ExitStatus> status;
    int capture[2] = {-1, -1};  // memfd per captured stream

    ~State() {
        closeFd(capture[0]);
        closeFd(capture[1]);
    }

    std::optional<ExitStatus> waitExit(milliseconds timeout);
    ExitStatus stop(milliseconds grace);
};

std::optional<ExitStatus> Process::State::waitExit(milliseconds timeout) {
    // Never signal with a PID of 0 or -1: kill() would take them as "our group" or "everyone".
    if (status || pid <= 0) return status;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == pid) {
            reap(pid);
            status = decode(info);
            return status;
        }
        if (rc < 0 && errno != EINTR) {
            // Someone else reaped our child; there is nothing left to wait for.
            status = ExitStatus::exited(-1);
            return status;
        }
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(pollInterval, deadline - now));
    }
}

ExitStatus Process::State::stop(milliseconds grace) {
    if (pid <= 0) return status.value_or(ExitStatus{});
    if (!status) {
        ::kill(pid, SIGTERM);
        if (!waitExit(grace)) {
            ::kill(pid, SIGKILL);
            if (!waitExit(killWait)) {
                // Only a child stuck in the kernel gets here; reaping it is still mandatory.
                ::kill(-pid, SIGKILL);
                int raw = 0;
                while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
                }
                reapGroup(pid);
                status = WIFEXITED(raw) ? ExitStatus::exited(WEXITSTATUS(raw))
                                        : ExitStatus::killedBy(WTERMSIG(raw));
            }
        }
    }
    return *status;
}

Process::Process(std::vector<std::string> argv, ProcessOptions options)
    : m_state(std::make_unique<State>()) {
    if (argv.empty() || argv[0].empty()) throw systemError(EINVAL, "empty argv");
    // Checked here so that a missing program fails alike with and without setpriv in front.
    if (!IsExecutableInPath(argv[0])) throw systemError(ENOENT, "cannot start " + argv[0]);
    const bool throughSetpriv = options.endWithTest && IsExecutableInPath("setpriv");
    if (throughSetpriv) argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "TERM", "--"});
    becomeSubreaper();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const Output outputs[2] = {options.stdoutTo, options.stderrTo};
    for (int i = 0; i < 2; ++i) {
        if (outputs[i].kind == Output::Kind::Discard) {
            posix_spawn_file_actions_addopen(&actions, i + 1, "/dev/null", O_WRONLY, 0);
        } else if (outputs[i].kind == Output::Kind::Capture) {
            m_state->capture[i] = ::memfd_create(i == 0 ? "stdout" : "stderr", MFD_CLOEXEC);
            if (m_state->capture[i] < 0) {
                posix_spawn_file_actions_destroy(&actions);
                throw systemError(errno, "memfd_create");
            }
            posix_spawn_file_actions_adddup2(&actions, m_state->capture[i], i + 1);
        }
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // The test process may ignore SIGPIPE or others; the child starts with every default.
    for (int signal = 1; signal < SIGRTMIN; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&signals, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                                envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw systemError(rc, "cannot start " + argv[0]);
    m_state->pid = pid;
    if (throughSetpriv) waitUntilExecuted(pid);
}

Process::~Process() {
    if (m_state) m_state->stop(std::chrono::seconds(5));
}

Process::Process(Process&& other) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (m_state) m_state->stop(std::chrono::seconds(5));
        m_state = std::move(other.m_state);
    }
    return *this;
}

pid_t Process::pid() const {
    return m_state ? m_state->pid : -1;
}

std::optional<ExitStatus> Process::waitExit(milliseconds timeout) {
    if (!m_state) return std::nullopt;
    return m_state->waitExit(timeout);
}

ExitStatus Process::stop(milliseconds grace) {
    if (!m_state) return {};
    return m_state->stop(grace);
}

std::string Process::captured(Stream stream) const {
    const int fd = m_state ? m_state->capture[stream == Stream::Stdout ? 0 : 1] : -1;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool Process::waitForCaptured(Stream stream, std::string_view text, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the output, so that what the child wrote before it ended counts.
        const bool gone = !m_state || m_state->status || ended(m_state->pid);
        if (captured(stream).find(text) != std::string::npos) return true;
        if (gone || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool IsExecutableInPath(const std::string& program) {
    auto executable = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return executable(program);
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        if (executable(dir + "/" + program)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace testsupport
