// The fragment list: named fragments in the order their names were first
// defined, each name once, with an open-addressing index by name.  A
// fragment's text is the bodies of all definitions of its name in file
// order, each body line with its line end, read as one string; the bodies
// view the list's input or copies the list owns.  All bodies but the first
// are non-empty, and all but the last end with a line end.  The list owns
// its fragments, their names and texts, and the input those texts view.
#ifndef TREVIK_LIST_H
#define TREVIK_LIST_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "trevik_region.h"

typedef struct trevik_list_struct *trevik_list_t;
typedef struct trevik_fragment_struct *trevik_fragment_t;

// A body after the first one of a text.  The bodies after the first form a
// ring: the text points to the last, the last to the second body.
struct trevik_piece_t {
    std::string_view body;
    trevik_piece_t *next;
};

struct trevik_text_t {
    std::string_view first;
    trevik_piece_t *last;  // null while there is only the first body

    friend bool operator==(const trevik_text_t &text, std::string_view s);
    friend std::ostream &operator<<(std::ostream &os, const trevik_text_t &text);
};

// A name to look up, with its hash; `found` is the fragment of that name,
// null when there is none.
struct trevik_lookup_t {
    std::string_view name;
    uint32_t hash;
    trevik_fragment_t found;
};

uint32_t trevik_name_hash(std::string_view name);

trevik_list_t trevik_list_new();
// Also takes a null list.
void trevik_list_delete(trevik_list_t list);

// Appends a fragment, or extends the text of the fragment of that name.
// Creates the list on the first entry.
void trevik_list_add(trevik_list_t *list, std::string name, std::string_view text);

// Reading a file: the list takes the input, then one definition after the
// other (the name is copied, the body viewed in place), and indexes them
// once all are in.
void trevik_list_hold_input(trevik_list_t list, trevik_region_t input, const struct stat *mapped_file);
void trevik_list_define(trevik_list_t list, std::string_view name, std::string_view body);
void trevik_list_index(trevik_list_t list);

// Before the program writes to the file `target`: when that is the mapped
// input, the list's texts move to a copy of it.
void trevik_list_keep_input(trevik_list_t list, const struct stat &target);

// Both take a null list, which holds no fragment.
trevik_fragment_t trevik_list_find(trevik_list_t list, std::string_view name);
void trevik_list_resolve(trevik_list_t list, trevik_lookup_t *lookups, size_t count);

// The fragments in list order, from trevik_list_first to a null next.
trevik_fragment_t trevik_list_first(trevik_list_t list);
trevik_fragment_t trevik_fragment_next(trevik_fragment_t f);
std::string_view trevik_fragment_name(trevik_fragment_t f);
const trevik_text_t &trevik_fragment_text(trevik_fragment_t f);

// A mark the expansion keeps on a fragment while expanding its text.
bool trevik_fragment_expanding(trevik_fragment_t f);
void trevik_fragment_set_expanding(trevik_fragment_t f, bool on);

// Dumps the list to standard output: each fragment as a separator line and
// its definition, and the separator once more at the end.
void trevik_list_print(trevik_list_t list);

#endif
