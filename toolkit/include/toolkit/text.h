// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The program's own text type.
#pragma once

#include <string>

// A byte string in code page 936, read as GB18030; empty and absent are the same.
using Text = std::string;
