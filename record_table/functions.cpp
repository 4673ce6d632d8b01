#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "functions.h"
#include "stream_checks.h"

void st_rand(Profession *array, int n)
{
    for (int i = 0; i < n; ++i) {
        array[i].count = rand() % 3 + 1;
        random_name(array[i].name);
    }
}

void print_struc(const Profession *array, int n)
{
    for (int i = 0; i < n; ++i) {
        printf("count: %3d; name: %s\n", array[i].count, array[i].name);
    }
}

void pst(const Profession *array, int n, int index)
{
    if (index >= n || index < 0) {
        puts("Out of range");
        exit(2);
    }
    printf("count: %2d; name: %s\n", array[index].count, array[index].name);
}

void sort_sel(Profession *array, int n)
{
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (array[j].count < array[i].count) {
                swap(&array[i], &array[j]);
            }
        }
    }
}

void swap(Profession *a, Profession *b)
{
    auto *temporary = static_cast<Profession *>(malloc(sizeof(Profession)));
    if (temporary == nullptr) {
        puts("could not malloc");
        exit(1);
    }
    memcpy(temporary, a, sizeof(Profession));
    memcpy(a, b, sizeof(Profession));
    memcpy(b, temporary, sizeof(Profession));
    free(temporary);
}

Profession *binSearch(Profession *array, int n, int key)
{
    int low = 0;
    int high = n - 1;
    while (low <= high) {
        // The same midpoint as (low + high) / 2, without overflowing on a large array.
        int mid = low + (high - low) / 2;
        if (array[mid].count == key) {
            return &array[mid];
        }
        if (key > array[mid].count) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return nullptr;
}

int find_para(const Profession *first, int n, Profession *second, int m)
{
    int found = 0;
    for (int i = 0; i < n; ++i) {
        if (binSearch(second, m, first[i].count) != nullptr) {
            ++found;
        }
    }
    return found;
}

// A write that did not reach the file ends the run as a file that cannot be opened does.
[[noreturn]] static void write_failed(const char *path)
{
    printf("Could not write file %s\n", path);
    exit(3);
}

void st_fprintf(const Profession *array, int n, const char *path, const char *mode)
{
    FILE *file = fopen(path, mode);
    if (file == nullptr) {
        printf("Could not open file %s\n", path);
        exit(3);
    }
    for (int i = 0; i < n; ++i) {
        if (write_count_name(file, array[i].count, array[i].name) < 0) {
            write_failed(path);
        }
    }
    if (!close_written_stream(file)) {
        write_failed(path);
    }
}

int lines_numf(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        printf("Faila %s net...\n", path);
        exit(3);
    }
    int lines = 0;
    // The whole int result is compared with EOF, so that a byte of value 255 is an ordinary byte.
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c == '\n') {
            ++lines;
        }
    }
    close_read_stream(file);
    return lines;
}

int st_fscanf(Profession *array, int n, const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        printf("Faila %s net...\n", path);
        exit(3);
    }
    // The file may have changed since its lines were counted, so the records end at the first line
    // that is missing or is not a count and a word.
    int records_read = 0;
    while (records_read < n &&
           read_count_name(file, &array[records_read].count, array[records_read].name) == 2) {
        ++records_read;
    }
    close_read_stream(file);
    return records_read;
}
