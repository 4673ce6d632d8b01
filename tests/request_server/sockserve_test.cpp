// sockserve end to end: its port, its start-up failures, and the exchanges of its connection
// processes, spoken over TCP on 127.0.0.1 with the server running in a scratch folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <netinet/in.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_processes.h"
#include "held_back_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using support::BackgroundProcess;
using support::children_left;
using support::Failure;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

constexpr auto PATIENCE = 10s;
const std::string ANSWER = "Answer"; // the reply to every message but "GET"
const std::string HEADER = "HTTP/1.1 200 OK\n\n";
const std::string REQUEST = "GET / HTTP/1.0\r\n\r\n";

RunOptions with_args(std::vector<std::string> args)
{
    RunOptions options;
    options.args = std::move(args);
    return options;
}

// The port of a complete "Socket port %d\n" line in `out`, or 0 while there is none.
int port_in(const std::string &out)
{
    const std::string label = "Socket port ";
    if (out.rfind(label, 0) != 0 || out.find('\n') == std::string::npos) {
        return 0;
    }
    return std::stoi(out.substr(label.size()));
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A running sockserve and the port it printed (0 when none came). Its process group is killed
// when it goes.
struct Server {
    explicit Server(const RunOptions &options) : process("sockserve", options)
    {
        process.wait_for_output([](const std::string &out) { return port_in(out) != 0; }, PATIENCE);
        port = port_in(process.out());
    }
    std::string log_after_port() const
    {
        return process.out().substr(process.out().find('\n') + 1);
    }

    BackgroundProcess process;
    int port = 0;
};

// One TCP connection to 127.0.0.1; every receive gives up after a few seconds.
class Client {
  public:
    explicit Client(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{.tv_sec = 5, .tv_usec = 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return connected_; }
    void send(const std::string &data) { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }

    // Up to `count` bytes, fewer if the server closes or the time runs out.
    std::string receive(size_t count)
    {
        std::string data;
        char buffer[4096];
        while (data.size() < count) {
            ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, count - data.size()), 0);
            if (got <= 0) {
                ended_ = got == 0 || errno == ECONNRESET;
                break;
            }
            data.append(buffer, got);
        }
        return data;
    }
    // Everything until the server ends the connection (an end of stream, or a reset when it left
    // unread bytes behind), or the time runs out.
    std::string receive_to_end() { return receive(1 << 20); }
    bool ended() const { return ended_; }

    // Ends the stream towards the server; answers can still come.
    void finish_sending() { shutdown(fd_, SHUT_WR); }

    // Closes with a reset instead of an orderly end.
    void reset()
    {
        linger abort{.l_onoff = 1, .l_linger = 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
};

// A port that nothing uses at the moment of asking.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A server started with `options` serves one connection that sends each message, awaits its
// answer, and closes; it logs exactly `log` after the port line, and nothing on standard error.
void expect_exchange_log(const RunOptions &options, const std::vector<std::string> &messages,
                         const std::string &log)
{
    Server server(options);
    ASSERT_NE(server.port, 0);
    {
        Client client(server.port);
        // Each answer is awaited, so that each message arrives in a read of its own.
        for (const std::string &message : messages) {
            client.send(message);
            EXPECT_EQ(client.receive(ANSWER.size()), ANSWER);
        }
    }
    EXPECT_TRUE(server.process.wait_for("Connection finished\n", PATIENCE));
    EXPECT_EQ(server.log_after_port(), log);
    EXPECT_EQ(server.process.err(), "");
}

TEST(Sockserve, PrintsTheBoundPortForEachFormOfTheCommandLine)
{
    Server busy({});
    ASSERT_NE(busy.port, 0);
    const int port = free_port();
    // 0 stands for a port that the system chooses.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int port;
    };
    const Case cases[] = {
        {"no argument", {}, 0},
        {"one port", {std::to_string(port)}, port},
        {"a number followed by other characters", {std::to_string(port) + "th"}, port},
        {"a leading zero, still base 10", {"0" + std::to_string(port)}, port},
        {"two arguments, the first a port in use", {std::to_string(busy.port), "x"}, 0},
        {"not a number", {"http"}, 0},
        {"65536, which is 0 in 16 bits", {"65536"}, 0},
        {"above 65535", {std::to_string(port + 65536)}, port},
        {"negative", {std::to_string(port - 65536)}, port},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Server server(with_args(c.args));
        ASSERT_NE(server.port, 0) << server.process.err();
        EXPECT_EQ(server.process.out(), "Socket port " + std::to_string(server.port) + "\n");
        if (c.port != 0) {
            EXPECT_EQ(server.port, c.port);
        } else {
            EXPECT_NE(server.port, busy.port);
        }
        {
            Client client(server.port);
            client.send("ping");
            EXPECT_EQ(client.receive(ANSWER.size()), ANSWER);
        }
        // Each connection process ends with its peer's close.
        EXPECT_EQ(children_left(server.process.pid(), PATIENCE), "");
    }
}

TEST(Sockserve, FailsToStartOnAPortInUse)
{
    Server busy({});
    ASSERT_NE(busy.port, 0);
    support::expect_end(run_program("sockserve", with_args({std::to_string(busy.port)})), "", 1,
                        "binding stream socket: Address already in use\n");
}

// A failed start-up call ends the listener before the port line, which announces a listener ready.
TEST(Sockserve, ReportsEachFailedStartUpCall)
{
    struct Case {
        const char *call;
        long at;
        const char *error;
        const char *err;
        int status;
    };
    const Case cases[] = {
        // The first signal to be ignored is SIGXFSZ, which cannot fail.
        {"signal", 2, "EINVAL", "sigaction: Invalid argument\n", 1}, // SIGCHLD
        {"signal", 3, "EINVAL", "sigaction: Invalid argument\n", 1}, // SIGPIPE
        {"socket", 1, "EMFILE", "opening stream socket: Too many open files\n", 1},
        {"setsockopt", 1, "ENOMEM", "", 2},
        {"getsockname", 1, "ENOTSOCK", "getting socket name: Socket operation on non-socket\n", 1},
        {"listen", 1, "EADDRINUSE", "listen: Address already in use\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.at));
        RunOptions options;
        options.fail(Failure{.call = c.call, .error = c.error, .at = c.at});
        support::expect_end(run_program("sockserve", options), "", c.status, c.err);
    }
}

// A failure after start-up costs at most the one connection; the next one is served.
TEST(Sockserve, KeepsServingAfterAFailedAcceptOrFork)
{
    struct Case {
        const char *call;
        const char *error;
        long times;
        std::string first_reply;
        bool first_closed;
        const char *err; // once for each failure
    };
    const Case cases[] = {
        // Retried at once: a pause after each would keep the first peer waiting for 20 seconds.
        {"accept", "ECONNABORTED", 200, ANSWER, false,
         "accept: Software caused connection abort\n"},
        {"accept", "EMFILE", 3, ANSWER, false, "accept: Too many open files\n"},
        {"fork", "EAGAIN", 1, "", true, "fork: Resource temporarily unavailable\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        RunOptions options;
        options.fail(Failure{.call = c.call, .error = c.error, .times = c.times});
        Server server(options);
        ASSERT_NE(server.port, 0);
        {
            Client first(server.port);
            first.send("first");
            EXPECT_EQ(first.receive(ANSWER.size()), c.first_reply);
            EXPECT_EQ(first.ended(), c.first_closed);
        }
        Client second(server.port);
        second.send("second");
        EXPECT_EQ(second.receive(ANSWER.size()), ANSWER);
        EXPECT_TRUE(server.process.wait_for("[second]\n", PATIENCE));
        std::string err;
        for (long i = 0; i < c.times; ++i) {
            err += c.err;
        }
        EXPECT_EQ(server.process.err(), err);
    }
}

// An accept that fails for lack of descriptors or memory would fail again at once; the listener
// reports each failure and pauses before the next try instead of filling standard error.
TEST(Sockserve, PausesAfterAnAcceptThatLacksAResource)
{
    // Each report is followed by a pause of a tenth of a second, so however slowly this machine
    // runs, a listener can have made at most one report per tenth since it started, and one more;
    // one that retries at once makes thousands.
    constexpr auto PAUSE = 100ms;
    struct Case {
        const char *error;
        const char *line;
    };
    const Case cases[] = {
        {"EMFILE", "accept: Too many open files\n"},
        {"ENFILE", "accept: Too many open files in system\n"},
        {"ENOBUFS", "accept: No buffer space available\n"},
        {"ENOMEM", "accept: Cannot allocate memory\n"},
    };
    // All at once, so that the half second below serves every row.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Server>> servers;
    for (const Case &c : cases) {
        RunOptions options;
        options.fail(Failure{.call = "accept", .error = c.error, .times = 0});
        servers.push_back(std::make_unique<Server>(options));
    }
    std::this_thread::sleep_for(500ms);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].error);
        ASSERT_NE(servers[i]->port, 0);
        std::string err = servers[i]->process.stop().err;
        const auto most_reports =
            static_cast<size_t>((std::chrono::steady_clock::now() - started) / PAUSE) + 1;
        size_t reports = occurrences(err, cases[i].line);
        EXPECT_GE(reports, 1u);
        EXPECT_LE(reports, most_reports);
        EXPECT_EQ(err.size(), reports * strlen(cases[i].line)) << "other text on standard error";
    }
}

// Every message but "GET" is answered on the connection, which stays open until the peer closes.
TEST(Sockserve, AnswersOtherMessagesUntilThePeerCloses)
{
    struct Case {
        const char *name;
        std::vector<std::string> messages;
        std::string log;
    };
    const Case cases[] = {
        {"a peer that closes at once", {}, "-[0]\nConnection finished\n"},
        {"several messages",
         {"hello", "two\nlines\r\n"},
         "-[5]\n[hello]\nSent [6]\n-[11]\n[two\nlines\r\n]\nSent [6]\n-[0]\nConnection finished\n"},
        {"lower-case get",
         {"get / HTTP/1.0\r\n\r\n"},
         "-[18]\n[get / HTTP/1.0\r\n\r\n]\nSent [6]\n-[0]\nConnection finished\n"},
        {"GET in two reads",
         {"GE", "T"},
         "-[2]\n[GE]\nSent [6]\n-[1]\n[T]\nSent [6]\n-[0]\nConnection finished\n"},
        {"a zero first byte", {"\0GET"s}, "-[4]\n[]\nSent [6]\n-[0]\nConnection finished\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.files = {{"index.html", "never sent"}};
        expect_exchange_log(options, c.messages, c.log);
    }
}

// A "GET" message gets the header and the start of index.html, and then the connection ends.
TEST(Sockserve, AnswersGetWithTheHeaderAndThePageThenCloses)
{
    std::string page;
    for (char digit = '0'; digit <= '9'; ++digit) {
        page += "line "s + digit + " ab\n";
    }
    ASSERT_EQ(page.size(), 100u);
    std::string long_page;
    while (long_page.size() < 2000) {
        long_page += page;
    }
    const std::string long_request = "GET " + std::string(2000, 'x');

    // What index.html is when it is not a file of that text; none of these is read.
    enum class Other { NONE, FIFO, DIRECTORY, DEVICE_LINK };
    struct Case {
        const char *name;
        std::string request;
        std::optional<std::string> index;
        std::string body;
        Other other = Other::NONE;
    };
    const Case cases[] = {
        {"a 100-byte page", REQUEST, page, page},
        {"no page", REQUEST, std::nullopt, ""},
        {"an empty page", REQUEST, "", ""},
        {"a page longer than the reply", REQUEST, long_page, long_page.substr(0, 1006)},
        {"a zero byte as the page's eleventh", REQUEST, "0123456789\0after"s, "0123456789"},
        {"a request longer than one read", long_request, page, page},
        // A FIFO without a writer would hold the open for ever; the client's time limit ends it.
        {"a FIFO", REQUEST, std::nullopt, "", Other::FIFO},
        {"a directory", REQUEST, std::nullopt, "", Other::DIRECTORY},
        {"a link to a device that never ends", REQUEST, std::nullopt, "", Other::DEVICE_LINK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::filesystem::path index = dir / "index.html";
        if (c.index) {
            support::write_file(index, *c.index);
        }
        switch (c.other) {
        case Other::NONE:
            break;
        case Other::FIFO:
            ASSERT_EQ(mkfifo(index.c_str(), 0600), 0);
            break;
        case Other::DIRECTORY:
            std::filesystem::create_directory(index);
            break;
        case Other::DEVICE_LINK:
            std::filesystem::create_symlink("/dev/urandom", index);
            break;
        }
        RunOptions options;
        options.work_dir = dir.path();
        Server server(options);
        ASSERT_NE(server.port, 0);
        Client client(server.port);
        client.send(c.request);
        EXPECT_EQ(client.receive_to_end(), HEADER + c.body);
        EXPECT_TRUE(client.ended());

        std::string sent = "Sent [" + std::to_string(HEADER.size() + c.body.size()) + "]\n";
        EXPECT_TRUE(server.process.wait_for(sent, PATIENCE));
        std::string read = c.request.substr(0, 1023);
        EXPECT_EQ(server.log_after_port(),
                  "-[" + std::to_string(read.size()) + "]\n[" + read + "]\n" + sent);
        EXPECT_EQ(server.process.err(), "");
    }
}

TEST(Sockserve, ServesTwoConnectionsAtOnce)
{
    Server server({});
    ASSERT_NE(server.port, 0);
    Client first(server.port);
    Client second(server.port);
    first.send("one");
    second.send("two");
    EXPECT_EQ(second.receive(ANSWER.size()), ANSWER);
    EXPECT_EQ(first.receive(ANSWER.size()), ANSWER);
    second.send("GET");
    EXPECT_EQ(second.receive_to_end(), HEADER);
    first.send("again");
    EXPECT_EQ(first.receive(ANSWER.size()), ANSWER);
    EXPECT_TRUE(server.process.wait_for("[again]\nSent [6]\n", PATIENCE));
    for (const char *line : {"[one]\n", "[two]\n", "[GET]\n", "Sent [17]\n"}) {
        EXPECT_EQ(occurrences(server.process.out(), line), 1u) << line;
    }
}

// A connection process keeps no copy of the listening socket: once the listener has gone, the port
// refuses new connections and can be bound again, while the connection still in service goes on.
TEST(Sockserve, LeavesThePortFreeWhenTheListenerGoesBeforeItsConnections)
{
    const int port = free_port();
    Server first(with_args({std::to_string(port)}));
    ASSERT_EQ(first.port, port);
    Client client(port);
    client.send("before");
    ASSERT_EQ(client.receive(ANSWER.size()), ANSWER);

    ASSERT_EQ(kill(first.process.pid(), SIGKILL), 0);
    // Reaped here, so that the listener's descriptors are closed before the port is tried.
    ASSERT_EQ(waitpid(first.process.pid(), nullptr, 0), first.process.pid());
    EXPECT_FALSE(Client(port).connected());

    Server second(with_args({std::to_string(port)}));
    EXPECT_EQ(second.port, port) << second.process.err();
    client.send("after");
    EXPECT_EQ(client.receive(ANSWER.size()), ANSWER);
    EXPECT_TRUE(first.process.wait_for("[after]\nSent [6]\n", PATIENCE));
}

// With nobody left to read the log, as after "sockserve | head -1", every peer still gets its
// reply; the lines that cannot be written are lost.
TEST(Sockserve, ServesOnAfterTheReaderOfItsOutputHasGone)
{
    ScratchDir dir;
    const std::filesystem::path log = dir / "log";
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    RunOptions options;
    options.work_dir = dir.path();
    options.files = {{"index.html", "page"}};
    options.stdout_path = log;
    BackgroundProcess server("sockserve", options);
    // The listener's open of the pipe waits for this reader, and this open for the listener.
    int reader = open(log.c_str(), O_RDONLY);
    ASSERT_NE(reader, -1);
    std::string line;
    char byte = 0;
    while (line.find('\n') == std::string::npos && read(reader, &byte, 1) == 1) {
        line += byte;
    }
    close(reader);
    const int port = port_in(line);
    ASSERT_NE(port, 0) << line;

    Client other(port);
    other.send("hello");
    EXPECT_EQ(other.receive(ANSWER.size()), ANSWER);
    other.send("again");
    EXPECT_EQ(other.receive(ANSWER.size()), ANSWER);
    Client get(port);
    get.send(REQUEST);
    EXPECT_EQ(get.receive_to_end(), HEADER + "page");
    EXPECT_TRUE(get.ended());
    server.drain(100ms);
    EXPECT_EQ(server.err(), "");
}

// Whatever the listener was started with in place of its standard descriptors, its log never
// goes to a peer, and every peer gets exactly its replies: closed descriptors are not taken by the
// socket or the connections, and a log file at its size limit loses the lines past the limit.
TEST(Sockserve, AnswersOnlyItsRepliesWhateverItsStandardDescriptorsAre)
{
    struct Case {
        const char *name;
        bool close_stdin_and_stdout;
        bool close_stderr;
        bool log_at_limit; // the log a file that has room for the port line alone
    };
    const Case cases[] = {
        {"standard input and output closed", true, false, false},
        {"all three closed", true, true, false},
        {"the log at the file-size limit", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int port = free_port();
        const std::string port_line = "Socket port " + std::to_string(port) + "\n";
        RunOptions options = with_args({std::to_string(port)});
        options.files = {{"index.html", "page"}};
        options.close_stdin = c.close_stdin_and_stdout;
        options.close_stdout = c.close_stdin_and_stdout;
        options.close_stderr = c.close_stderr;
        if (c.log_at_limit) {
            options.stdout_path = "log";
            options.file_size_limit = static_cast<long>(port_line.size());
        }
        BackgroundProcess server("sockserve", options);
        // No port line to wait for: the port is tried until the listener takes the connection.
        auto client = std::make_unique<Client>(port);
        for (auto deadline = std::chrono::steady_clock::now() + PATIENCE;
             !client->connected() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(10ms);
            client = std::make_unique<Client>(port);
        }
        ASSERT_TRUE(client->connected());
        client->send("hello");
        EXPECT_EQ(client->receive(ANSWER.size()), ANSWER);
        client->send(REQUEST);
        EXPECT_EQ(client->receive_to_end(), HEADER + "page");
        if (c.log_at_limit) {
            EXPECT_EQ(support::read_file(server.work_dir() / "log"), port_line);
        }
    }
}

// A log line that fails to be written is lost alone: the exchange and the other lines go on.
TEST(Sockserve, LosesOnlyTheLogLinesThatCannotBeWritten)
{
    struct Case {
        const char *name;
        long at;
        long times;
        std::string log;
    };
    const Case cases[] = {
        {"every line", 1, 0, "Connection finished\n"},
        {"the request's line", 2, 1, "-[5]\nSent [6]\n-[0]\nConnection finished\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.fail(Failure{.call = "dprintf", .at = c.at, .times = c.times});
        expect_exchange_log(options, {"hello"}, c.log);
    }
}

// Finished connection processes are discarded at once, and the port line is never repeated by
// them.
TEST(Sockserve, LeavesNoZombiesAfterManyConnections)
{
    constexpr int ROUNDS = 60;
    constexpr int BATCH = 5; // no more than the listener's backlog waits at once
    Server server({});
    ASSERT_NE(server.port, 0);
    for (int round = 1; round <= ROUNDS; ++round) {
        for (int i = 0; i < BATCH; ++i) {
            ASSERT_TRUE(Client(server.port).connected());
        }
        size_t finished = round * BATCH;
        ASSERT_TRUE(server.process.wait_for_output(
            [finished](const std::string &out) {
                return occurrences(out, "Connection finished\n") == finished;
            },
            PATIENCE));
    }
    std::string states = support::child_states(server.process.pid());
    EXPECT_EQ(std::count(states.begin(), states.end(), 'Z'), 0);

    Client client(server.port);
    client.send("still there");
    EXPECT_EQ(client.receive(ANSWER.size()), ANSWER);
    EXPECT_EQ(occurrences(server.process.out(), "Socket port"), 1u);
}

// A send on a reset connection fails and is logged; it does not kill the connection process.
TEST(Sockserve, LogsAFailedSendAfterThePeerResets)
{
    Server server({});
    ASSERT_NE(server.port, 0);
    Client client(server.port);
    client.send("hello");
    ASSERT_EQ(client.receive(ANSWER.size()), ANSWER);
    client.reset();
    EXPECT_TRUE(server.process.wait_for("Sent [-1]\n", PATIENCE));
    EXPECT_EQ(server.log_after_port(), "-[5]\n[hello]\nSent [6]\n-[-1]\n[]\nSent [-1]\n");
    EXPECT_EQ(server.process.err(), "reading stream message: Connection reset by peer\n");
    EXPECT_EQ(children_left(server.process.pid(), PATIENCE), "");
}

// The connection is closed before the process ends: a peer that has its answer and has ended its
// side sees the end while the log cannot yet take the connection's last line, which the exit waits
// to flush.
TEST(Sockserve, ClosesTheConnectionBeforeTheLogIsFlushed)
{
    const int port = free_port();
    ScratchDir dir;
    const std::string before =
        "Socket port " + std::to_string(port) + "\n-[5]\n[hello]\nSent [6]\n-[0]\n";
    support::HeldBackOutput log(dir, before.size());
    ASSERT_TRUE(log.ready()) << "the FIFO could not be set up";
    RunOptions options = with_args({std::to_string(port)});
    options.stdout_path = log.path();
    BackgroundProcess server("sockserve", options);
    // The port line is held back with the rest, so the listener is known ready once it accepts.
    std::unique_ptr<Client> client;
    for (auto deadline = std::chrono::steady_clock::now() + PATIENCE;
         (client == nullptr || !client->connected()) &&
         std::chrono::steady_clock::now() < deadline;) {
        if (client != nullptr) {
            std::this_thread::sleep_for(10ms);
        }
        client = std::make_unique<Client>(port);
    }
    ASSERT_TRUE(client->connected());
    client->send("hello");
    EXPECT_EQ(client->receive(ANSWER.size()), ANSWER);
    client->finish_sending();
    EXPECT_EQ(client->receive_to_end(), "");
    EXPECT_TRUE(client->ended()) << "the connection was not closed while the log was held back";
    EXPECT_EQ(log.drain("Connection finished\n"), before + "Connection finished\n");
    server.stop();
    EXPECT_EQ(server.err(), "");
}

} // namespace
