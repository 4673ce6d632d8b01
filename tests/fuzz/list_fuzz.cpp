// Fuzz target: any bytes as the whole of a list file, read into a list by list_fscanf; the list
// must be well linked, and writing it out and reading that back must give the same list (when its
// names are words that a line can hold).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "header.h"
#include "input_file.h"

namespace {

// Aborts unless the links agree in both directions and every name ends inside its field.
void check_list(const LinkedList *list)
{
    if (list == nullptr || list->prev != nullptr) {
        abort();
    }
    for (const LinkedList *node = list; node != nullptr; node = node->next) {
        if ((node->next != nullptr && node->next->prev != node) ||
            memchr(node->name, '\0', sizeof node->name) == nullptr) {
            abort();
        }
    }
}

// A word that begins with a zero byte reads as an empty name, which no count-name line can carry
// back.
bool writable(const LinkedList *list)
{
    bool empty_node = list->next == nullptr && list->x == 0 && list->name[0] == '\0';
    for (const LinkedList *node = list; !empty_node && node != nullptr; node = node->next) {
        if (node->name[0] == '\0') {
            return false;
        }
    }
    return true;
}

bool same_contents(const LinkedList *a, const LinkedList *b)
{
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->x != b->x || strcmp(a->name, b->name) != 0) {
            return false;
        }
    }
    return a == nullptr && b == nullptr;
}

void release(LinkedList *list)
{
    while (list != nullptr) {
        list = del_head(list);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const InputFile input("list");
    static const InputFile copy("copy");
    input.fill(data, size);

    LinkedList *list = list_fscanf(input.path());
    check_list(list);
    list_fprintf(list, copy.path());
    LinkedList *again = list_fscanf(copy.path());
    check_list(again);
    if (writable(list) && !same_contents(list, again)) {
        abort();
    }
    release(list);
    release(again);
    return 0;
}
