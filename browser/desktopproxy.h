// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The desktop's proxy where Qt WebEngine does not read it: GNOME's settings, and the logins that
// proxy URLs carry. Read once, as the browser engine starts.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>

struct DesktopProxy {
    // Chromium flags for GNOME's org.gnome.system.proxy in mode "manual" or "auto" on a desktop
    // that keeps it, empty otherwise. mode manual, http 127.0.0.1:3128, ignore-hosts
    // ['localhost'] -> "--proxy-server=http://127.0.0.1:3128 --proxy-bypass-list=localhost".
    QByteArray chromiumFlags;
    // Proxy host -> user and password: from the user information of http_proxy, https_proxy and
    // all_proxy (either case) and from GNOME's HTTP proxy login.
    std::map<QString, std::pair<QString, QString>> logins;
};

DesktopProxy ReadDesktopProxy();
