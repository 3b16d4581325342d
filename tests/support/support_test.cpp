// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// Checks of the black-box test support itself: the stand-in keeps what arrives byte for byte and
// answers in each of its modes, Process leaves nothing running, and the X helpers work against a
// private Xvfb with a tiny X client of the test's own.

#include "support/process.h"
#include "support/stand_in_service.h"
#include "support/virtual_display.h"
#include "support/x11.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bounds for waits that normally end at once; a loaded machine must not fail a test.
constexpr std::chrono::milliseconds longWait = 30s;

// Byte equality with a short report: printing two multi-megabyte strings helps nobody.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    // Equal strings succeed without any scan; only a mismatch pays for the search and the message
    // below.
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Only up to 40 bytes from each side are shown, starting at the first difference. substr
    // clamps the count, and at a string's own size it yields an empty string, so a prefix case
    // prints "" for the shorter side.
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": got \"" << actual.substr(at, 40) << "\", want \"" << expected.substr(at, 40)
           << "\"";
}

// ---------------------------------------------------------------------------------------------
// A raw HTTP client, so the requests reach the stand-in exactly as written here.

struct RawResponse {
    // Parsed from the status line; 0 until readResponse fills it in.
    int status = 0;
    // Everything before the blank line; the terminating CRLFCRLF is not included.
    std::string head;
    std::string body;
};

class RawConnection {
public:
    // Never throws. A failed socket or a refused connect only leaves m_connected false, which lets
    // a test check that nothing listens on a port.
    explicit RawConnection(std::uint16_t port) {
        // SOCK_CLOEXEC closes this socket on exec, so children started by Process in the same
        // binary do not inherit it.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // htonl and htons put the loopback address and the port in network byte order.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = m_fd >= 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        // A socket whose connect failed is still open and is closed here as well.
        if (m_fd >= 0) ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }

    // Returns true only once every byte is written. send may accept part of the data, hence the
    // loop over what remains.
    bool send(std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
            // SIGPIPE, which would end the whole test binary.
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte send is treated as failure, so the loop cannot spin for ever.
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One response (head and Content-Length body); nullopt if the connection closes first or
    // `timeout` passes.
    std::optional<RawResponse> readResponse(std::chrono::milliseconds timeout = longWait) {
        // One deadline covers the head and the body together, so the total wait is bounded by
        // timeout, not each read.
        const auto deadline = Clock::now() + timeout;
        std::size_t headEnd;
        // The buffer may already hold a whole head left over from an earlier read (two responses
        // in one segment), in which case no receive happens.
        while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(deadline)) return std::nullopt;
        }
        RawResponse response;
        response.head = m_pending.substr(0, headEnd);
        // The +4 drops the blank line. The body and any following response stay buffered.
        m_pending.erase(0, headEnd + 4);
        // Only a status line starting "HTTP/1.1 " parses; anything else yields nullopt, with the
        // head already consumed.
        if (std::sscanf(response.head.c_str(), "HTTP/1.1 %d", &response.status) != 1)
            return std::nullopt;
        std::size_t length = 0;
        // The match is exact: that capitalisation and one space. Without the field, the body is
        // taken as empty.
        const auto field = response.head.find("Content-Length: ");
        // The +16 skips "Content-Length: ". stoul stops at the CR that ends the field.
        if (field != std::string::npos) length = std::stoul(response.head.substr(field + 16));
        // Large bodies take many reads; a 10 MiB body needs at least 160 reads of 64 KiB.
        while (m_pending.size() < length) {
            if (!receive(deadline)) return std::nullopt;
        }
        // Bytes beyond Content-Length stay in m_pending for the next readResponse.
        response.body = m_pending.substr(0, length);
        m_pending.erase(0, length);
        return response;
    }

    // True if the peer closes the connection, having sent nothing more, within `timeout`.
    bool closesWithoutMoreBytes(std::chrono::milliseconds timeout = longWait) {
        // Reads until receive fails. The result is true only if the failure was an end of stream
        // or error (m_closed), not the deadline, and nothing was left unread. Leftover bytes of an
        // earlier response also make it false.
        const auto deadline = Clock::now() + timeout;
        while (receive(deadline)) {
        }
        return m_closed && m_pending.empty();
    }

private:
    // Reads once; false at end-of-file, error or deadline.
    bool receive(Clock::time_point deadline) {
        // The loop repeats only after an interrupted poll or recv; every other path returns.
        for (;;) {
            // The time left is recomputed on each pass, so retries after EINTR do not stretch the
            // deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // With no time left, it returns before looking at the socket, so a zero timeout never
            // reads.
            if (left.count() <= 0) return false;
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            // A timeout (0) or a poll error returns false with m_closed unchanged. That is how
            // closesWithoutMoreBytes tells a deadline from a close.
            if (ready <= 0) return false;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 is an orderly close and a negative value a failure such as a reset; both count as
            // closed.
            if (n <= 0) {
                m_closed = true;
                return false;
            }
            // Appends whatever one recv returned, which may be part of a response or several
            // responses.
            m_pending.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    // -1 when socket() failed; send and receive then fail on it.
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    // Received bytes not yet handed out by readResponse.
    std::string m_pending;
};

std::string getRequest(const std::string& target, const std::string& extraHeaders = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: tmsearch.example.com\r\n" + extraHeaders +
           "Proxy-Connection: keep-alive\r\n\r\n";
}

// Ends in "&k=", so each row appends its keyword and further parameters.
const std::string listUrl =
    "http://tmsearch.example.com/quorlis/tmweb/webkh/denavix/modelnew03/sbcxListLB.jsp"
    "?m=http://demo.tmsearch.example.com/ruanjianyanshi/chaxunweb/"
    "&z=e3a90b52d41c8f06b7e25d9a0c364f81&t=3&c=0&k=";

// reserve avoids reallocation for the multi-megabyte targets: "%41" repeated 1,800,000 times is
// 5,400,000 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

class StandInServiceTest : public ::testing::Test {
protected:
    // Each test gets a fresh service. Holding it in a unique_ptr lets a test destroy it midway
    // with reset() and watch clients get cut off.
    std::unique_ptr<StandInService> service = std::make_unique<StandInService>();

    // One request on a connection of its own, closed on return. The result is nullopt if
    // connecting, sending or reading fails.
    std::optional<RawResponse> exchange(const std::string& request) {
        RawConnection connection(service->port());
        if (!connection.connected() || !connection.send(request)) return std::nullopt;
        return connection.readResponse();
    }
};

TEST_F(StandInServiceTest, recordsProxyFormTargetsByteForByte) {
    // The large rows are sized on purpose: 100,000 repeats of a 12-byte escape make 1,200,000
    // bytes. The last row's 5,400,000 bytes exceed 4 MiB (4,194,304).
    const struct {
        const char* name;
        std::string target;
    } rows[] = {
        {"escaped ASCII letters stay escaped", listUrl + "%61%62%63&l=2&b="},
        {"Chinese keyword, upper-case escapes", listUrl + "%E6%B4%AA%E8%8D%92%E4%B9%8B&l=2&b="},
        {"lower-case escapes, plus, raw high bytes, doubled separators",
         "http://tmsearch.example.com/a//b/?x=%2f%2F+%20&&y=%zz\xE6\xB4\xAA;z=|~#frag"},
        {"100,000 four-byte characters, over a megabyte",
         listUrl + repeated("%F0%9F%98%80", 100'000) + "&l=2&b="},
        {"request line over 4 MiB", listUrl + repeated("%41", 1'800'000) + "&l=2&b="},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing first makes recorded[0] this row's request, not one left over from an earlier
        // row.
        service->clear();
        const auto response = exchange(getRequest(row.target));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        const auto recorded = service->requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].method, "GET");
        // sameBytes rather than EXPECT_EQ, so a failure on a megabyte target prints a short
        // excerpt.
        EXPECT_TRUE(sameBytes(recorded[0].target, row.target));
        // "host" in lower case finds the "Host" field, since header() compares names without case.
        EXPECT_EQ(recorded[0].header("host"), "tmsearch.example.com");
    }
}

TEST_F(StandInServiceTest, recordsHeadersInOrderAndSkipsTheBody) {
    // "k=%61bc" is exactly the 7 bytes declared. If the body were misread as the start of a
    // request, the GET after it would be garbled or missed.
    RawConnection connection(service->port());
    // The body is not the start of the next request on the same connection.
    ASSERT_TRUE(
        connection.send("POST http://tmsearch.example.com/form HTTP/1.1\r\n"
                        "Host: tmsearch.example.com\r\n"
                        "X-Mixed-Case:   padded value\t\r\n"
                        "Content-Length: 7\r\n"
                        "\r\n"
                        "k=%61bc" +
                        getRequest("http://tmsearch.example.com/after")));
    // One response for the POST and one for the GET, read in order from the same stream.
    ASSERT_TRUE(connection.readResponse());
    ASSERT_TRUE(connection.readResponse());
    const auto recorded = service->requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].method, "POST");
    // Host, X-Mixed-Case and Content-Length, in the order sent.
    ASSERT_EQ(recorded[0].headers.size(), 3u);
    EXPECT_EQ(recorded[0].headers[1].first, "X-Mixed-Case");
    // The spaces before the value and the trailing tab are gone; the name keeps its case as sent.
    EXPECT_EQ(recorded[0].headers[1].second, "padded value");
    EXPECT_EQ(recorded[0].header("x-mixed-case"), "padded value");
    // An absent field is nullopt, not an empty string.
    EXPECT_EQ(recorded[0].header("Missing"), std::nullopt);
    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_EQ(recorded[1].target, "http://tmsearch.example.com/after");
}

// Timing from outside needs the moment each head was complete, not when its connection opened
// or its first bytes came.
TEST_F(StandInServiceTest, stampsEachRequestWhenItsHeadIsComplete) {
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.connected());
    const std::string first = getRequest("http://tmsearch.example.com/first");
    // The first 20 bytes are only part of the request line. The 50ms pause puts any stamp taken at
    // connect or first bytes before halfSent.
    ASSERT_TRUE(connection.send(first.substr(0, 20)));
    std::this_thread::sleep_for(50ms);
    const auto halfSent = Clock::now();
    ASSERT_TRUE(connection.send(first.substr(20)));
    ASSERT_TRUE(connection.readResponse());
    // The second request reuses the connection, so a stamp taken when the connection opened would
    // fall before between and fail the check below.
    std::this_thread::sleep_for(50ms);
    const auto between = Clock::now();
    ASSERT_TRUE(connection.send(getRequest("http://tmsearch.example.com/second")));
    ASSERT_TRUE(connection.readResponse());
    const auto after = Clock::now();

    const auto recorded = service->requests();
    ASSERT_EQ(recorded.size(), 2u);
    // Each stamp must lie after its head's last bytes were sent and no later than its response was
    // read.
    EXPECT_GE(recorded[0].received, halfSent);
    EXPECT_LE(recorded[0].received, between);
    EXPECT_GE(recorded[1].received, between);
    EXPECT_LE(recorded[1].received, after);
}

TEST_F(StandInServiceTest, answersEachReplyMode) {
    service->setReply("/error", Reply::page());
    // The same substring again replaces the reply and keeps the rule's first position.
    service->setReply("/error", Reply::serverError());  // replaces the rule above
    service->setReply("/big", Reply::big());
    service->setReply("/loop", Reply::endlessScript());
    // The reply is held 200ms; exchange waits up to longWait, so the row checks that it still
    // arrives.
    service->setReply("/slow", Reply::slow(200ms));
    service->setReply("/custom", Reply::html("<p>custom</p>", 203));
    const struct {
        const char* name;
        std::string target;
        int status;
        // A check per row on the body, since each mode's body differs.
        std::function<bool(const std::string&)> bodyOk;
    } rows[] = {
        {"default small page", "http://tmsearch.example.com/page", 200,
         [](const std::string& body) { return body.find("<html>") != std::string::npos; }},
        {"server error", "http://tmsearch.example.com/error", 500,
         [](const std::string& body) { return !body.empty(); }},
        {"10 MiB body", "http://tmsearch.example.com/big", 200,
         [](const std::string& body) {
             // Reply::big() defaults to 10*1024*1024 = 10,485,760 bytes, and the check demands
             // that exact size.
             return body.size() == 10u * 1024 * 1024 && body.ends_with("</html>");
         }},
        {"endless script", "http://tmsearch.example.com/loop", 200,
         [](const std::string& body) {
             return body.find("<script>for(;;){}</script>") != std::string::npos;
         }},
        {"slow reply still comes", "http://tmsearch.example.com/slow", 200,
         [](const std::string& body) { return body.find("<html>") != std::string::npos; }},
        {"custom body and status", "http://tmsearch.example.com/custom", 203,
         [](const std::string& body) { return body == "<p>custom</p>"; }},
        {"favicon without a rule", "http://tmsearch.example.com/favicon.ico", 404,
         [](const std::string&) { return true; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto response = exchange(getRequest(row.target));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status);
        EXPECT_TRUE(row.bodyOk(response->body)) << response->body.substr(0, 200);
        // Every reply in every row must carry this header.
        EXPECT_NE(response->head.find("Cache-Control: no-store"), std::string::npos);
    }

    // "/other" contains none of the rule substrings, so it gets the new default reply.
    service->setDefaultReply(Reply::serverError());
    const auto unmatched = exchange(getRequest("http://tmsearch.example.com/other"));
    ASSERT_TRUE(unmatched);
    EXPECT_EQ(unmatched->status, 500);
}

TEST_F(StandInServiceTest, refusesConnectWith403AndCloses) {
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.send(
        "CONNECT tmsearch.example.com:443 HTTP/1.1\r\nHost: tmsearch.example.com:443\r\n\r\n"));
    // CONNECT gets 403 whatever rules are set.
    const auto response = connection.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    EXPECT_TRUE(connection.closesWithoutMoreBytes());
    const auto recorded = service->waitForRequest(
        [](const RecordedRequest& r) { return r.method == "CONNECT"; }, longWait);
    ASSERT_TRUE(recorded);
    // The authority-form target is kept as sent, port included.
    EXPECT_EQ(recorded->target, "tmsearch.example.com:443");
}

TEST_F(StandInServiceTest, keepsConnectionsAliveUnlessAskedToClose) {
    RawConnection connection(service->port());
    // Two requests in one write: the second must not be lost behind the first.
    ASSERT_TRUE(connection.send(getRequest("http://tmsearch.example.com/one") +
                                getRequest("http://tmsearch.example.com/two")));
    // Both responses are split out of one buffer in order; a lost second request would time out
    // here.
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        const auto response = connection.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_NE(response->head.find("Connection: keep-alive"), std::string::npos);
    }
    ASSERT_TRUE(
        connection.send(getRequest("http://tmsearch.example.com/three", "Connection: close\r\n")));
    const auto last = connection.readResponse();
    ASSERT_TRUE(last);
    EXPECT_NE(last->head.find("Connection: close"), std::string::npos);
    // The connection ends right after the final response, with nothing more sent.
    EXPECT_TRUE(connection.closesWithoutMoreBytes());

    const auto recorded = service->requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].target, "http://tmsearch.example.com/one");
    EXPECT_EQ(recorded[1].target, "http://tmsearch.example.com/two");
    EXPECT_EQ(recorded[2].target, "http://tmsearch.example.com/three");
}

TEST_F(StandInServiceTest, servesNewConnectionsWhileManyHang) {
    service->setReply("/hang", Reply::hang());
    // Each connection has a thread of its own, so 40 held ones must not stop a 41st from being
    // served.
    constexpr int hangingCount = 40;
    std::vector<std::unique_ptr<RawConnection>> hanging;
    for (int i = 0; i < hangingCount; ++i) {
        hanging.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(hanging.back()->send(
            getRequest("http://tmsearch.example.com/hang?n=" + std::to_string(i))));
    }
    // Waiting until all 40 are recorded means the fresh request below is served while every one of
    // them is held open, not before they arrive.
    for (int i = 0; i < hangingCount; ++i) {
        const auto target = "http://tmsearch.example.com/hang?n=" + std::to_string(i);
        ASSERT_TRUE(service->waitForRequest(
            [&](const RecordedRequest& r) { return r.target == target; }, longWait));
    }

    const auto fresh = exchange(getRequest("http://tmsearch.example.com/fresh"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);

    // The destructor closes unanswered connections and joins their threads; each hanging client
    // must then see a close with no reply bytes.
    service.reset();
    for (int i = 0; i < hangingCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(hanging[i]->closesWithoutMoreBytes());
    }
}

TEST_F(StandInServiceTest, shutdownCutsSlowAndUnansweredRequestsShort) {
    // Neither the hour-long delay nor the hanging reply may hold up the destructor; the test's
    // own time limit catches a destructor that waits for them.
    service->setReply("/slow", Reply::slow(std::chrono::hours(1)));
    service->setReply("/hang", Reply::hang());
    RawConnection slow(service->port());
    RawConnection hang(service->port());
    ASSERT_TRUE(slow.send(getRequest("http://tmsearch.example.com/slow")));
    ASSERT_TRUE(hang.send(getRequest("http://tmsearch.example.com/hang")));
    // Both requests are recorded before the reset, so both workers are already inside their delay
    // or hang when shutdown begins.
    ASSERT_TRUE(service->waitForRequest("/slow", longWait));
    ASSERT_TRUE(service->waitForRequest("/hang", longWait));

    service.reset();
    EXPECT_TRUE(slow.closesWithoutMoreBytes());
    EXPECT_TRUE(hang.closesWithoutMoreBytes());
}

TEST_F(StandInServiceTest, waitForRequestSeesEarlierRequestsAndGivesUp) {
    ASSERT_TRUE(exchange(getRequest("http://tmsearch.example.com/early")));
    // A zero timeout still finds a request that was recorded before the call.
    EXPECT_TRUE(service->waitForRequest("/early", 0ms));
    // Nothing matches, so the call returns empty once 50ms pass.
    EXPECT_FALSE(service->waitForRequest("/never", 50ms));
    service->clear();
    EXPECT_TRUE(service->requests().empty());
    // clear() removes the old request from what waitForRequest searches.
    EXPECT_FALSE(service->waitForRequest("/early", 0ms));
}

TEST_F(StandInServiceTest, goesAwayAndComesBackOnTheSamePort) {
    const std::uint16_t port = service->port();
    // A kept-alive connection, opened before the service goes away.
    RawConnection open(port);
    ASSERT_TRUE(open.send(getRequest("http://tmsearch.example.com/before")));
    ASSERT_TRUE(open.readResponse());

    service->stopListening();
    // stopListening also closes connections already open, so this one ends with no further bytes.
    EXPECT_TRUE(open.closesWithoutMoreBytes()) << "a kept-alive connection stays usable";
    // A temporary connection attempt; connect must be refused now that nothing listens.
    EXPECT_FALSE(RawConnection(port).connected()) << "something still listens";
    service->stopListening();  // again: nothing changes

    service->resumeListening();
    // The port is the one picked at construction.
    EXPECT_EQ(service->port(), port);
    const auto response = exchange(getRequest("http://tmsearch.example.com/after"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    const auto recorded = service->requests();
    // stopListening does not clear the record: the request from before and the one after are both
    // there.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].target, "http://tmsearch.example.com/after");
}

TEST(StandInServiceFlags, nameTheProxyAndTakeLoopbackThroughIt) {
    // Uses a service of its own, outside the fixture.
    StandInService service;
    EXPECT_EQ(service.chromiumFlags(),
              "--proxy-server=http://127.0.0.1:" + std::to_string(service.port()) +
                  " --proxy-bypass-list=<-loopback>");
}

// ---------------------------------------------------------------------------------------------
// Process

// True once `pid` is gone altogether, neither running nor a zombie. A descendant orphaned by a
// stop comes to the test binary (the support library makes it a subreaper), so reaping it here
// is part of checking that nothing is left.
bool goneWithin(pid_t pid, std::chrono::milliseconds timeout) {
    // It polls every 20ms until the deadline.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ::waitpid(pid, nullptr, WNOHANG);
        // kill with signal 0 only tests for existence. A zombie still exists, which is why waitpid
        // first reaps the PID if it is a child of this process. For any other PID waitpid fails
        // and its result is ignored.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

TEST(ProcessTest, stopTerminatesByPidAndReaps) {
    Process sleeper({"sleep", "100"});
    const pid_t pid = sleeper.pid();
    ASSERT_GT(pid, 0);
    // A nullopt after 50ms shows the sleeper is still running when stop is called.
    EXPECT_EQ(sleeper.waitExit(50ms), std::nullopt);
    // sleep has no SIGTERM handler, so the first signal ends it.
    EXPECT_EQ(sleeper.stop(), ExitStatus::killedBy(SIGTERM));
    // Reaped, not a zombie: the PID is gone.
    EXPECT_EQ(::kill(pid, 0), -1);
    // ESRCH: no process with that PID remains, zombie or not.
    EXPECT_EQ(errno, ESRCH);
    // A second stop reports the same status as the first.
    EXPECT_EQ(sleeper.stop(), ExitStatus::killedBy(SIGTERM));  // again: same answer, no signal
}

TEST(ProcessTest, stopEscalatesToSigkillAndEndsLeftoverDescendants) {
    ProcessOptions options;
    options.stdoutTo = Output::capture();
    // The trap makes the shell ignore SIGTERM, and the background sleep inherits the ignored
    // signal. $! prints the sleep's PID, and wait keeps the shell alive.
    Process stubborn({"sh", "-c", "trap '' TERM; sleep 100 & echo $!; wait"}, options);
    // Waiting for the newline ensures the whole PID has been captured.
    ASSERT_TRUE(stubborn.waitForCaptured(Stream::Stdout, "\n", longWait));
    // stoi reads the digits and stops at the newline.
    const pid_t descendant = std::stoi(stubborn.captured(Stream::Stdout));

    // SIGTERM is ignored, so only SIGKILL can end the shell; stop must report that status.
    EXPECT_EQ(stubborn.stop(200ms), ExitStatus::killedBy(SIGKILL));
    // The sleep also ignores SIGTERM, so it must end by other means, and must be reaped.
    EXPECT_TRUE(goneWithin(descendant, longWait));
}

TEST(ProcessTest, reportsHowTheChildEnded) {
    const struct {
        const char* script;
        ExitStatus expected;
    } rows[] = {
        {"exit 0", ExitStatus::exited(0)},
        {"exit 3", ExitStatus::exited(3)},
        {"kill -USR1 $$", ExitStatus::killedBy(SIGUSR1)},
        {"kill -KILL $$", ExitStatus::killedBy(SIGKILL)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        Process child({"sh", "-c", row.script});
        EXPECT_EQ(child.waitExit(longWait), row.expected);
    }
}

TEST(ProcessTest, childSeesOverriddenAndUnsetVariables) {
    ::setenv("TALVIMER_SUPPORT_REPLACED", "old", 1);
    ::setenv("TALVIMER_SUPPORT_DROPPED", "present", 1);
    ProcessOptions options;
    // A UTF-8 value and one containing a space, which must reach the child unchanged.
    options.setEnvironment = {{"TALVIMER_SUPPORT_REPLACED", "新值"},
                              {"TALVIMER_SUPPORT_ADDED", "a b"}};
    options.unsetEnvironment = {"TALVIMER_SUPPORT_DROPPED"};
    options.stdoutTo = Output::capture();
    Process env({"env"}, options);
    ASSERT_EQ(env.waitExit(longWait), ExitStatus::exited(0));
    // stop() after the child exited; the expected status has already been checked.
    env.stop();
    ::unsetenv("TALVIMER_SUPPORT_REPLACED");
    ::unsetenv("TALVIMER_SUPPORT_DROPPED");

    std::vector<std::string> ours;
    std::istringstream lines(env.captured(Stream::Stdout));
    for (std::string line; std::getline(lines, line);) {
        // Only this test's variables are kept. DROPPED must be missing from the result.
        if (line.starts_with("TALVIMER_SUPPORT_")) ours.push_back(line);
    }
    // Sorted because env lists variables in no order the test can rely on.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"TALVIMER_SUPPORT_ADDED=a b",
                                              "TALVIMER_SUPPORT_REPLACED=新值"}));
    // PATH= in the output shows the child got the rest of the environment.
    EXPECT_FALSE(env.captured(Stream::Stdout).find("PATH=") == std::string::npos)
        << "the rest of the environment is inherited";
}

TEST(ProcessTest, capturesBothStreamsWithoutBlockingTheChild) {
    ProcessOptions options;
    options.stdoutTo = Output::capture();
    options.stderrTo = Output::capture();
    // Three megabytes on stderr: far more than a pipe holds, so a capture that nobody drained
    // would stall the child and waitExit would time out.
    Process chatty({"sh", "-c", "printf out; head -c 3000000 /dev/zero | tr '\\0' x >&2"}, options);
    // Finishing within longWait shows both pipes were drained while the child ran.
    ASSERT_EQ(chatty.waitExit(longWait), ExitStatus::exited(0));
    EXPECT_EQ(chatty.captured(Stream::Stdout), "out");
    // 3,000,000 bytes of 'x', compared whole.
    EXPECT_EQ(chatty.captured(Stream::Stderr), std::string(3'000'000, 'x'));
}

TEST(ProcessTest, waitForCapturedStopsWaitingWhenTheChildEnds) {
    ProcessOptions options;
    options.stdoutTo = Output::capture();
    Process child({"sh", "-c", "echo first; sleep 0.2; echo last"}, options);
    // "last\n" comes about 0.2s after "first"; the wait must last until then.
    EXPECT_TRUE(child.waitForCaptured(Stream::Stdout, "last\n", longWait)) << "written at the end";
    const auto start = Clock::now();
    // The child has exited by now, so text it never wrote must give false early, not after the 30s
    // longWait; the next line bounds this at 10s.
    EXPECT_FALSE(child.waitForCaptured(Stream::Stdout, "never written", longWait));
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(child.captured(Stream::Stdout), "first\nlast\n");
}

// Runs only as the child of childrenEndWhenTheirTestDiesWithoutCleaningUp: starts a sleeper,
// prints its PID and dies without running a destructor, as a crashing test would.
TEST(ProcessHelper, DISABLED_startSleeperThenDie) {
    Process sleeper({"sleep", "100"});
    // The PID goes on a line of its own, so the parent can pick it out of gtest's other output.
    std::printf("%d\n", static_cast<int>(sleeper.pid()));
    // _exit skips stdio flushing, so without this flush the PID would never reach the pipe.
    std::fflush(stdout);
    ::_exit(1);
}

TEST(ProcessTest, childrenEndWhenTheirTestDiesWithoutCleaningUp) {
    // The test skips when setpriv cannot be found in PATH.
    if (!IsExecutableInPath("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // /proc/self/exe names this test binary, which is run again with only the helper test enabled.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    ProcessOptions options;
    options.stdoutTo = Output::capture();
    Process dying({self, "--gtest_also_run_disabled_tests",
                   "--gtest_filter=ProcessHelper.DISABLED_startSleeperThenDie"},
                  options);
    // The helper's _exit(1) shows up as exit status 1.
    ASSERT_EQ(dying.waitExit(longWait), ExitStatus::exited(1));
    dying.stop();

    // The sleeper led a process group of its own, so only the parent-death signal can end it.
    pid_t sleeper = -1;
    std::istringstream lines(dying.captured(Stream::Stdout));
    for (std::string line; std::getline(lines, line);) {
        // Only lines made wholly of digits count, and gtest's own lines are not such lines. If
        // several match, the last one wins.
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            sleeper = std::stoi(line);
    }
    ASSERT_GT(sleeper, 0) << dying.captured(Stream::Stdout);
    const bool ended = goneWithin(sleeper, longWait);
    EXPECT_TRUE(ended);
    // The helper left the sleep running, so it is killed here if the check failed.
    if (!ended) ::kill(sleeper, SIGKILL);  // not to leave it holding ctest's output open
}

TEST(ProcessTest, missingProgramThrows) {
    // Both an absolute path and a name looked up in PATH must throw.
    EXPECT_THROW(Process({"/nonexistent/talvimer-support-missing"}), std::system_error);
    EXPECT_THROW(Process({"talvimer-support-missing-in-path"}), std::system_error);
}

// ---------------------------------------------------------------------------------------------
// Xvfb and the X helpers

// A tiny X client standing in for the program's window.
class TestWindow {
public:
    // Defaults give a 300x200 window at 40,60. The screenshot test expects that size.
    struct Settings {
        int x = 40;
        int y = 60;
        int width = 300;
        int height = 200;
        std::optional<std::string> netWmName;  // UTF-8
        std::optional<std::string> wmName;     // Latin-1, as type STRING
        bool takesDeleteWindow = true;
        bool map = true;
    };

    // It never throws. If the display cannot be opened, m_display stays null and ready() is false.
    TestWindow(const std::string& displayName, const Settings& settings) {
        m_display = XOpenDisplay(displayName.c_str());
        if (!m_display) return;
        const int screen = DefaultScreen(m_display);
        // Pure red, so a screenshot can be checked channel by channel.
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), settings.x,
                                       settings.y, settings.width, settings.height, 0, 0, 0xFF0000);
        // StructureNotifyMask is what delivers the MapNotify awaited below. KeyPress, ButtonPress
        // and FocusChange serve the input test.
        XSelectInput(m_display, m_window,
                     KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
        if (settings.netWmName) {
            // Format 8 with the length in bytes, not characters, since the UTF-8 caption has
            // multi-byte characters.
            XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(settings.netWmName->data()),
                            static_cast<int>(settings.netWmName->size()));
        }
        // XStoreName sets WM_NAME as type STRING, so the bytes are taken as Latin-1.
        if (settings.wmName) XStoreName(m_display, m_window, settings.wmName->c_str());
        if (settings.takesDeleteWindow) {
            Atom deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
            // Listing WM_DELETE_WINDOW in WM_PROTOCOLS is what the close tests look for.
            XSetWMProtocols(m_display, m_window, &deleteWindow, 1);
        }
        if (settings.map) {
            XMapWindow(m_display, m_window);
            // Waiting for MapNotify means the window is mapped before the test searches for it.
            m_ready = waitForEvent([](const XEvent& e) { return e.type == MapNotify; }, longWait)
                          .has_value();
        } else {
            // An unmapped window still needs its requests to reach the server, and XSync waits for
            // that.
            XSync(m_display, False);
            m_ready = true;
        }
    }
    ~TestWindow() {
        if (!m_display) return;
        // m_window stays 0 if the constructor returned before creating the window.
        if (m_window) XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Ready only if the display opened and the map wait, when there was one, succeeded.
    bool ready() const { return m_display && m_ready; }
    Window id() const { return m_window; }
    Display* display() const { return m_display; }

    // The first event that matches, reading events for up to `timeout`.
    std::optional<XEvent> waitForEvent(const std::function<bool(const XEvent&)>& match,
                                       std::chrono::milliseconds timeout) {
        // Queued events are checked first, then the connection is polled in slices of at most
        // 100ms. Events that do not match are consumed and dropped, so a later wait cannot see
        // them.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (match(event)) return event;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The deadline is checked only after draining, so even a zero timeout examines events
            // already queued.
            if (left.count() <= 0) return std::nullopt;
            pollfd pfd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        }
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_ready = false;
};

// The exact caption the search tests look for, multi-byte characters included.
const std::string programCaption = "Ostrevan专版-Talvimer2.0";

class XDisplayTest : public ::testing::Test {
protected:
    // One X server for the whole suite, instead of one started per test.
    static void SetUpTestSuite() { m_sharedDisplay = new VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete m_sharedDisplay;
        m_sharedDisplay = nullptr;
    }

    void SetUp() override {
        // A missing X server skips the test; one that failed to start fails it.
        if (m_sharedDisplay->missing()) GTEST_SKIP() << m_sharedDisplay->error();
        ASSERT_TRUE(m_sharedDisplay->running()) << m_sharedDisplay->error();
        // A fresh XSession per test, against the shared display.
        x = std::make_unique<XSession>(m_sharedDisplay->name());
    }

    std::unique_ptr<TestWindow> makeWindow(const TestWindow::Settings& settings) {
        auto window = std::make_unique<TestWindow>(m_sharedDisplay->name(), settings);
        // EXPECT rather than ASSERT, since a helper returning a value cannot use ASSERT; the
        // window is returned either way.
        EXPECT_TRUE(window->ready());
        return window;
    }

    // inline lets the static be defined in the class itself.
    static inline VirtualDisplay* m_sharedDisplay = nullptr;
    std::unique_ptr<XSession> x;
};

TEST_F(XDisplayTest, virtualDisplaysTakeFreeNumbersAndStopByPid) {
    EXPECT_TRUE(m_sharedDisplay->name().starts_with(":")) << m_sharedDisplay->name();
    VirtualDisplay second;
    ASSERT_TRUE(second.running()) << second.error();
    // The second server must have taken a different display number.
    EXPECT_NE(second.name(), m_sharedDisplay->name());
    // Connected before the server stops, to see how a session behaves once its server is gone.
    XSession client(second.name());

    const pid_t pid = second.pid();
    second.stop();
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_FALSE(second.running());
    // A session whose server has gone fails its calls instead of ending the test binary.
    EXPECT_FALSE(client.findWindow(programCaption, 0ms));
    EXPECT_FALSE(client.connected());
}

TEST_F(XDisplayTest, findsViewableWindowsByExactCaption) {
    TestWindow::Settings modern;
    modern.netWmName = programCaption;
    TestWindow::Settings legacy;
    // The 0xE9 byte is Latin-1; the row below looks for it in its UTF-8 form "Café".
    legacy.wmName = "Caf\xE9";  // Latin-1, as WM_NAME of type STRING
    legacy.x = 400;
    TestWindow::Settings hidden;
    hidden.netWmName = "隐藏窗口";
    // Created but never mapped, so it must not be found.
    hidden.map = false;
    const auto modernWindow = makeWindow(modern);
    const auto legacyWindow = makeWindow(legacy);
    const auto hiddenWindow = makeWindow(hidden);

    const struct {
        const char* name;
        std::string caption;
        std::optional<Window> expected;
    } rows[] = {
        {"Chinese caption in _NET_WM_NAME", programCaption, modernWindow->id()},
        {"Latin-1 WM_NAME read as UTF-8", "Café", legacyWindow->id()},
        {"a prefix is not the caption", "Ostrevan专版", std::nullopt},
        {"a trailing space is not the caption", programCaption + " ", std::nullopt},
        {"case counts", "ostrevan专版-talvimer2.0", std::nullopt},
        {"an unmapped window is not found", "隐藏窗口", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows expecting no window wait only 100ms, since an absence can only be shown by waiting.
        const auto timeout = row.expected ? longWait : std::chrono::milliseconds(100);
        EXPECT_EQ(x->findWindow(row.caption, timeout), row.expected);
    }
}

// Another client's windows appear and vanish all the time while the search walks the tree, as
// the program's menus and helper windows do.
TEST_F(XDisplayTest, findsWindowsWhileOthersComeAndGo) {
    TestWindow::Settings settings;
    settings.netWmName = programCaption;
    const auto window = makeWindow(settings);
    std::atomic<bool> stop = false;
    // The churn thread opens a display connection of its own, so the fixture's Xlib connections
    // are not shared between threads.
    std::thread churn([&, name = m_sharedDisplay->name()] {
        Display* display = XOpenDisplay(name.c_str());
        if (!display) return;
        while (!stop) {
            // 20 top-level windows per pass, each with a mapped child, are created and destroyed
            // at once. The tree keeps changing under findWindow.
            Window windows[20];
            for (Window& w : windows) {
                w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
                XStoreName(display, w, "churn");
                XMapWindow(display, XCreateSimpleWindow(display, w, 0, 0, 5, 5, 0, 0, 0));
                XMapWindow(display, w);
            }
            XFlush(display);
            // Destroying a parent destroys its child with it.
            for (Window w : windows) XDestroyWindow(display, w);
            XFlush(display);
        }
        XCloseDisplay(display);
    });
    // Twenty searches, each racing a different state of the churn.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(x->findWindow(programCaption, longWait), window->id());
    }
    // The thread is joined before the window and fixture go away.
    stop = true;
    churn.join();
}

TEST_F(XDisplayTest, geometryIsInRootCoordinates) {
    TestWindow::Settings settings;
    settings.netWmName = programCaption;
    settings.x = 123;
    settings.y = 45;
    settings.width = 934;
    settings.height = 588;
    const auto window = makeWindow(settings);
    // It expects the position and size given at creation: 123,45 and 934x588.
    EXPECT_EQ(x->geometry(window->id()), (WindowGeometry{123, 45, 934, 588}));
}

TEST_F(XDisplayTest, closeRequestArrivesAsWmDeleteWindow) {
    TestWindow::Settings settings;
    settings.netWmName = programCaption;
    const auto window = makeWindow(settings);
    const auto found = x->findWindow(programCaption, longWait);
    ASSERT_TRUE(found);
    // true means the window lists WM_DELETE_WINDOW, so a message was sent.
    ASSERT_TRUE(x->requestClose(*found));

    Display* display = window->display();
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const auto message =
        window->waitForEvent([](const XEvent& e) { return e.type == ClientMessage; }, longWait);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->xclient.window, window->id());
    EXPECT_EQ(message->xclient.message_type, protocols);
    // Format 32; the first long holds the protocol atom WM_DELETE_WINDOW.
    EXPECT_EQ(message->xclient.format, 32);
    EXPECT_EQ(static_cast<Atom>(message->xclient.data.l[0]), deleteWindow);
}

TEST_F(XDisplayTest, closeRequestIsNotSentToWindowsWithoutTheProtocol) {
    TestWindow::Settings settings;
    settings.netWmName = "无关闭协议";
    settings.takesDeleteWindow = false;
    const auto window = makeWindow(settings);
    // false: the window lists no WM_DELETE_WINDOW protocol, so nothing is sent to it.
    EXPECT_FALSE(x->requestClose(window->id()));
    EXPECT_FALSE(
        window->waitForEvent([](const XEvent& e) { return e.type == ClientMessage; }, 200ms));
}

TEST_F(XDisplayTest, keysAndClicksReachTheFocusedWindow) {
    TestWindow::Settings settings;
    settings.netWmName = programCaption;
    const auto window = makeWindow(settings);
    x->focus(window->id());
    // Focus is confirmed before any key is sent, so the keys reach this window.
    ASSERT_TRUE(window->waitForEvent([](const XEvent& e) { return e.type == FocusIn; }, longWait));

    ASSERT_TRUE(x->pressKey("Escape"));
    // Four keys: a, A as a with Shift, space and 1, as the expected list shows.
    ASSERT_TRUE(x->typeText("aA 1"));
    ASSERT_TRUE(x->pressKey("shift+Tab"));
    ASSERT_TRUE(x->pressKey("ctrl+Return"));
    // An unknown key name and an unknown modifier each fail and send nothing.
    EXPECT_FALSE(x->pressKey("NoSuchKeyName"));
    EXPECT_FALSE(x->pressKey("hyper+Tab"));
    // Button 3 at 15,25, in the window's own coordinates.
    ASSERT_TRUE(x->click(window->id(), 15, 25, 3));

    struct Key {
        KeySym keysym;
        // Only Shift and Control are kept, so other state bits such as lock modifiers do not
        // affect the comparison.
        unsigned int modifiers;  // of Shift and Control
        bool operator==(const Key&) const = default;
    };
    const std::vector<Key> expected = {
        {XK_Escape, 0}, {XK_a, 0},           {XK_a, ShiftMask},        {XK_space, 0},
        {XK_1, 0},      {XK_Tab, ShiftMask}, {XK_Return, ControlMask},
    };
    std::vector<Key> keys;
    const auto button = window->waitForEvent(
        [&](const XEvent& e) {
            if (e.type == KeyPress) {
                XKeyEvent key = e.xkey;
                // Index 0 gives the unshifted keysym, so A appears as XK_a together with
                // ShiftMask.
                const KeySym keysym = XLookupKeysym(&key, 0);
                // The modifier keys' own presses are skipped; only their effect on the state is
                // checked.
                if (keysym != XK_Shift_L && keysym != XK_Control_L)
                    keys.push_back({keysym, key.state & (ShiftMask | ControlMask)});
            }
            // Keys are collected until the ButtonPress arrives. The click was sent last, so every
            // key event is already in.
            return e.type == ButtonPress;
        },
        longWait);
    ASSERT_TRUE(button);
    std::string got;
    for (const Key& key : keys)
        got += std::string(" ") + XKeysymToString(key.keysym) + "/" + std::to_string(key.modifiers);
    // The comparison prints a compact list of keysym/modifier pairs instead of raw structs.
    EXPECT_TRUE(keys == expected) << "got" << got;
    EXPECT_EQ(button->xbutton.button, 3u);
    EXPECT_EQ(button->xbutton.x, 15);
    EXPECT_EQ(button->xbutton.y, 25);
}

// Width and height from a PNG's IHDR chunk, or nullopt if the file is no PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, then 4 of width and 4 of
    // height.
    std::string head(24, '\0');
    // A file shorter than 24 bytes fails the read and also counts as no PNG.
    if (!file.read(head.data(), 24) || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        head.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto bigEndian = [&](int at) {
        int value = 0;
        // Big-endian, one byte at a time: bytes 00 00 05 00 give 1280.
        for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(head[at + i]);
        return value;
    };
    return std::pair{bigEndian(16), bigEndian(20)};
}

TEST_F(XDisplayTest, screenshotsAreDecodablePngs) {
    TestWindow::Settings settings;
    settings.netWmName = programCaption;
    settings.x = 200;
    settings.y = 100;
    const auto window = makeWindow(settings);
    ASSERT_TRUE(x->findWindow(programCaption, longWait));
    // The PID in the name keeps runs of this binary from overwriting each other's files.
    const std::string base = ::testing::TempDir() + "support_test_" + std::to_string(::getpid());
    const std::string screen = base + "_screen.png";
    const std::string part = base + "_window.png";
    ASSERT_TRUE(x->screenshot(screen));
    ASSERT_TRUE(x->screenshot(window->id(), part));
    // The whole screen comes out at 1280x800.
    EXPECT_EQ(pngSize(screen), (std::pair{1280, 800}));
    // The window shot matches the window's default 300x200 size.
    EXPECT_EQ(pngSize(part), (std::pair{300, 200}));

    // An independent decoder reads back the window's red at its place on the screen.
    if (IsExecutableInPath("convert")) {
        const struct {
            std::string file;
            std::string crop;
        } samples[] = {{screen, "1x1+210+110"}, {part, "1x1+10+10"}};
        for (const auto& sample : samples) {
            SCOPED_TRACE(sample.file);
            ProcessOptions options;
            options.stdoutTo = Output::capture();
            // txt:- prints the cropped pixel as text, hex colour included.
            Process convert({"convert", sample.file, "-crop", sample.crop, "txt:-"}, options);
            ASSERT_EQ(convert.waitExit(longWait), ExitStatus::exited(0));
            convert.stop();
            // The hex colour must be #FF0000, the red the window was created with.
            EXPECT_NE(convert.captured(Stream::Stdout).find("#FF0000"), std::string::npos)
                << convert.captured(Stream::Stdout);
        }
    }
    // The PNGs are removed once checked.
    std::filesystem::remove(screen);
    std::filesystem::remove(part);
}

}  // namespace
}  // namespace testsupport
