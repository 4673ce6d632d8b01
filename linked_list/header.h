// A doubly linked list of value-and-name nodes, reached through its first node, and its text file.
// An operation that fails reports nothing and ends the process with its status: 1 out of memory,
// 2 a walk past the end, 3 a position outside the list, 4 the file not written, 5 not read.
#pragma once

// The width of every name field and name buffer: a word of at most 7 characters and its terminator.
constexpr int STR_LEN = 8;
// How many random records the run appends.
constexpr int N = 5;

// A node whose x is 0 and whose name is empty is an empty node, which add_tail and add_head fill in
// place.
struct LinkedList {
    int x;
    LinkedList *next;
    LinkedList *prev;
    char name[STR_LEN];
};

// Every name argument is copied as a whole field of STR_LEN bytes, the bytes after the terminator
// included.

// Writes one "%d %s\n" line per node to standard output; nothing for a null list.
void linked_print(LinkedList *l);
// Appends after the last node, or fills `l` when it is an empty node; returns `l`.
LinkedList *add_tail(LinkedList *l, int x, const char *name);
// Links a node before `l`, or fills `l` when it is an empty node; returns the first node.
LinkedList *add_head(LinkedList *l, int x, const char *name);
// Releases the first node; returns the new first node, or null when none is left.
LinkedList *del_head(LinkedList *l);
// Releases the last node.
void del_tail(LinkedList *l);
// The number of nodes from `l` to the end.
int len(LinkedList *l);
// Exchanges the values and names at two positions; the nodes stay where they are.
void swap(LinkedList *l, int first, int second);
// A copy of the node at position `n`, links included.
LinkedList get(LinkedList *l, int n);
// Orders the contents by ascending x, by exchanges of position i with each later smaller value.
void select_sort(LinkedList *l);

// Writes the list to `path`, one count-name line per node, creating or emptying the file; a line
// or a close that fails ends the process with status 4.
void list_fprintf(LinkedList *l, const char *path);
// Reads the count-name lines of `path` into a new list, never null, up to the first line that is
// not one; a file without any gives one empty node.
LinkedList *list_fscanf(const char *path);
