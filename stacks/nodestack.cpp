// nodestack: shows push, pop and peek on a stack kept as a chain of heap nodes.
// Usage: nodestack (arguments are ignored). Prints six fixed lines and ends with status 0; an empty
// stack is reported by a message in front of the -1 it returns. Output that cannot be written is
// reported as "stdout", status 1.
#include <stdio.h>

#include "node_stack.h"
#include "process_start.h"
#include "stream_checks.h"

int main()
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    // Each operation runs before its printf, so a message it writes comes ahead of its number.
    printf("%d\n", peek());
    push(1);
    printf("%d\n", peek());
    push(2);
    printf("%d\n", peek());
    push(3);
    printf("%d\n", pop());
    printf("%d\n", peek());
    printf("%d", pop());
    printf("\n");
    if (!standard_output_arrived()) {
        perror("stdout");
        return 1;
    }
    // The node that still holds 1 goes with the process.
    return 0;
}
