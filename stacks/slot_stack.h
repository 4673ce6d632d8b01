// A stack of integers kept in a fixed global array, with the index of its top slot.
#pragma once

constexpr int MAX_SIZE = 100;

// Slot 0 is the bottom; slots above top keep whatever they last held.
extern int stack[MAX_SIZE];
// The slot of the topmost value; -1 while the stack is empty.
extern int top;

void push(int data);
int pop();
int peek();
