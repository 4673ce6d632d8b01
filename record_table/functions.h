// The Profession record and the operations of proftable on arrays of them, in memory and in a
// text file of count-name lines. An array is passed as its first record and a count n; every
// message goes to standard output, and a fatal condition ends the process with its own status.
#pragma once

#include "count_name.h"

struct Profession {
    int count;
    char name[NAME_SIZE];
};

// Fills the n records in order, 8 rand() draws each: the count (1 to 3), then the 7 name letters.
void st_rand(Profession *array, int n);

// One "count: %3d; name: %s" line per record.
void print_struc(const Profession *array, int n);

// Writes the record at `index` as "count: %2d; name: %s", or "Out of range" and ends with status 2.
void pst(const Profession *array, int n, int index);

// Sorts by ascending count, exchanging position i with each later position j holding a smaller
// count as soon as it is met; the order of equal counts is what those exchanges leave.
void sort_sel(Profession *array, int n);

// Exchanges two whole records through a temporary one from the heap; "could not malloc" and status
// 1 when there is none.
void swap(Profession *a, Profession *b);

// The record with that count that the midpoints of a binary search reach first, or nullptr.
Profession *binSearch(Profession *array, int n, int key);

// How many records of `first` have a count that binSearch finds in `second` (sorted by count).
int find_para(const Profession *first, int n, Profession *second, int m);

// Writes the n records as count-name lines to the file opened with `mode` ("w" or "a"); "Could not
// open file %s" and status 3 when it cannot be opened, "Could not write file %s" and status 3 when
// a line or the close fails.
void st_fprintf(const Profession *array, int n, const char *path, const char *mode);

// The number of line feeds in the file; "Faila %s net..." and status 3 when it cannot be read.
int lines_numf(const char *path);

// Reads up to n count-name lines into the records and returns how many it read, stopping at the
// end of the file or at a line that is not a count and a word, whose record is not counted; "Faila
// %s net..." and status 3 when the file cannot be read.
int st_fscanf(Profession *array, int n, const char *path);
