// trevik: extracts program source from literate files in the noweb chunk
// format.  A file is read completely into a fragment list; named fragments
// are then expanded recursively, included text indented to the column of
// the reference that pulls it in.
#ifndef TREVIK_H
#define TREVIK_H

#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One named fragment: the bodies of all definitions of the name, in file
// order, each body line with its line end.  The text views storage of the
// list, or `joined` once a second definition has been added.
struct fragment_t {
    std::string name;
    std::string_view text;
    fragment_t *next;
    std::unique_ptr<std::string> joined;
    bool expanding;  // on while its text is being expanded (cycle check)
};

struct fragment_slot_t {
    size_t hash;
    fragment_t *fragment;  // null for a free slot
};

// Fragments in the order their names were first defined.  The list owns
// the fragment records, an open-addressing index by name, and the texts,
// kept one after another in large blocks.  The text being added grows at
// the end of the last block, from `piece_start` to `block_used`.
struct fragment_list_t {
    fragment_t *head;
    fragment_t *tail;
    std::deque<fragment_t> fragments;
    std::vector<fragment_slot_t> index;
    size_t count;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t block_size;
    size_t block_used;
    size_t piece_start;
};

// Appends a fragment, or extends the text of the fragment of that name.
// Creates the list on the first entry.
void add_entry(fragment_list_t **list, std::string name, std::string_view text);

// Reads a whole stream; null when it holds no chunk.  The caller checks the
// stream's error indicator.
fragment_list_t *build_fragment_list(FILE *in);

void delete_fragment_list(fragment_list_t *list);

// Both return 0, or -1 after reporting a fragment that includes itself.
int expand_fragment(std::string_view name, int indent, fragment_list_t *list, FILE *out);
int expand_fragment_data(std::string_view text, int indent, fragment_list_t *list, FILE *out);

void print_help();
void print_fragment_list(const fragment_list_t *list);

int noweb_main(int argc, char **argv);
int trevik_process(const char *path, std::string_view extension, std::string_view prefix,
                   bool underscore, bool list);
int trevik_main(int argc, char **argv);

#endif
