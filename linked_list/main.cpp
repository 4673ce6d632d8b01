// chainlist: builds a doubly linked list of five random records, prints it after each list
// operation in turn, sorts it, writes it to "test.txt" and reads it back.
// Usage: chainlist (arguments are ignored). A failure prints nothing and ends the run with status 1
// out of memory, 4 "test.txt" not written, 5 not read back; 6, on standard error, a lost listing.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "count_name.h"
#include "header.h"
#include "process_start.h"
#include "stream_checks.h"

int main()
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    srand(static_cast<unsigned>(time(nullptr)));

    auto *list = static_cast<LinkedList *>(malloc(sizeof(LinkedList)));
    if (list == nullptr) {
        return 1;
    }
    // An empty node, which the first add_tail fills in place.
    *list = LinkedList{};

    char name[STR_LEN];
    for (int i = 0; i < N; ++i) {
        // The letters are drawn before the value.
        random_name(name);
        int x = rand() % 100;
        list = add_tail(list, x, name);
    }
    printf("\nAfter add_tail(%d):\n", len(list));
    linked_print(list);

    constexpr char HEAD_NAME[STR_LEN] = "head";
    list = add_head(list, 5, HEAD_NAME);
    printf("\nAfter add_head(%d):\n", len(list));
    linked_print(list);

    list = del_head(list);
    printf("\nAfter del_head(%d):\n", len(list));
    linked_print(list);

    swap(list, 0, 1);
    printf("\nAfter swap first and second el:\n");
    linked_print(list);

    del_tail(list);
    printf("\nAfter del_tail(%d):\n", len(list));
    linked_print(list);

    select_sort(list);
    printf("\nAfter sort:\n");
    linked_print(list);

    printf("\nWriting to file test.txt\n");
    list_fprintf(list, "test.txt");

    printf("\nRead from file test.txt:\n");
    LinkedList *l2 = list_fscanf("test.txt");
    linked_print(l2);

    if (!standard_output_arrived()) {
        perror("stdout");
        return 6;
    }
    // The other nodes of both lists go with the process.
    free(list);
    return 0;
}
