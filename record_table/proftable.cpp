// proftable: fills two tables of Profession records at random, prints, sorts and searches them,
// keeps them in "professions.txt" and reads that file back into a third table, sorted.
// Usage: proftable (arguments are ignored). Messages go to standard output: status 1 out of memory,
// 2 an index out of range, 3 the file not opened or written; 4, on standard error, a lost report.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "functions.h"
#include "process_start.h"
#include "stream_checks.h"

constexpr int RECORDS = 4;
constexpr int SEARCHED_COUNT = 15;
constexpr int FIRST_SHOWN = 2;
constexpr int SECOND_SHOWN = 1;
constexpr const char *FILE_NAME = "professions.txt";

int main()
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    srand(static_cast<unsigned>(time(nullptr)));

    auto *first = static_cast<Profession *>(malloc(RECORDS * sizeof(Profession)));
    auto *second = static_cast<Profession *>(malloc(RECORDS * sizeof(Profession)));
    if (first == nullptr || second == nullptr) {
        puts("Mesta net");
        return 1;
    }

    st_rand(first, RECORDS);
    st_rand(second, RECORDS);
    puts("Perviy massiv:");
    print_struc(first, RECORDS);
    puts("\nVtoroi massiv:");
    print_struc(second, RECORDS);

    sort_sel(first, RECORDS);
    sort_sel(second, RECORDS);
    puts("\nPerviy massiv posle sort:");
    print_struc(first, RECORDS);
    puts("\nVtoroi massiv posle sort:");
    print_struc(second, RECORDS);

    Profession *found = binSearch(first, RECORDS, SEARCHED_COUNT);
    if (found != nullptr) {
        printf("\nLength: %2d; name: %s\n", found->count, found->name);
    } else {
        puts("\nPeoples net");
    }
    printf("\nElement in perviy massiv: ");
    pst(first, RECORDS, FIRST_SHOWN);
    printf("Element in vtoroi massiv: ");
    pst(second, RECORDS, SECOND_SHOWN);
    printf("\nNumber of para : %d\n", find_para(first, RECORDS, second, RECORDS));

    st_fprintf(first, RECORDS, FILE_NAME, "w");
    st_fprintf(second, RECORDS, FILE_NAME, "a");
    int lines = lines_numf(FILE_NAME);
    printf("\nNumber of lines in professions.txt is %d\n", lines);

    // An empty file gives an empty table without asking malloc for 0 bytes, whose answer varies.
    Profession *third = nullptr;
    if (lines > 0) {
        third = static_cast<Profession *>(malloc(static_cast<size_t>(lines) * sizeof(Profession)));
        if (third == nullptr) {
            puts("Mesta net");
            return 1;
        }
    }
    // Another run may have rewritten the file since its count: only the records read are shown.
    int records_read = st_fscanf(third, lines, FILE_NAME);
    sort_sel(third, records_read);
    puts("\nTTretiy massiv is:");
    print_struc(third, records_read);

    if (!standard_output_arrived()) {
        perror("stdout");
        return 4;
    }
    free(first);
    free(second);
    free(third);
    return 0;
}
