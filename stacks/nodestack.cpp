// nodestack: shows push, pop and peek on a stack kept as a chain of heap nodes.
// Usage: nodestack (arguments are ignored). Prints six fixed lines and always ends with status 0;
// an empty stack is reported by a message in front of the -1 it returns.
#include <stdio.h>

#include "node_stack.h"

int main()
{
    // Each result is fetched before printf runs, so an operation's message precedes its number.
    int value = peek();
    printf("%d\n", value);
    push(1);
    value = peek();
    printf("%d\n", value);
    push(2);
    value = peek();
    printf("%d\n", value);
    push(3);
    value = pop();
    printf("%d\n", value);
    value = peek();
    printf("%d\n", value);
    value = pop();
    printf("%d", value);
    printf("\n");
    // The node that still holds 1 goes with the process.
    return 0;
}
