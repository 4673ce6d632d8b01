// A learner's slotstack in C with one fault: it looks at the last flush of standard output but
// not at the stream's error flag, so a line that failed to go out earlier goes unreported.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#define MAX_SIZE 100

static int stack[MAX_SIZE];
static int top = -1;

static void push(int data)
{
    if (top == MAX_SIZE - 1) {
        printf("Stack Overflow!");
        return;
    }
    stack[++top] = data;
}

static int pop(void)
{
    if (top == -1) {
        printf("Stack Underflow!");
        return -1;
    }
    return stack[top--];
}

static int peek(void)
{
    if (top == -1) {
        printf("Stack is Empty!");
        return -1;
    }
    return stack[top];
}

int main(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1) {
            open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        }
    }
    signal(SIGXFSZ, SIG_IGN);

    push(1);
    push(2);
    push(3);
    printf("%d\n", pop());
    printf("%d\n", peek());
    printf("%d\n", pop());
    if (fflush(stdout) != 0) {
        fprintf(stderr, "stdout: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
