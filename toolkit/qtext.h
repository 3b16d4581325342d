// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The text boundary between widgets (Unicode) and the program's texts (code page 936, held
// as GB18030 so that every character the user can type survives). Internal to the toolkit.
#pragma once

#include "toolkit/text.h"

#include <QString>

Text ToText(const QString& string);
QString FromText(const Text& text);
