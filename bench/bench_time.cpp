// bench_time: runs several commands in interleaved rounds and prints, for each, the median wall
// time, the fastest and slowest round and the peak resident size; then the ratios asked for with
// -p, each taken round by round, and the host's steal time over the rounds.
// Usage: bench_time [-r ROUNDS] [-w WARMUPS] [-o OUTPUT] [-x PATH]... [-p A|B[|<=X|>=X]]...
//        [-n SIZE -e FILE] -- LABEL [NAME=VALUE]... CMD [ARG]... [-- LABEL ...]
// Each run's standard output goes to OUTPUT (default /dev/null); every PATH given with -x is
// removed before each run, outside the timing. With -e, one line per command, "SIZE LABEL median
// lowest highest" (seconds, tab-separated), is appended to FILE, for the tables of how cost grows.
// Status 1 on wrong usage, 2 when a command fails.
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "report.h"

extern char **environ;

namespace {

struct Command {
    std::string label;
    std::vector<std::string> environment; // NAME=VALUE words given before the command
    std::vector<std::string> words;
    std::vector<double> seconds;
    long peak_kib = 0;
};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool is_assignment(const std::string &word)
{
    size_t equals = word.find('=');
    return equals != std::string::npos && equals > 0 &&
           word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == equals;
}

// The environment of a command: ours, with its NAME=VALUE words put over it.
std::vector<std::string> environment_of(const Command &command)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string current = *entry;
        std::string name = current.substr(0, current.find('='));
        bool replaced = std::any_of(command.environment.begin(), command.environment.end(),
                                    [&](const std::string &word) {
                                        return word.compare(0, name.size() + 1, name + "=") == 0;
                                    });
        if (!replaced) {
            result.push_back(current);
        }
    }
    result.insert(result.end(), command.environment.begin(), command.environment.end());
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &words)
{
    std::vector<char *> result;
    for (std::string &word : words) {
        result.push_back(word.data());
    }
    result.push_back(nullptr);
    return result;
}

// One run: its wall time from fork to reaping, and its peak resident size in KiB. The child is
// made by fork rather than by a shared-memory spawn: the peak carried over at exec is then that of
// the child's few private pages, not of the whole of this process.
bool run_once(const Command &command, const char *output, double *seconds, long *peak_kib)
{
    std::vector<std::string> words = command.words;
    std::vector<std::string> environment = environment_of(command);
    std::vector<char *> argv = pointers(words);
    std::vector<char *> envp = pointers(environment);

    // Taken before the fork: the child may run to its end before the parent is scheduled again.
    double start = now();
    pid_t pid = fork();
    if (pid == -1) {
        perror("bench_time: fork");
        return false;
    }
    if (pid == 0) {
        int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd == -1 || dup2(fd, 1) == -1) {
            perror(output);
            _exit(127);
        }
        close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == -1) {
        perror("bench_time: wait4");
        return false;
    }
    *seconds = now() - start;
    *peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "bench_time: %s ended with status %d\n", command.label.c_str(), status);
        return false;
    }
    return true;
}

// A time in the unit that suits it, with three significant digits or so.
std::string shown(double seconds)
{
    char text[32];
    bool small = seconds < 1;
    double value = small ? seconds * 1e3 : seconds;
    snprintf(text, sizeof text, "%.*f %s", value < 10 ? 2 : 1, value, small ? "ms" : "s");
    return text;
}

void print_table(const std::vector<Command> &commands, int rounds)
{
    printf("| command (%d runs each) | median | lowest – highest | peak RSS |\n", rounds);
    printf("|---|---:|---:|---:|\n");
    for (const Command &command : commands) {
        const std::vector<double> &seconds = command.seconds;
        printf("| %s | %s | %s – %s | %.1f MiB |\n", command.label.c_str(),
               shown(bench::median(seconds)).c_str(),
               shown(*std::min_element(seconds.begin(), seconds.end())).c_str(),
               shown(*std::max_element(seconds.begin(), seconds.end())).c_str(),
               static_cast<double>(command.peak_kib) / 1024);
    }
}

// One line per command for the tables of how cost grows with the size of the job.
bool record_growth(const std::vector<Command> &commands, const char *path, const char *size)
{
    FILE *file = fopen(path, "a");
    if (file == nullptr) {
        perror(path);
        return false;
    }
    for (const Command &command : commands) {
        const std::vector<double> &seconds = command.seconds;
        fprintf(file, "%s\t%s\t%.9f\t%.9f\t%.9f\n", size, command.label.c_str(),
                bench::median(seconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()));
    }
    return fclose(file) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    int rounds = 5;
    int warmups = 1;
    const char *output = "/dev/null";
    const char *growth_file = nullptr;
    const char *size = nullptr;
    std::vector<const char *> removed;
    std::vector<bench::Pair> pairs;
    bool usage_wrong = false;
    int option = 0;
    while ((option = getopt(argc, argv, "+r:w:o:x:p:n:e:")) != -1) {
        switch (option) {
        case 'r':
            rounds = atoi(optarg);
            break;
        case 'w':
            warmups = atoi(optarg);
            break;
        case 'o':
            output = optarg;
            break;
        case 'x':
            removed.push_back(optarg);
            break;
        case 'p':
            pairs.emplace_back();
            usage_wrong |= !bench::parse_pair(optarg, &pairs.back());
            break;
        case 'n':
            size = optarg;
            break;
        case 'e':
            growth_file = optarg;
            break;
        default:
            return 1;
        }
    }

    // getopt takes the first "--" as the end of the options; here it also starts the first command.
    if (strcmp(argv[optind - 1], "--") == 0) {
        --optind;
    }
    std::vector<Command> commands;
    for (int i = optind; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") {
            commands.emplace_back();
        } else if (commands.empty()) {
            fprintf(stderr, "bench_time: commands start with --\n");
            return 1;
        } else if (commands.back().label.empty()) {
            commands.back().label = word;
        } else if (commands.back().words.empty() && is_assignment(word)) {
            commands.back().environment.push_back(word);
        } else {
            commands.back().words.push_back(word);
        }
    }
    if (usage_wrong || commands.empty() || rounds < 1 || warmups < 0 ||
        (growth_file == nullptr) != (size == nullptr) ||
        std::any_of(commands.begin(), commands.end(),
                    [](const Command &command) { return command.words.empty(); })) {
        fprintf(stderr,
                "Usage: %s [-r ROUNDS] [-w WARMUPS] [-o OUTPUT] [-x PATH]... [-p A|B[|<=X|>=X]]... "
                "[-n SIZE -e FILE] -- LABEL [NAME=VALUE]... CMD [ARG]... [-- ...]\n",
                argv[0]);
        return 1;
    }

    // Each round runs the commands in another order, drawn from a fixed seed, so that no command
    // always follows the same one and pays for what that one leaves behind.
    bench::CpuTimes before = bench::cpu_times();
    std::vector<size_t> order(commands.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 draw(1);
    for (int round = 0; round < warmups + rounds; ++round) {
        std::shuffle(order.begin(), order.end(), draw);
        for (size_t index : order) {
            Command &command = commands[index];
            for (const char *path : removed) {
                unlink(path);
            }
            double seconds = 0;
            long peak_kib = 0;
            if (!run_once(command, output, &seconds, &peak_kib)) {
                return 2;
            }
            if (round >= warmups) {
                command.seconds.push_back(seconds);
                command.peak_kib = std::max(command.peak_kib, peak_kib);
            }
        }
    }
    bench::CpuTimes after = bench::cpu_times();
    for (const char *path : removed) {
        unlink(path);
    }

    print_table(commands, rounds);
    std::vector<bench::Series> rows;
    for (const Command &command : commands) {
        rows.push_back({command.label, command.seconds, static_cast<double>(command.peak_kib)});
    }
    bench::print_pairs(pairs, rows, "time", true);
    bench::print_steal(before, after);
    if (growth_file != nullptr && !record_growth(commands, growth_file, size)) {
        return 2;
    }
    return 0;
}
