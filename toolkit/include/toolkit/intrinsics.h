// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The x86 vector intrinsics, for code that picks its vector width when it runs.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 takes the header's deliberately undefined vectors for uninitialised ones.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
