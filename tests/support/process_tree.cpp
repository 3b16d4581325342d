// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "support/process_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace testsupport {

namespace {

// Reads /proc/<pid>/stat and returns nullopt when the process has gone between listing and
// reading, or when the line does not parse.
std::optional<ProcessEntry> readEntry(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The name is in parentheses and may hold spaces and parentheses itself.
    const auto open = line.find('(');
    // The last ')' is used because the name itself may hold ')', while the fields after it never
    // do.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    ProcessEntry entry;
    entry.pid = pid;
    entry.name = line.substr(open + 1, close - open - 1);
    // Skips the ") " after the name, so the stream starts at the state, field 3, followed by the
    // parent (4) and process group (5).
    std::istringstream rest(line.substr(close + 2));
    rest >> entry.state >> entry.parent >> entry.group;
    std::string field;
    // Fields 6 to 21, then the start time, field 22.
    for (int i = 6; i <= 21 && rest >> field; ++i) {
    }
    rest >> entry.startTime;
    // Any field that failed to parse, start time included, drops the entry instead of returning
    // zeros.
    if (!rest) return std::nullopt;
    return entry;
}

// Walks up the parent chain from a snapshot. For example, with entry.parent 50, parentOf[50] = 40
// and ancestor 40, it returns true on the second hop.
bool descendsFrom(const ProcessEntry& entry, pid_t ancestor,
                  const std::map<pid_t, pid_t>& parentOf) {
    pid_t p = entry.parent;
    // Bounded by the number of processes: a chain cannot be longer.
    for (std::size_t hops = 0; p > 1 && hops <= parentOf.size(); ++hops) {
        if (p == ancestor) return true;
        const auto found = parentOf.find(p);
        p = found == parentOf.end() ? 0 : found->second;
    }
    return false;
}

}  // namespace

// Directories with non-numeric names such as "self" give 0 from atoi and are skipped. The result
// is empty when /proc cannot be opened.
std::vector<ProcessEntry> AllProcesses() {
    std::vector<ProcessEntry> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) return all;
    while (dirent* item = ::readdir(proc)) {
        const pid_t pid = std::atoi(item->d_name);
        if (pid <= 0) continue;
        if (auto entry = readEntry(pid)) all.push_back(*entry);
    }
    ::closedir(proc);
    return all;
}

std::vector<ProcessEntry> DescendantsOf(pid_t ancestor) {
    const std::vector<ProcessEntry> all = AllProcesses();
    std::map<pid_t, pid_t> parentOf;
    // One snapshot serves every lookup, so parents come from the same listing as the entries.
    for (const auto& entry : all) parentOf[entry.pid] = entry.parent;
    std::vector<ProcessEntry> found;
    for (const auto& entry : all) {
        if (descendsFrom(entry, ancestor, parentOf)) found.push_back(entry);
    }
    return found;
}

std::vector<ProcessEntry> LeftBehind(pid_t program, const std::vector<ProcessEntry>& before,
                                     pid_t spared) {
    std::set<std::pair<pid_t, unsigned long long>> known;
    // Matching on PID and start time together means a PID reused since `before` does not count as
    // seen.
    for (const auto& entry : before) known.insert({entry.pid, entry.startTime});
    const std::vector<ProcessEntry> all = AllProcesses();
    std::map<pid_t, pid_t> parentOf;
    for (const auto& entry : all) parentOf[entry.pid] = entry.parent;
    std::vector<ProcessEntry> left;
    for (const auto& entry : all) {
        // Zombies are already dead, and the program and the spared process are not leftovers
        // themselves.
        if (!entry.alive() || entry.pid == program || entry.pid == spared) continue;
        const bool inGroup = entry.group == program;
        const bool seenBefore = known.count({entry.pid, entry.startTime}) > 0;
        const bool ours =
            descendsFrom(entry, ::getpid(), parentOf) && !descendsFrom(entry, spared, parentOf);
        if (inGroup || seenBefore || ours) left.push_back(entry);
    }
    return left;
}

// Each entry starts with its own newline, so the text can follow a message directly. No entries
// give an empty string.
std::string Describe(const std::vector<ProcessEntry>& entries) {
    std::string text;
    for (const auto& e : entries) {
        text += "\n  " + std::to_string(e.pid) + " " + e.name + " state " + e.state + " parent " +
                std::to_string(e.parent) + " group " + std::to_string(e.group);
    }
    return text;
}

}  // namespace testsupport
