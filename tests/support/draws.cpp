/*
 * Replays the rand() sequence that follows a seed and builds the expected output and file texts
 * from it. The generator is one state shared by all the draws, so a draw added, dropped or moved
 * shifts the values after it. Each run function seeds first, draws all its records, and only then
 * sorts and formats, which draws nothing. Sorting changes a table in place, so the text for the
 * unsorted state has to be taken before it.
 */
#include "draws.h"

#include <stdio.h>
#include <stdlib.h>

#include "process.h"

namespace support {

namespace {

constexpr int NAME_LETTERS = 7;
constexpr int CHILD_COUNT = 4;

Table draw_professions(int n)
{
    Table table;
    for (int i = 0; i < n; ++i) {
        // The count, 1 to 3, is drawn before the seven letters, so a record takes eight draws and
        // a table of four takes 32.
        int count = rand() % 3 + 1;
        table.push_back({count, draw_name()});
    }
    return table;
}

} // namespace

std::string golden(std::string_view name)
{
    return read_file(std::string(GOLDEN_DIR) + "/" + std::string(name));
}

void seed_draws(long seconds)
{
    srand(static_cast<unsigned>(seconds));
}

std::string draw_name()
{
    std::string name;
    for (int letter = 0; letter < NAME_LETTERS; ++letter) {
        // The remainder is 0 to 24, so letters run from 'a' to 'y': a draw of 27 leaves 2 and
        // gives 'c'.
        name += static_cast<char>('a' + rand() % 25);
    }
    return name;
}

int draw_life_time()
{
    // Gives 0 to 8. A draw of 265 keeps 9 in its low 8 bits, and 9 % 9 is 0.
    return (rand() & 0xff) % 9;
}

long clock_for_instant_children()
{
    // About one value in six thousand qualifies.
    for (long seconds = 1; seconds < 10'000'000; ++seconds) {
        // Every candidate starts its own sequence. The generator is left partway through the last
        // one tried, so a caller must seed again before drawing.
        seed_draws(seconds);
        int child = 0;
        while (child < CHILD_COUNT && draw_life_time() == 0) {
            ++child;
        }
        if (child == CHILD_COUNT) {
            return seconds;
        }
    }
    return -1;
}

int exchange_sort(Table &table)
{
    int exchanges = 0;
    // Written as i + 1 < size because size - 1 would wrap around for an empty table. Counts 3, 1,
    // 2 become 1, 3, 2 and then 1, 2, 3: two exchanges.
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        for (size_t j = i + 1; j < table.size(); ++j) {
            if (table[j].count < table[i].count) {
                std::swap(table[i], table[j]);
                ++exchanges;
            }
        }
    }
    return exchanges;
}

std::string count_name_lines(const Table &table)
{
    std::string text;
    for (const Record &record : table) {
        text += std::to_string(record.count) + " " + record.name + "\n";
    }
    return text;
}

std::string profession_line(const Record &record, int width)
{
    char line[64];
    snprintf(line, sizeof line, "count: %*d; name: %s", width, record.count, record.name.c_str());
    return line;
}

ProftableRun proftable_run(long seconds)
{
    seed_draws(seconds);
    Table first = draw_professions(4);
    Table second = draw_professions(4);
    ProftableRun run;
    // An empty table adds its heading alone, which is how the blank lines are made.
    auto add_table = [&run](const char *heading, const Table &table) {
        run.lines.push_back(heading);
        for (const Record &record : table) {
            run.lines.push_back(profession_line(record, 3));
        }
    };
    add_table("Perviy massiv:", first);
    add_table("", {});
    add_table("Vtoroi massiv:", second);
    run.first_exchanges = exchange_sort(first) + exchange_sort(second);
    add_table("", {});
    add_table("Perviy massiv posle sort:", first);
    add_table("", {});
    add_table("Vtoroi massiv posle sort:", second);

    int pairs = 0;
    for (const Record &record : first) {
        for (const Record &other : second) {
            if (other.count == record.count) {
                ++pairs;
                // Each record of `first` counts at most once: counts 1, 1, 2, 3 against 1, 1, 3, 3
                // give 3.
                break;
            }
        }
    }
    run.lines.insert(run.lines.end(), {"", "Peoples net", "",
                                       "Element in perviy massiv: " + profession_line(first[2], 2),
                                       "Element in vtoroi massiv: " + profession_line(second[1], 2),
                                       "", "Number of para : " + std::to_string(pairs), "",
                                       "Number of lines in professions.txt is 8", ""});

    Table third = first;
    third.insert(third.end(), second.begin(), second.end());
    // Taken before the third sort, so the file holds the sorted first table followed by the sorted
    // second.
    run.file = count_name_lines(third);
    run.third_exchanges = exchange_sort(third);
    add_table("TTretiy massiv is:", third);
    return run;
}

// `last` must not exceed the number of lines, 42 for a run from proftable_run.
std::string first_lines(const ProftableRun &run, int last)
{
    std::string text;
    for (int i = 0; i < last; ++i) {
        text += run.lines[static_cast<size_t>(i)] + "\n";
    }
    return text;
}

ChainlistRun chainlist_run(long seconds)
{
    seed_draws(seconds);
    // Each of the five records draws its name first, then its value.
    Table list;
    for (int i = 0; i < 5; ++i) {
        // Kept in a variable to fix the order: inside the braces below, the value would be drawn
        // first.
        std::string name = draw_name();
        list.push_back({rand() % 100, name});
    }
    std::string out = "\nAfter add_tail(5):\n" + count_name_lines(list);

    // The head goes into a copy, so `list` already is the state after its removal.
    Table with_head = list;
    with_head.insert(with_head.begin(), {5, "head"});
    out += "\nAfter add_head(6):\n" + count_name_lines(with_head);
    out += "\nAfter del_head(5):\n" + count_name_lines(list);

    std::swap(list[0], list[1]);
    out += "\nAfter swap first and second el:\n" + count_name_lines(list);

    list.pop_back();
    out += "\nAfter del_tail(4):\n" + count_name_lines(list);

    exchange_sort(list);
    out += "\nAfter sort:\n" + count_name_lines(list);
    out += "\nWriting to file test.txt\n";
    out += "\nRead from file test.txt:\n" + count_name_lines(list);
    return {out, count_name_lines(list)};
}

std::string first_lines(const std::string &text, int count)
{
    size_t end = 0;
    for (int i = 0; i < count; ++i) {
        // The text must hold at least `count` line feeds: past the last one, find returns npos and
        // adding 1 wraps to 0.
        end = text.find('\n', end) + 1;
    }
    return text.substr(0, end);
}

} // namespace support
