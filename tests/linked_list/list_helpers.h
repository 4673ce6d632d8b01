// Lists built and taken apart without the operations under test, and a check of every link.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "header.h"

namespace list_test {

// A node's value and name, as linked_print would show them.
using Content = std::pair<int, std::string>;

// An 8-byte name field holding `word`, zero to the end unless `tail` fills the bytes after it.
struct NameField {
    char bytes[STR_LEN];
};

inline NameField name_field(const char *word, char tail = '\0')
{
    NameField field;
    memset(field.bytes, tail, STR_LEN);
    strcpy(field.bytes, word);
    return field;
}

inline LinkedList *new_node(const Content &content)
{
    auto *node = static_cast<LinkedList *>(malloc(sizeof(LinkedList)));
    *node = LinkedList{};
    node->x = content.first;
    memcpy(node->name, name_field(content.second.c_str()).bytes, STR_LEN);
    return node;
}

// A well-formed list of fresh heap nodes; null for no contents.
inline LinkedList *make_list(const std::vector<Content> &contents)
{
    LinkedList *first = nullptr;
    LinkedList *last = nullptr;
    for (const Content &content : contents) {
        LinkedList *node = new_node(content);
        node->prev = last;
        (last == nullptr ? first : last->next) = node;
        last = node;
    }
    return first;
}

// The nodes from `l` along next, after checking that each one's prev is the node before it (null
// for the first). Bounded, so that a list linked into a ring fails instead of hanging.
inline std::vector<LinkedList *> nodes_of(LinkedList *l)
{
    std::vector<LinkedList *> nodes;
    LinkedList *before = nullptr;
    for (; l != nullptr && nodes.size() < 100; before = l, l = l->next) {
        EXPECT_EQ(l->prev, before) << "node " << nodes.size();
        nodes.push_back(l);
    }
    EXPECT_EQ(l, nullptr) << "the list does not end";
    return nodes;
}

inline std::vector<Content> contents_of(LinkedList *l)
{
    std::vector<Content> contents;
    for (LinkedList *node : nodes_of(l)) {
        contents.emplace_back(node->x, std::string(node->name, strnlen(node->name, STR_LEN)));
    }
    return contents;
}

inline void free_list(LinkedList *l)
{
    for (LinkedList *node : nodes_of(l)) {
        free(node);
    }
}

} // namespace list_test
