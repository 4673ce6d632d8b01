#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "count_name.h"
#include "header.h"
#include "stream_checks.h"

static_assert(STR_LEN == NAME_SIZE, "a node's name is a count-name line's word");

static bool is_empty_node(const LinkedList *l)
{
    return l->x == 0 && l->name[0] == '\0';
}

// The whole field is copied, bytes after the terminator included.
static void store(LinkedList *node, int x, const char *name)
{
    node->x = x;
    memcpy(node->name, name, STR_LEN);
}

static LinkedList *new_node()
{
    auto *node = static_cast<LinkedList *>(malloc(sizeof(LinkedList)));
    if (node == nullptr) {
        exit(1);
    }
    return node;
}

void linked_print(LinkedList *l)
{
    for (; l != nullptr; l = l->next) {
        write_count_name(stdout, l->x, l->name);
    }
}

LinkedList *add_tail(LinkedList *l, int x, const char *name)
{
    // Filling clears both links, so an empty node has to stand alone: nodes linked after it would
    // drop out of the list.
    if (is_empty_node(l)) {
        store(l, x, name);
        l->next = nullptr;
        l->prev = nullptr;
        return l;
    }
    LinkedList *last = l;
    while (last->next != nullptr) {
        last = last->next;
    }
    LinkedList *node = new_node();
    store(node, x, name);
    node->prev = last;
    node->next = nullptr;
    last->next = node;
    return l;
}

LinkedList *add_head(LinkedList *l, int x, const char *name)
{
    if (is_empty_node(l)) {
        // add_tail sees the same empty node and fills it, so the first node stays `l`.
        return add_tail(l, x, name);
    }
    LinkedList *node = new_node();
    node->next = l;
    node->prev = nullptr;
    l->prev = node;
    store(node, x, name);
    return node;
}

LinkedList *del_head(LinkedList *l)
{
    if (l == nullptr) {
        return nullptr;
    }
    // The link is read before the node is released.
    LinkedList *second = l->next;
    if (second != nullptr) {
        second->prev = nullptr;
    }
    free(l);
    return second;
}

void del_tail(LinkedList *l)
{
    if (l == nullptr) {
        return;
    }
    // The only node goes too; the caller's pointer then refers to a released node.
    if (l->next == nullptr) {
        free(l);
        return;
    }
    LinkedList *last = l;
    while (last->next != nullptr) {
        last = last->next;
    }
    // Never null here, since a single node was dealt with above.
    LinkedList *before = last->prev;
    last->prev = nullptr;
    free(last);
    // The node before is the last one now: its link must not lead to the released node.
    before->next = nullptr;
}

int len(LinkedList *l)
{
    int count = 0;
    for (; l != nullptr; l = l->next) {
        ++count;
    }
    return count;
}

// Walks `steps` nodes on from `l`, ending the process if it runs off the end.
static LinkedList *walk(LinkedList *l, int steps)
{
    // The check comes before each step, so a walk of exactly the length returns null: with 3
    // nodes, 3 steps give null and 4 end the process.
    for (int i = 0; i < steps; ++i) {
        if (l == nullptr) {
            exit(2);
        }
        l = l->next;
    }
    return l;
}

// A null list has length 0, so it has no valid position.
static bool in_range(LinkedList *l, int position)
{
    return position >= 0 && position < len(l);
}

void swap(LinkedList *l, int first, int second)
{
    if (!in_range(l, first) || !in_range(l, second)) {
        exit(3);
    }
    // Ordering the positions lets the second walk go on from the first: 3 and 1 give low 1, high 3
    // and 2 further steps.
    int low = first < second ? first : second;
    int high = first < second ? second : first;
    LinkedList *a = walk(l, low);
    LinkedList *b = walk(a, high - low);

    int x = a->x;
    char name[STR_LEN];
    memcpy(name, a->name, STR_LEN);
    store(a, b->x, b->name);
    store(b, x, name);
}

LinkedList get(LinkedList *l, int n)
{
    if (!in_range(l, n)) {
        exit(3);
    }
    return *walk(l, n);
}

void select_sort(LinkedList *l)
{
    if (l == nullptr || l->next == nullptr) {
        return;
    }
    // After each inner pass position i holds the smallest remaining value: 3 1 2 becomes 1 3 2,
    // then 1 2 3. Both values are fetched anew each time because a swap changes position i. Every
    // get counts and walks the list again, so the time grows with the cube of the length.
    int n = len(l);
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            int later = get(l, j).x;
            int current = get(l, i).x;
            if (later < current) {
                swap(l, i, j);
            }
        }
    }
}

void list_fprintf(LinkedList *l, const char *path)
{
    FILE *file = fopen(path, "w");
    if (file == nullptr) {
        exit(4);
    }
    int n = len(l);
    for (int i = 0; i < n; ++i, l = l->next) {
        if (write_count_name(file, l->x, l->name) < 0) {
            exit(4);
        }
    }
    // Short lists may still sit wholly in the buffer, so a full disk can first show here.
    if (!close_written_stream(file)) {
        exit(4);
    }
}

LinkedList *list_fscanf(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        exit(5);
    }
    // A file without any record leaves this an empty node.
    LinkedList *first = new_node();
    *first = LinkedList{};

    char name[STR_LEN] = {};
    int count = 0;
    int x = 0;
    // A line that is not a number and a word ends the list, as the end of the file does.
    while (read_count_name(file, &x, name) == 2) {
        // The first record goes into the zeroed node, whose null links end add_tail's later walks.
        if (count == 0) {
            store(first, x, name);
        } else {
            (void)add_tail(first, x, name);
        }
        ++count;
    }
    close_read_stream(file);
    return first;
}
