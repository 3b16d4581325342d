// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// What a test sees of the processes a program under test has started, read from /proc, so that
// it can tell whether anything outlived the program.
//
//   const auto before = DescendantsOf(program.pid());
//   ... close the program ...
//   EXPECT_TRUE(LeftBehind(program.pid(), before, display.pid()).empty());
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// One entry of /proc.
struct ProcessEntry {
    pid_t pid = 0;
    std::string name;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long startTime = 0;  // in clock ticks since boot; tells a reused PID apart

    bool alive() const { return state != 'Z' && state != 'X'; }
};

std::vector<ProcessEntry> AllProcesses();

// Every process below `ancestor`, at any depth.
std::vector<ProcessEntry> DescendantsOf(pid_t ancestor);

// Live processes that `program` started and that outlived it: anything in its process group,
// anything seen below it in `before`, and anything now below this test (orphans come here, the
// test being their subreaper) other than the process `spared` and its descendants.
std::vector<ProcessEntry> LeftBehind(pid_t program, const std::vector<ProcessEntry>& before,
                                     pid_t spared);

// One line per entry: "\n  1234 dbus-daemon state S parent 1 group 1234".
std::string Describe(const std::vector<ProcessEntry>& entries);

}  // namespace testsupport
