#include <stdio.h>
#include <stdlib.h>

#include "node_stack.h"

Node *top = nullptr;

void push(int data)
{
    auto *node = static_cast<Node *>(malloc(sizeof(Node)));
    if (node == nullptr) {
        // Out of memory is this stack's only way to be full, so it says what the array stack says.
        printf("Stack Overflow!");
        return;
    }
    node->data = data;
    node->next = top;
    top = node;
}

int pop()
{
    if (top == nullptr) {
        printf("Stack Underflow!");
        return -1;
    }
    Node *node = top;
    int data = node->data;
    top = node->next;
    free(node);
    return data;
}

int peek()
{
    if (top == nullptr) {
        printf("Stack is Empty!");
        return -1;
    }
    return top->data;
}
