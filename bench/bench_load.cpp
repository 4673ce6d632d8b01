// bench_load: a load client for servers that answer one request per connection and then close it.
// It keeps CONNECTIONS exchanges going at once against each server on 127.0.0.1 in turn, for
// SECONDS per round, over ROUNDS interleaved rounds, and prints a table of exchanges per second
// (median and range of the rounds), errors, latencies, the server's peak resident size and the
// zombie children it left; then the ratios of exchanges per second asked for with -p, each taken
// round by round, and the host's steal time over the rounds.
// Usage: bench_load [-c CONNECTIONS] [-t SECONDS] [-r ROUNDS] [-p A|B[|<=X|>=X]]...
//        -- LABEL PORT PID [-- LABEL PORT PID]...
#include <sys/epoll.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report.h"

namespace {

constexpr char REQUEST[] = "GET / HTTP/1.0\r\n\r\n";
constexpr double SLOW_SECONDS = 1.0;
// Exchanges still open when a round ends get this long to finish before they count as errors.
constexpr double DRAIN_SECONDS = 5.0;

struct Server {
    std::string label;
    int port = 0;
    int pid = 0;
    std::vector<double> rates;
    std::vector<double> latencies;
    long errors = 0;
};

// One exchange in flight: connecting, then reading the reply to its end.
struct Slot {
    int fd = -1;
    double start = 0;
    bool sent = false;
    size_t received = 0;
    char head[8] = {};
};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool start_exchange(int epoll, const sockaddr_in &address, Slot &slot, uint32_t index)
{
    slot = Slot{};
    slot.start = now();
    slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (slot.fd == -1) {
        perror("bench_load: socket");
        exit(1);
    }
    if (connect(slot.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == -1 &&
        errno != EINPROGRESS) {
        close(slot.fd);
        slot.fd = -1;
        return false;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u32 = index;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, slot.fd, &event) == -1) {
        perror("bench_load: epoll_ctl");
        exit(1);
    }
    return true;
}

// Moves one exchange on after an event. Returns 1 when it ended well, -1 when it failed, 0 while
// it goes on.
int advance(int epoll, Slot &slot, uint32_t index)
{
    if (!slot.sent) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return -1;
        }
        if (send(slot.fd, REQUEST, strlen(REQUEST), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(strlen(REQUEST))) {
            return -1;
        }
        slot.sent = true;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = index;
        epoll_ctl(epoll, EPOLL_CTL_MOD, slot.fd, &event);
        return 0;
    }
    char buffer[16384];
    for (;;) {
        ssize_t count = read(slot.fd, buffer, sizeof buffer);
        if (count > 0) {
            size_t keep = std::min(sizeof slot.head - slot.received, static_cast<size_t>(count));
            if (slot.received < sizeof slot.head) {
                memcpy(slot.head + slot.received, buffer, keep);
            }
            slot.received += static_cast<size_t>(count);
        } else if (count == 0) {
            // A reply counts when it starts like a status line, as every server here answers.
            return slot.received >= 5 && memcmp(slot.head, "HTTP/", 5) == 0 ? 1 : -1;
        } else if (errno == EAGAIN) {
            return 0;
        } else {
            return -1;
        }
    }
}

// One round against one server: keeps `connections` exchanges going for `seconds`, then lets the
// open ones finish.
void run_round(Server &server, int connections, double seconds)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll == -1) {
        perror("bench_load: epoll_create1");
        exit(1);
    }
    std::vector<Slot> slots(static_cast<size_t>(connections));
    int open = 0;
    double begin = now();
    double end = begin + seconds;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (start_exchange(epoll, address, slots[i], static_cast<uint32_t>(i))) {
            ++open;
        } else {
            ++server.errors;
        }
    }
    long done = 0;
    epoll_event events[64];
    while (open > 0) {
        double current = now();
        if (current > end + DRAIN_SECONDS) {
            server.errors += open;
            for (Slot &slot : slots) {
                if (slot.fd != -1) {
                    close(slot.fd);
                }
            }
            break;
        }
        int ready = epoll_wait(epoll, events, static_cast<int>(std::size(events)), 100);
        if (ready == -1 && errno != EINTR) {
            perror("bench_load: epoll_wait");
            exit(1);
        }
        for (int i = 0; i < ready; ++i) {
            uint32_t index = events[i].data.u32;
            Slot &slot = slots[index];
            int outcome = advance(epoll, slot, index);
            if (outcome == 0) {
                continue;
            }
            double finished = now();
            close(slot.fd);
            slot.fd = -1;
            --open;
            if (outcome == 1) {
                server.latencies.push_back(finished - slot.start);
                if (finished <= end) {
                    ++done;
                }
            } else {
                ++server.errors;
            }
            while (finished < end) {
                if (start_exchange(epoll, address, slot, index)) {
                    ++open;
                    break;
                }
                ++server.errors;
                finished = now();
            }
        }
    }
    close(epoll);
    server.rates.push_back(static_cast<double>(done) / seconds);
}

// The peak resident size of a process, from its status file, in KiB.
long peak_kib(int pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    long kib = 0;
    while (fgets(line, sizeof line, file) != nullptr) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kib = atol(line + 6);
        }
    }
    fclose(file);
    return kib;
}

// The children of a process that have ended and were not reaped.
int zombie_children(int pid)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    int zombies = 0;
    while (dirent *entry = readdir(proc)) {
        std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE *file = fopen(path.c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        char line[512] = {};
        if (fgets(line, sizeof line, file) != nullptr) {
            // The name in parentheses may hold blanks, so the fields are read after its last ')'.
            const char *rest = strrchr(line, ')');
            char state = 0;
            int parent = 0;
            if (rest != nullptr && sscanf(rest + 1, " %c %d", &state, &parent) == 2 &&
                parent == pid && state == 'Z') {
                ++zombies;
            }
        }
        fclose(file);
    }
    closedir(proc);
    return zombies;
}

} // namespace

int main(int argc, char *argv[])
{
    int connections = 1;
    double seconds = 2;
    int rounds = 3;
    std::vector<bench::Pair> pairs;
    bool usage_wrong = false;
    int option = 0;
    while ((option = getopt(argc, argv, "+c:t:r:p:")) != -1) {
        switch (option) {
        case 'c':
            connections = atoi(optarg);
            break;
        case 't':
            seconds = atof(optarg);
            break;
        case 'r':
            rounds = atoi(optarg);
            break;
        case 'p':
            pairs.emplace_back();
            usage_wrong |= !bench::parse_pair(optarg, &pairs.back());
            break;
        default:
            return 1;
        }
    }
    // getopt takes the first "--" as the end of the options; here it also starts the first server.
    if (strcmp(argv[optind - 1], "--") == 0) {
        --optind;
    }
    std::vector<Server> servers;
    for (int i = optind; i + 3 < argc; i += 4) {
        if (strcmp(argv[i], "--") != 0) {
            break;
        }
        servers.push_back(Server{argv[i + 1], atoi(argv[i + 2]), atoi(argv[i + 3]), {}, {}, 0});
    }
    if (usage_wrong || servers.empty() || optind + 4 * static_cast<int>(servers.size()) != argc ||
        connections < 1 || connections > 1000 || seconds <= 0 || seconds > 60 || rounds < 1) {
        fprintf(
            stderr,
            "Usage: %s [-c CONNECTIONS] [-t SECONDS] [-r ROUNDS] [-p A|B[|<=X|>=X]]... -- LABEL "
            "PORT PID ...\n",
            argv[0]);
        return 1;
    }

    // Each round starts with another server, so that none always runs first after the others.
    bench::CpuTimes before = bench::cpu_times();
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < servers.size(); ++i) {
            run_round(servers[(i + static_cast<size_t>(round)) % servers.size()], connections,
                      seconds);
        }
    }
    bench::CpuTimes after = bench::cpu_times();
    // Connection processes may still be ending: give their parents a moment to reap them.
    usleep(300 * 1000);

    printf("| server (%d × %g s, %d connection%s) | exchanges/s | lowest – highest | errors | "
           "median | 99th pct | over 1 s | peak RSS | zombies |\n",
           rounds, seconds, connections, connections == 1 ? "" : "s");
    printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<bench::Series> rows;
    for (const Server &server : servers) {
        long slow = std::count_if(server.latencies.begin(), server.latencies.end(),
                                  [](double latency) { return latency > SLOW_SECONDS; });
        printf("| %s | %.0f | %.0f – %.0f | %ld | %.3f ms | %.3f ms | %ld | %.1f MiB | %d |\n",
               server.label.c_str(), bench::median(server.rates),
               *std::min_element(server.rates.begin(), server.rates.end()),
               *std::max_element(server.rates.begin(), server.rates.end()), server.errors,
               bench::median(server.latencies) * 1e3,
               bench::percentile(server.latencies, 0.99) * 1e3, slow,
               static_cast<double>(peak_kib(server.pid)) / 1024, zombie_children(server.pid));
        rows.push_back({server.label, server.rates, 0});
    }
    bench::print_pairs(pairs, rows, "exchanges/s", false);
    bench::print_steal(before, after);
    return 0;
}
