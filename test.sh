#!/usr/bin/env bash
# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT
#
# Installs what is missing, builds Talvimer with its tests and runs every test: first the
# suites that load no browser under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# encoder's fuzzer, then all suites of the normal build.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset sanitize
cmake --workflow --preset fuzz
cmake --workflow --preset default
