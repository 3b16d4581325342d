// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

#include "support/stand_in_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace testsupport {

namespace {

// A keyword of 100,000 characters, percent-encoded, makes a request line of over a megabyte; the
// limits sit well above that.
constexpr std::size_t maxHead = 16 * 1024 * 1024;
constexpr std::size_t maxBody = 64 * 1024 * 1024;
// How long a closing connection waits for the client to finish sending.
constexpr std::chrono::milliseconds lingerLimit{1000};

// Compares ASCII letters without case and leaves every other byte as it is. Strings of different
// lengths are never equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// Plain substring search, so "keep-alive, close" matches "close".
bool containsIgnoringCase(std::string_view text, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, word.size()), word)) return true;
    }
    return false;
}

// Strips only spaces and tabs. A value of nothing but blanks becomes empty.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Unlisted codes get the generic phrase "Status", so any status a Reply carries still makes a
// well-formed status line.
const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string smallPage(std::string_view title, std::string_view text) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    page += title;
    page += "</title></head><body><p>";
    page += text;
    page += "</p></body></html>\n";
    return page;
}

// Stop means the wake descriptor fired; Closed covers poll failing or the socket reporting an
// error or hang-up without the wanted event.
enum class Ready { Yes, Stop, Closed, Timeout };

// Waits for `events` on `fd` or for shutdown, whichever comes first.
Ready waitFor(int fd, short events, int wakeFd, int timeoutMs = -1) {
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        // With fd -1 only the wake descriptor is polled, which turns this into a sleep of
        // timeoutMs that shutdown can cut short.
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Ready::Closed;
        // Checked before the timeout and socket results, so shutdown wins even when data is also
        // ready.
        if (fds[0].revents) return Ready::Stop;
        if (n == 0) return Ready::Timeout;
        if (fds[1].revents & events) return Ready::Yes;
        return Ready::Closed;  // POLLERR, POLLHUP or POLLNVAL without the wanted event
    }
}

// Sends everything or gives up when the peer leaves or shutdown begins.
bool sendAll(int socket, std::string_view data, int wakeFd) {
    while (!data.empty()) {
        const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The sockets are non-blocking, so a full send buffer is waited out with poll instead
            // of blocking the thread.
            if (waitFor(socket, POLLOUT, wakeFd) != Ready::Yes) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends what the socket has; false when the peer has gone or shutdown begins.
bool receiveMore(int socket, std::string& buffer, int wakeFd) {
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Returns after one successful read, so callers loop and check their own limits
            // between reads.
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (waitFor(socket, POLLIN, wakeFd) != Ready::Yes) return false;
    }
}

std::string responseHead(const Reply& reply, std::size_t length, bool keepAlive) {
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // The length is passed in separately from the body, so a HEAD reply can announce the body's
    // size without sending it.
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // Every repeat of a query must reach the stand-in, never the browser's cache.
    head += "Cache-Control: no-store\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    return head;
}

bool isFavicon(std::string_view target) {
    const auto query = target.find('?');
    // The query is cut off first, so "/favicon.ico?v=2" also counts.
    return target.substr(0, query).ends_with("/favicon.ico");
}

// Resets the descriptor to -1, so closing the same member twice, as stop() does after
// stopListening(), does nothing the second time.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

Reply Reply::page(std::string_view title) {
    return html(smallPage(title, "This page comes from the loopback stand-in service."));
}

Reply Reply::serverError() {
    return html(smallPage("Internal Server Error", "The stand-in failed on purpose."), 500);
}

Reply Reply::notFound() {
    return html(smallPage("Not Found", "Nothing here."), 404);
}

// Keeps the given reply as it is and only adds the wait before it is sent.
Reply Reply::slow(std::chrono::milliseconds delay, Reply reply) {
    reply.delay = delay;
    return reply;
}

Reply Reply::big(std::size_t bytes) {
    const std::string head = "<!DOCTYPE html><html><head><title>Big page</title></head><body><pre>";
    const std::string tail = "</pre></body></html>";
    const std::string line = "Filler line of the big stand-in page, 0123456789.\n";
    std::string body;
    body.reserve(bytes);
    if (bytes >= head.size() + tail.size()) {
        body = head;
        // Each append is clipped to what is left before the tail, so the body comes out exactly
        // `bytes` long. A size too small for the markup gets plain 'x' bytes instead.
        while (body.size() + tail.size() < bytes) {
            body.append(line, 0, std::min(line.size(), bytes - tail.size() - body.size()));
        }
        body += tail;
    } else {
        body.assign(bytes, 'x');
    }
    return html(std::move(body));
}

// A reply whose connection is held open and never answered. The other fields keep their defaults.
Reply Reply::hang() {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
}

Reply Reply::endlessScript() {
    return html(
        "<!DOCTYPE html><html><head><title>Endless script</title></head>"
        "<body><p>Busy.</p><script>for(;;){}</script></body></html>\n");
}

Reply Reply::attachment(std::string_view filename) {
    Reply reply = html("not a page at all");
    reply.contentType = "application/octet-stream";
    // Replaces every header rather than adding to them.
    reply.headers = {
        {"Content-Disposition", "attachment; filename=\"" + std::string(filename) + "\""}};
    return reply;
}

Reply Reply::html(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

StandInService::StandInService() : m_defaultReply(std::make_shared<const Reply>(Reply::page())) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_pauseFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0 || m_pauseFd < 0) {
        // errno is saved before closeFd(), which can change it.
        const int error = errno;
        closeFd(m_wakeFd);
        closeFd(m_pauseFd);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    // A constructor that throws runs no destructor, so the eventfds must be closed here.
    try {
        startListening(0);
    } catch (...) {
        closeFd(m_wakeFd);
        closeFd(m_pauseFd);
        throw;
    }
}

void StandInService::startListening(std::uint16_t port) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // The port may still hold connections in TIME_WAIT from before a stopListening().
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 256) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        closeFd(m_listenFd);
        throw std::system_error(error, std::generic_category(), "cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // A new acceptor thread is started on every call, so the previous one must already have been
    // joined, which stopListening() does.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void StandInService::stopListening() {
    if (m_listenFd < 0) return;
    const std::uint64_t one = 1;
    // Wakes the acceptor through the pause eventfd. Unlike stop(), this leaves the wake eventfd
    // untouched, so running connections go on.
    [[maybe_unused]] ssize_t ignored = ::write(m_pauseFd, &one, sizeof one);
    m_acceptor.join();
    std::uint64_t count = 0;
    // Drains the counter. Otherwise a later acceptLoop() after resumeListening() would find it
    // readable and return at once.
    ignored = ::read(m_pauseFd, &count, sizeof count);
    closeFd(m_listenFd);
    // Each connection's thread sees end-of-file and closes its socket itself.
    std::lock_guard lock(m_mutex);
    for (const int socket : m_connections) ::shutdown(socket, SHUT_RDWR);
}

// Does nothing after stop(), and nothing while still listening. Otherwise it listens again on the
// same port, so the browser's proxy setting stays valid.
void StandInService::resumeListening() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
    }
    if (m_listenFd < 0) startListening(m_port);
}

StandInService::~StandInService() {
    stop();
}

std::string StandInService::chromiumFlags() const {
    // Chromium bypasses the proxy for loopback hosts unless "<-loopback>" removes that rule.
    return "--proxy-server=http://127.0.0.1:" + std::to_string(m_port) +
           " --proxy-bypass-list=<-loopback>";
}

void StandInService::setReply(std::string targetSubstring, Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::lock_guard lock(m_mutex);
    for (Rule& rule : m_rules) {
        // Replacing a rule in place keeps its place in the order, and that order decides which of
        // several matching substrings wins in replyFor().
        if (rule.substring == targetSubstring) {
            rule.reply = std::move(shared);
            return;
        }
    }
    m_rules.push_back({std::move(targetSubstring), std::move(shared)});
}

void StandInService::setDefaultReply(Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::lock_guard lock(m_mutex);
    m_defaultReply = std::move(shared);
}

// Encodes "user:password" in standard Base64 for the Basic scheme. For example, "ab" fills a group
// with 'a', 'b' and a zero byte. With n = 2, k = 0..2 emit characters and k = 3 emits '='.
void StandInService::requireProxyLogin(std::string_view user, std::string_view password,
                                       Reply challenge) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string login = std::string(user) + ":" + std::string(password);
    std::string encoded;
    for (std::size_t i = 0; i < login.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, login.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? std::uint8_t(login[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            encoded += k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    auto shared = std::make_shared<const Reply>(std::move(challenge));
    std::lock_guard lock(m_mutex);
    m_proxyAuthorization = "Basic " + encoded;
    m_proxyChallenge = std::move(shared);
}

// Restores the state right after construction: no rules, and the default page as the fallback. The
// proxy login requirement is left as it is.
void StandInService::clearReplies() {
    auto page = std::make_shared<const Reply>(Reply::page());
    std::lock_guard lock(m_mutex);
    m_rules.clear();
    m_defaultReply = std::move(page);
}

std::vector<RecordedRequest> StandInService::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void StandInService::clear() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// The predicate runs under the lock, first at once and then after each record() notifies. Requests
// recorded before the call also match, until clear() removes them. It returns the first match in
// recording order.
std::optional<RecordedRequest> StandInService::waitForRequest(
    const std::function<bool(const RecordedRequest&)>& match,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    std::optional<RecordedRequest> found;
    m_recorded.wait_for(lock, timeout, [&] {
        for (const RecordedRequest& request : m_requests) {
            if (match(request)) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<RecordedRequest> StandInService::waitForRequest(
    std::string_view targetSubstring, std::chrono::milliseconds timeout) const {
    return waitForRequest(
        [targetSubstring](const RecordedRequest& request) {
            return request.target.find(targetSubstring) != std::string::npos;
        },
        timeout);
}

void StandInService::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        // Set first, so that resumeListening() cannot start a new acceptor while shutdown runs.
        m_stopped = true;
    }
    const std::uint64_t one = 1;
    // The wake eventfd is never drained. From here on, every waitFor() in every thread returns
    // Stop.
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    // The acceptor is joined before the workers are taken, so no worker can be added to the list
    // after the swap.
    if (m_acceptor.joinable()) m_acceptor.join();
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        // The workers are joined outside the lock, because each one locks m_mutex when it ends and
        // would otherwise wait forever.
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
    closeFd(m_listenFd);
    closeFd(m_wakeFd);
    closeFd(m_pauseFd);
}

void StandInService::acceptLoop() {
    for (;;) {
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_pauseFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
        // A wake from either eventfd ends the loop. stop() and stopListening() tell apart only by
        // which one they write.
        if (fds[0].revents != 0 || fds[1].revents != 0) return;
        const int socket = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            // Out of descriptors, say: back off instead of spinning on a listener still readable.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                waitFor(-1, 0, m_wakeFd, 10);
            continue;
        }
        reapFinishedWorkers();
        std::lock_guard lock(m_mutex);
        // Listed here, not by the worker, so that a stopListening() after this thread has ended
        // sees every accepted socket.
        m_connections.insert(socket);
        // Workers live in a std::list, so the reference captured by the thread stays valid while
        // other workers are added or spliced away.
        Worker& worker = m_workers.emplace_back();
        try {
            // The thread is created while m_mutex is held, so its final `done = true` waits until
            // this entry is fully set up.
            worker.thread = std::thread([this, socket, &worker] {
                serve(socket);
                std::lock_guard workerLock(m_mutex);
                worker.done = true;
            });
        } catch (const std::system_error&) {
            m_workers.pop_back();
            m_connections.erase(socket);
            ::close(socket);
        }
    }
}

// Workers are moved out under the lock and joined outside it. A worker marked done has only to
// release the lock and return, so the join is brief.
void StandInService::reapFinishedWorkers() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    for (Worker& worker : finished) worker.thread.join();
}

std::shared_ptr<const Reply> StandInService::replyFor(const RecordedRequest& request) const {
    std::lock_guard lock(m_mutex);
    // With a login required, any target holding "/loaded-" is answered without one. A request with
    // no Proxy-Authorization header gives nullopt, which never equals the expected value, so it
    // gets the challenge.
    if (m_proxyChallenge && request.target.find("/loaded-") == std::string::npos &&
        request.header("Proxy-Authorization") != m_proxyAuthorization) {
        return m_proxyChallenge;
    }
    for (const Rule& rule : m_rules) {
        if (request.target.find(rule.substring) != std::string::npos) return rule.reply;
    }
    // Favicon requests get a 404 unless a rule above matched them. Every other request falls back
    // to the default reply.
    if (isFavicon(request.target)) return std::make_shared<const Reply>(Reply::notFound());
    return m_defaultReply;
}

void StandInService::record(RecordedRequest request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
    // Wakes every waitForRequest() so it can test its predicate against the new entry.
    m_recorded.notify_all();
}

void StandInService::serve(int socket) {
    // Closes gracefully: unread input at close() would make the kernel send a reset, which can
    // destroy a reply still on its way to the client.
    struct Closer {
        StandInService& service;
        int fd;
        int wakeFd;
        // Runs on every return from serve(), so each path closes the connection the same way:
        // first a FIN, then reading and dropping input for up to lingerLimit.
        ~Closer() {
            ::shutdown(fd, SHUT_WR);
            const auto deadline = std::chrono::steady_clock::now() + lingerLimit;
            for (;;) {
                char scratch[65536];
                const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                if (waitFor(fd, POLLIN, wakeFd, static_cast<int>(left.count())) != Ready::Yes)
                    break;
            }
            // The descriptor is erased and closed under the lock, so stopListening() never calls
            // shutdown() on a number that is already closed and perhaps reused.
            std::lock_guard lock(service.m_mutex);
            service.m_connections.erase(fd);
            ::close(fd);
        }
    } closer{*this, socket, m_wakeFd};

    // Builds a small page whose title and text are both the reason phrase, and sends it with that
    // status.
    auto refuse = [&](int status, bool keepAlive) {
        const Reply reply =
            Reply::html(smallPage(reasonPhrase(status), reasonPhrase(status)), status);
        return sendAll(socket, responseHead(reply, reply.body.size(), keepAlive) + reply.body,
                       m_wakeFd);
    };

    std::string buffer;  // received and not yet consumed
    for (;;) {
        std::size_t headEnd = std::string::npos;
        std::size_t scanFrom = 0;
        for (;;) {
            headEnd = buffer.find("\r\n\r\n", scanFrom);
            if (headEnd != std::string::npos) break;
            if (buffer.size() > maxHead) {
                refuse(431, false);
                return;
            }
            // Rescans from three bytes back, so a "\r\n\r\n" split across two reads is still
            // found. For example, a buffer of 100 bytes ending in "\r\n\r" rescans from 97.
            scanFrom = buffer.size() < 3 ? 0 : buffer.size() - 3;
            if (!receiveMore(socket, buffer, m_wakeFd)) return;
        }

        RecordedRequest request;
        request.received = std::chrono::steady_clock::now();
        const std::string_view head(buffer.data(), headEnd);
        const auto lineEnd = std::min(head.find("\r\n"), head.size());
        const std::string_view line = head.substr(0, lineEnd);
        const auto firstSpace = line.find(' ');
        const auto lastSpace = line.rfind(' ');
        // The request line needs at least two spaces. The method runs up to the first space and
        // the version follows the last one.
        if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
            refuse(400, false);
            return;
        }
        request.method = line.substr(0, firstSpace);
        request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        // Only an HTTP/1.1 request starts as keep-alive. Any other version gets a single reply and
        // the connection closes.
        bool keepAlive = line.substr(lastSpace + 1) == "HTTP/1.1";
        // Lines without a colon are skipped. Names keep their case and values are trimmed.
        for (std::size_t at = lineEnd + 2; at < head.size();) {
            const auto end = std::min(head.find("\r\n", at), head.size());
            const std::string_view field = head.substr(at, end - at);
            const auto colon = field.find(':');
            if (colon != std::string_view::npos) {
                request.headers.emplace_back(field.substr(0, colon), trim(field.substr(colon + 1)));
            }
            at = end + 2;
        }
        // Several requests may sit in the buffer back to back. Only this request's head is
        // removed, so the next loop parses what follows.
        buffer.erase(0, headEnd + 4);

        for (const char* name : {"Connection", "Proxy-Connection"}) {
            const auto value = request.header(name);
            if (value && containsIgnoringCase(*value, "close")) keepAlive = false;
        }
        // A chunked body has no length up front; answer, then close instead of parsing it.
        if (request.header("Transfer-Encoding")) keepAlive = false;
        std::size_t bodyLength = 0;
        if (const auto value = request.header("Content-Length")) {
            const auto [end, error] =
                std::from_chars(value->data(), value->data() + value->size(), bodyLength);
            // from_chars must use the whole trimmed value. "12abc", a sign, or a length above
            // maxBody gives a 400 and the connection closes.
            if (error != std::errc() || end != value->data() + value->size() ||
                bodyLength > maxBody) {
                refuse(400, false);
                return;
            }
        }
        while (buffer.size() < bodyLength) {
            if (!receiveMore(socket, buffer, m_wakeFd)) return;
        }
        // The body is read in full and dropped, so the next request on the connection starts at
        // the right byte.
        buffer.erase(0, bodyLength);

        const bool isConnect = equalsIgnoringCase(request.method, "CONNECT");
        const bool isHead = equalsIgnoringCase(request.method, "HEAD");
        // A CONNECT request is still recorded, so tests can see that the tunnel was requested, but
        // it is then refused.
        const std::shared_ptr<const Reply> reply = isConnect ? nullptr : replyFor(request);
        record(std::move(request));

        if (isConnect) {
            refuse(403, false);
            return;
        }
        if (reply->neverAnswer) {
            // Hold the connection, discarding anything more the client sends, until it leaves or
            // shutdown begins.
            std::string discard;
            while (receiveMore(socket, discard, m_wakeFd)) discard.clear();
            return;
        }
        if (reply->delay.count() > 0) {
            // The delay is capped so that it fits the int that poll() takes. stop() ends the wait
            // at once.
            const auto ms = static_cast<int>(
                std::min<std::chrono::milliseconds::rep>(reply->delay.count(), 1'000'000'000));
            if (waitFor(-1, 0, m_wakeFd, ms) == Ready::Stop) return;
        }
        if (!sendAll(socket, responseHead(*reply, reply->body.size(), keepAlive), m_wakeFd)) return;
        // A HEAD reply stops after the head, whose Content-Length still gives the full body size.
        if (!isHead && !sendAll(socket, reply->body, m_wakeFd)) return;
        if (!keepAlive) return;
    }
}

}  // namespace testsupport
