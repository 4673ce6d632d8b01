// sockserve under load: 10,000 connections from 64 clients at once on 127.0.0.1, mixing "GET"
// requests, other messages, peers that close at once and peers that reset. A check of correctness
// under load, not of speed: every exchange gets its exact reply and leaves its exact lines in the
// server's log, so no connection process died by a signal; afterwards the listener still answers,
// has no child left (no zombie either) and holds the descriptors that it held before.
#include <sys/socket.h>
#include <sys/types.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_processes.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::BackgroundProcess;
using support::RunOptions;
using support::ScratchDir;

constexpr int CONNECTIONS = 10'000;
constexpr int CONCURRENT = 64;
constexpr int OTHER_MESSAGES = 2; // answered on one connection before the peer closes it
// Connections that may wait in the listener's queue at once: beyond its backlog of 5 the kernel
// drops handshakes, and only its retransmissions, backing off to tens of seconds, complete them.
constexpr int BACKLOG = 5;
constexpr auto CONNECTION_LIMIT = 30s;
constexpr auto LOAD_LIMIT = 90s;

const std::string GET_REQUEST = "GET / HTTP/1.0\r\n\r\n";
const std::string MESSAGE = "hello";
const std::string ANSWER = "Answer";
const std::string HEADER = "HTTP/1.1 200 OK\n\n";
const std::string PAGE = "<html><body>" + std::string(70, 'p') + "</body></html>\n";

enum class Kind { get, other, close_at_once, reset };
constexpr Kind KINDS[] = {Kind::get, Kind::other, Kind::close_at_once, Kind::reset};

struct Connection {
    int fd = -1;
    Kind kind = Kind::get;
    bool connected = false;
    int number = 0; // counted in the order of opening
    int answered = 0;
    bool holding = false; // answered, and keeping its connection process busy until all are open
    bool closing = false; // our side is shut; only the end of the stream may come
    std::string received;
    Clock::time_point started;
};

struct Tally {
    int completed = 0;
    std::map<Kind, int> kinds;
    std::vector<std::string> failures;
};

int open_connection(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == -1 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &text)
{
    // A first small send on an idle socket goes out whole.
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Moves one connection on after poll reported it; returns "" while it goes on, "done" when it
// completed as it should, or what went wrong.
std::string advance(Connection &c, short revents)
{
    if (!c.connected) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return std::string("connect: ") + strerror(error);
        }
        if ((revents & POLLOUT) == 0) {
            return "";
        }
        c.connected = true;
        if (c.kind == Kind::close_at_once) {
            return "done";
        }
        return send_all(c.fd, c.kind == Kind::get ? GET_REQUEST : MESSAGE) ? "" : "first send";
    }
    char buffer[4096];
    ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got == -1) {
        return errno == EAGAIN || errno == EINTR ? "" : std::string("recv: ") + strerror(errno);
    }
    c.received.append(buffer, static_cast<size_t>(got));
    if (c.kind == Kind::get) {
        if (got > 0) {
            return "";
        }
        return c.received == HEADER + PAGE ? "done" : "GET reply [" + c.received + "]";
    }
    if (c.closing) {
        return got == 0 && c.received.empty() ? "done"
                                              : "after the last answer [" + c.received + "]";
    }
    if (got == 0) {
        return "closed before the answer [" + c.received + "]";
    }
    if (c.received.size() < ANSWER.size()) {
        return "";
    }
    if (c.received != ANSWER) {
        return "answer [" + c.received + "]";
    }
    c.received.clear();
    ++c.answered;
    c.holding = true;
    return "";
}

// The step after an answer, once the connection has been held.
std::string resume(Connection &c)
{
    c.holding = false;
    if (c.kind == Kind::reset) {
        // A zero linger time makes close send a reset instead of the end of the stream.
        linger abort{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return "done";
    }
    if (c.answered < OTHER_MESSAGES) {
        return send_all(c.fd, MESSAGE) ? "" : "next send";
    }
    c.closing = true;
    return shutdown(c.fd, SHUT_WR) == 0 ? "" : "shutdown";
}

// Runs `count` exchanges against the port with `concurrent` clients, the kinds taken in turn from
// `kinds`. A new connection waits while BACKLOG others may still be in the listener's queue (first
// in, first out, so an answer on one shows that every one opened before it was accepted); an
// answered connection holds on until every client has one open, so that `concurrent` connection
// processes are alive at once.
Tally run_clients(int port, int count, int concurrent, std::vector<Kind> kinds)
{
    Tally tally;
    auto fail = [&tally](const std::string &what) {
        if (tally.failures.size() < 10) {
            tally.failures.push_back(what);
        } else {
            tally.failures.back() = "and more";
        }
    };
    std::vector<Connection> slots(static_cast<size_t>(concurrent));
    int started = 0;
    int last_accepted = -1;
    auto settle = [&](Connection &c, const std::string &outcome) {
        if (c.answered > 0 || !c.received.empty()) {
            last_accepted = std::max(last_accepted, c.number);
        }
        if (outcome.empty() && Clock::now() - c.started <= CONNECTION_LIMIT) {
            return;
        }
        if (outcome == "done") {
            ++tally.completed;
            ++tally.kinds[c.kind];
        } else {
            fail(outcome.empty() ? "no end within the time limit" : outcome);
        }
        close(c.fd);
        c.fd = -1;
    };
    const auto deadline = Clock::now() + LOAD_LIMIT;
    while (Clock::now() < deadline) {
        for (Connection &c : slots) {
            if (c.fd == -1 && started < count && started - 1 - last_accepted < BACKLOG) {
                c = Connection{};
                c.kind = kinds[static_cast<size_t>(started) % kinds.size()];
                c.number = started++;
                c.started = Clock::now();
                c.fd = open_connection(port);
                if (c.fd == -1) {
                    fail(std::string("socket or connect: ") + strerror(errno));
                }
            }
        }
        bool all_open = std::none_of(slots.begin(), slots.end(),
                                     [](const Connection &c) { return c.fd == -1; });
        for (Connection &c : slots) {
            if (c.fd != -1 && c.holding && (all_open || started == count)) {
                settle(c, resume(c));
            }
        }
        std::vector<pollfd> fds;
        for (const Connection &c : slots) {
            short events = c.holding ? 0 : c.connected ? POLLIN : POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        bool idle = std::all_of(fds.begin(), fds.end(), [](const pollfd &p) { return p.fd == -1; });
        if (idle && started == count) {
            break;
        }
        if (poll(fds.data(), fds.size(), 100) == -1 && errno != EINTR) {
            fail(std::string("poll: ") + strerror(errno));
            break;
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].fd != -1 && !slots[i].holding) {
                settle(slots[i], fds[i].revents != 0 ? advance(slots[i], fds[i].revents) : "");
            }
        }
    }
    for (const Connection &c : slots) {
        if (c.fd != -1) {
            fail("still open when the load's time ran out");
            close(c.fd);
        }
    }
    return tally;
}

// How often each line occurs in the file.
std::map<std::string, int> line_counts(const fs::path &path)
{
    std::map<std::string, int> counts;
    for (const std::string &line : support::split_lines(support::read_file(path))) {
        ++counts[line];
    }
    return counts;
}

long descriptor_count(pid_t pid)
{
    auto entries = fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd");
    return std::distance(fs::begin(entries), fs::end(entries));
}

TEST(Soak, SockserveServesTenThousandMixedConnectionsExactly)
{
    ScratchDir dir;
    // Output to files rather than pipes, so that the log of the whole load never waits for a
    // reader; appending keeps every log line whole.
    RunOptions options;
    options.args = {"-c", "exec \"$0\" >>server.out 2>>server.err",
                    support::program_path("sockserve")};
    options.work_dir = dir.path();
    options.files = {{"index.html", PAGE}};
    BackgroundProcess server("/bin/sh", options);

    int port = 0;
    for (auto until = Clock::now() + 10s; port == 0 && Clock::now() < until;) {
        std::string out = fs::exists(dir / "server.out") ? dir.read("server.out") : "";
        if (sscanf(out.c_str(), "Socket port %d\n", &port) != 1) {
            port = 0;
            usleep(10'000);
        }
    }
    ASSERT_NE(port, 0) << "no port line";
    const long descriptors_before = descriptor_count(server.pid());

    Tally load = run_clients(port, CONNECTIONS, CONCURRENT, {std::begin(KINDS), std::end(KINDS)});
    EXPECT_EQ(load.completed, CONNECTIONS);
    for (const std::string &failure : load.failures) {
        ADD_FAILURE() << failure;
    }

    // Every connection process ends by itself; the listener ignores SIGCHLD, so the kernel discards
    // each one as it ends.
    EXPECT_EQ(support::children_left(server.pid(), 10s), "")
        << "states of the listener's children left (Z: a zombie)";
    EXPECT_EQ(descriptor_count(server.pid()), descriptors_before);

    Tally after = run_clients(port, 1, 1, {Kind::get});
    EXPECT_EQ(after.completed, 1) << "the listener no longer answers";
    // The last connection's lines are all in the log once its process has gone; the count below
    // tells if they are not.
    (void)support::children_left(server.pid(), 10s);

    // The log holds exactly the lines of these exchanges: a connection process that a signal
    // killed would leave out its last ones.
    const int gets = load.kinds[Kind::get] + after.kinds[Kind::get];
    const int others = load.kinds[Kind::other];
    const int closed = load.kinds[Kind::close_at_once];
    const int resets = load.kinds[Kind::reset];
    std::map<std::string, int> expected_log = {
        {"Socket port " + std::to_string(port), 1},
        {"-[" + std::to_string(GET_REQUEST.size()) + "]", gets},
        {"[GET / HTTP/1.0\r", gets},
        {"\r", gets},
        {"]", gets},
        {"Sent [" + std::to_string(HEADER.size() + PAGE.size()) + "]", gets},
        {"-[" + std::to_string(MESSAGE.size()) + "]", others * OTHER_MESSAGES + resets},
        {"[" + MESSAGE + "]", others * OTHER_MESSAGES + resets},
        {"Sent [" + std::to_string(ANSWER.size()) + "]", others * OTHER_MESSAGES + resets},
        {"-[0]", others + closed},
        {"Connection finished", others + closed},
        {"-[-1]", resets},
        {"[]", resets},
        {"Sent [-1]", resets},
    };
    std::erase_if(expected_log, [](const auto &line) { return line.second == 0; });
    EXPECT_EQ(line_counts(dir / "server.out"), expected_log);
    std::map<std::string, int> expected_errors;
    if (resets > 0) {
        expected_errors["reading stream message: Connection reset by peer"] = resets;
    }
    EXPECT_EQ(line_counts(dir / "server.err"), expected_errors);

    auto result = server.stop(SIGTERM);
    EXPECT_EQ(result.signal, SIGTERM);
}

} // namespace
