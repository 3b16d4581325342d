// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Running the real binary as the test's own user and as an unprivileged one (nobody, through
// setpriv), so that Qt WebEngine's sandbox is on as it is for every real user.
#pragma once

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace outside_in {

enum class User { Test, Unprivileged };

// The parameter's part of a test's name.
inline std::string UserName(const ::testing::TestParamInfo<User>& info) {
    return info.param == User::Test ? "AsTestUser" : "AsUnprivilegedUser";
}

inline bool IsRoot() {
    return ::geteuid() == 0;
}

// argv as it is for the test's user; for the unprivileged one behind a setpriv that both drops
// the user and arms the parent-death signal (a change of user would clear a signal armed before
// it, so start such a child with ProcessOptions::endWithTest off).
inline std::vector<std::string> AsUser(User user, std::vector<std::string> argv) {
    if (user == User::Unprivileged) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   "--pdeathsig", "TERM", "--"});
    }
    return argv;
}

// Copies a program into directory, with the browser engine library it loads from beside it,
// both for anyone to read and run; returns the program's copy.
inline std::filesystem::path CopyProgram(const std::filesystem::path& program,
                                         const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    const fs::path copy = directory / program.filename();
    for (const fs::path& file : {program, program.parent_path() / "libtalvimer_browser.so"}) {
        const fs::path to = directory / file.filename();
        fs::copy_file(file, to, fs::copy_options::skip_existing);  // one library for two programs
        fs::permissions(to, fs::perms(0755));
    }
    return copy;
}

// A directory of the test's own that the program's user may use, removed with the test.
class OwnDirectory {
public:
    explicit OwnDirectory(User user, std::string_view prefix = "talvimer-session") {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        if (user == User::Unprivileged && IsRoot()) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(m_path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                throw std::runtime_error("cannot give " + m_path.string() + " to nobody");
            }
        }
    }
    ~OwnDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    OwnDirectory(const OwnDirectory&) = delete;
    OwnDirectory& operator=(const OwnDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace outside_in
