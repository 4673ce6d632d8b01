// A stack of integers kept as a chain of heap nodes, with one global top.
#pragma once

struct Node {
    int data;
    Node *next;
};

// The topmost node; null while the stack is empty.
extern Node *top;

void push(int data);
int pop();
int peek();
