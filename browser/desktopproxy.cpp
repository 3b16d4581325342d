// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Qt WebEngine's Chromium is built without GIO, so it reads KDE's proxy setting and the
// environment but never GNOME's, where GNOME and the desktops built on it keep theirs.
#include "browser/desktopproxy.h"

#include <QStringList>
#include <QUrl>

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, GObjectDeleter>;

QString stringOf(GSettings* settings, const char* key) {
    const std::unique_ptr<gchar, decltype(&g_free)> value(g_settings_get_string(settings, key),
                                                          g_free);
    return QString::fromUtf8(value.get());
}

// "host:port" of a scheme's proxy, "" when it names none; an IPv6 host in brackets.
QString proxyOf(GSettings* proxy, const char* scheme) {
    const Settings child(g_settings_get_child(proxy, scheme));
    const QString host = stringOf(child.get(), "host");
    const int port = g_settings_get_int(child.get(), "port");
    if (host.isEmpty() || port <= 0) return {};
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// Desktops whose proxy setting is GNOME's (XDG_CURRENT_DESKTOP may name several: "ubuntu:GNOME").
bool keepsGnomeProxy() {
    static const QStringList desktops = {
        QStringLiteral("GNOME"),  QStringLiteral("Unity"),    QStringLiteral("X-Cinnamon"),
        QStringLiteral("Budgie"), QStringLiteral("Pantheon"), QStringLiteral("XFCE"),
        QStringLiteral("MATE"),   QStringLiteral("UKUI"),     QStringLiteral("Deepin")};
    const QStringList current = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
    return std::any_of(current.begin(), current.end(), [](const QString& name) {
        return desktops.contains(name, Qt::CaseInsensitive);
    });
}

void readGnomeProxy(DesktopProxy& desktop) {
    if (!keepsGnomeProxy()) return;
    // Looked up first: GSettings aborts the program on a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (!schema) return;
    const Settings proxy(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);
    const QString mode = stringOf(proxy.get(), "mode");
    QStringList flags;
    if (mode == u"auto") {
        const QString pac = stringOf(proxy.get(), "autoconfig-url");
        flags << (pac.isEmpty() ? QStringLiteral("--proxy-auto-detect")
                                : QStringLiteral("--proxy-pac-url=") + pac);
    } else if (mode == u"manual") {
        const QString http = proxyOf(proxy.get(), "http");
        QStringList rules;
        if (g_settings_get_boolean(proxy.get(), "use-same-proxy") && !http.isEmpty()) {
            rules << QStringLiteral("http://") + http;
        } else {
            for (const char* scheme : {"http", "https", "ftp"}) {
                const QString server = proxyOf(proxy.get(), scheme);
                if (!server.isEmpty()) rules << QString::fromLatin1(scheme) + u'=' + server;
            }
            // SOCKS serves every scheme that has no proxy of its own.
            const QString socks = proxyOf(proxy.get(), "socks");
            if (!socks.isEmpty()) rules << QStringLiteral("socks=socks5://") + socks;
        }
        if (rules.isEmpty()) return;
        flags << QStringLiteral("--proxy-server=") + rules.join(u';');
        const Settings httpProxy(g_settings_get_child(proxy.get(), "http"));
        if (g_settings_get_boolean(httpProxy.get(), "use-authentication")) {
            desktop.logins[stringOf(httpProxy.get(), "host")] = {
                stringOf(httpProxy.get(), "authentication-user"),
                stringOf(httpProxy.get(), "authentication-password")};
        }
    } else {
        return;
    }
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> ignored(
        g_settings_get_strv(proxy.get(), "ignore-hosts"), g_strfreev);
    QStringList bypass;
    for (gchar** host = ignored.get(); host && *host; ++host) bypass << QString::fromUtf8(*host);
    // A bypass list that would split the flags at a space is left out.
    const QString bypassList = bypass.join(u';');
    if (!bypassList.isEmpty() && !bypassList.contains(u' ')) {
        flags << QStringLiteral("--proxy-bypass-list=") + bypassList;
    }
    desktop.chromiumFlags = flags.join(u' ').toUtf8();
}

}  // namespace

DesktopProxy ReadDesktopProxy() {
    DesktopProxy desktop;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        // As Chromium reads them: without a scheme, an HTTP proxy.
        const QUrl url(value.contains(u"://") ? value : QStringLiteral("http://") + value);
        if (!value.isEmpty() && url.isValid() && !url.userName().isEmpty()) {
            desktop.logins[url.host()] = {url.userName(QUrl::FullyDecoded),
                                          url.password(QUrl::FullyDecoded)};
        }
    }
    readGnomeProxy(desktop);
    return desktop;
}
