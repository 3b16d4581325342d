// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "support/virtual_display.h"

#include <charconv>
#include <chrono>
#include <system_error>

namespace testsupport {

// Each failure sets m_error and returns with m_process empty, so running() is false; only a
// missing Xvfb also sets m_missing.
VirtualDisplay::VirtualDisplay() {
    if (!IsExecutableInPath("Xvfb")) {
        m_missing = true;
        m_error = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    ProcessOptions options;
    options.stdoutTo = Output::capture();
    options.stderrTo = Output::capture();
    try {
        // Xvfb writes the display number, newline-terminated, to descriptor 1 once it listens.
        m_process.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                   "1280x800x24", "-nolisten", "tcp", "-noreset"},
                          std::move(options));
    } catch (const std::system_error& e) {
        m_error = e.what();
        return;
    }
    // On a timeout the text stays empty, which fails the newline check below and takes the error
    // path.
    const std::string text =
        m_process->waitForCaptured(Stream::Stdout, "\n", std::chrono::seconds(20))
            ? m_process->captured(Stream::Stdout)
            : std::string();
    int number = -1;
    const auto newline = text.find('\n');
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole first line must be the number. For "3\n", from_chars stops at offset 1, the
    // newline's offset, so the name becomes ":3". Input such as "3x\n" or "\n" is rejected.
    if (newline == std::string::npos || error != std::errc() || end != text.data() + newline ||
        number < 0) {
        // The server is stopped and m_process emptied, so running() reports false.
        m_process->stop();
        m_error = "Xvfb did not report a display number; its messages:\n" +
                  m_process->captured(Stream::Stderr);
        m_process.reset();
        return;
    }
    m_name = ":" + std::to_string(number);
}

VirtualDisplay::~VirtualDisplay() {
    stop();
}

void VirtualDisplay::stop() {
    // Returns at once when nothing runs, so calling stop() again or destroying after stop() does
    // nothing.
    if (!m_process) return;
    m_process->stop();
    m_process.reset();
    m_name.clear();
}

}  // namespace testsupport
