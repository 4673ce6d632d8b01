// chainlist: builds a doubly linked list of five random records, prints it after each list
// operation in turn, sorts it, writes it to "test.txt" and reads it back.
// Usage: chainlist (arguments are ignored). A failure prints nothing and ends the run with its own
// status: 1 out of memory, 4 "test.txt" cannot be written, 5 it cannot be read back. Only standard
// output that cannot be written is reported, on standard error, with status 6.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "count_name.h"
#include "header.h"
#include "process_start.h"

int main()
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    srand(static_cast<unsigned>(time(nullptr)));

    auto *list = static_cast<LinkedList *>(malloc(sizeof(LinkedList)));
    if (list == nullptr) {
        exit(1);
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

    // Standard output is buffered, so only this flush shows whether the whole listing arrived. It
    // comes right after the last line, so that errno is still that of the write that failed.
    if (fflush(stdout) == EOF || ferror(stdout)) {
        perror("stdout");
        exit(6);
    }
    // The other nodes of both lists go with the process.
    free(list);
    return 0;
}
