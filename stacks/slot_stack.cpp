/*
 * Both ends of the array are tested before top moves, so a refused call changes nothing; a
 * returned -1 may also be a stored value.
 */
#include <stdio.h>

#include "slot_stack.h"

int stack[MAX_SIZE];
int top = -1;

void push(int data)
{
    if (top == MAX_SIZE - 1) {
        printf("Stack Overflow!");
        return;
    }
    top = top + 1;
    stack[top] = data;
}

int pop()
{
    if (top == -1) {
        printf("Stack Underflow!");
        return -1;
    }
    int data = stack[top];
    top = top - 1;
    return data;
}

int peek()
{
    if (top == -1) {
        printf("Stack is Empty!");
        return -1;
    }
    return stack[top];
}
