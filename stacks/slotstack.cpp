// slotstack: shows push, pop and peek on a stack kept in a fixed array of MAX_SIZE slots.
// Usage: slotstack (arguments are ignored). Prints three fixed lines and ends with status 0; a full
// or an empty stack is reported by a message, never by the status. Output that cannot be written
// is reported as "stdout", status 1.
#include <stdio.h>

#include "process_start.h"
#include "slot_stack.h"
#include "stream_checks.h"

int main()
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    push(1);
    push(2);
    push(3);
    printf("%d\n", pop());
    printf("%d\n", peek());
    printf("%d\n", pop());
    if (!standard_output_arrived()) {
        perror("stdout");
        return 1;
    }
    // The value 1 is still on the stack when the process ends.
    return 0;
}
