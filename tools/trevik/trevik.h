// trevik: extracts program source from literate files of named chunks.  A
// file is read completely into a fragment list; named fragments are then
// expanded recursively, included text indented to the column of the
// reference that pulls it in.
#ifndef TREVIK_H
#define TREVIK_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A definition body after the first one of a fragment.  The bodies after
// the first form a ring: the text points to the last, the last to the
// second body.
struct text_piece_t {
    std::string_view body;
    text_piece_t *next;
};

// The text of a fragment: the bodies of all definitions of its name in file
// order, each body line with its line end, read as one string.  The bodies
// are views of the list's input or of copies the list owns.  All bodies but
// the first are non-empty, and all but the last end with a line end.
struct fragment_text_t {
    std::string_view first;
    text_piece_t *last;  // null while there is only the first body

    friend bool operator==(const fragment_text_t &text, std::string_view s);
    friend std::ostream &operator<<(std::ostream &os, const fragment_text_t &text);
};

// One named fragment; the name views a copy the list owns.
struct fragment_t {
    std::string_view name;
    fragment_text_t text;
    fragment_t *next;
    uint32_t hash;   // of the name
    bool expanding;  // on while its text is being expanded (cycle check)
};

struct fragment_slot_t {
    uint32_t tag;     // the name's hash
    uint32_t record;  // number of the fragment record + 1; 0 for a free slot
};

// Memory the list owns: blocks from the heap, large ones mapped in huge
// pages where the system offers them, or the mapped input file.
struct region_free_t {
    size_t mapped_size;  // 0 for a block from the heap
    void operator()(char *data) const;
};
using region_t = std::unique_ptr<char[], region_free_t>;

// Fragments in the order their names were first defined.  The list owns
// the fragment records (numbered, in blocks; reading a stream makes one for
// each definition and then merges those of one name into the first), an
// open-addressing index of `index_size` slots by name, the names read,
// packed in blocks (`name_pos` and `name_end` bound the room left in the
// last), and the input that bodies view: the mapped file, or the whole
// stream read into memory when it cannot be mapped.  A mapped file is
// copied into memory before the program writes to it.  `owned` keeps the
// names and texts given to add_entry and the last line of an input that
// lacks a line end, given one.
struct fragment_list_t {
    fragment_t *head;
    fragment_t *tail;
    size_t count;
    region_t index;
    size_t index_size;
    std::vector<region_t> blocks;
    size_t records;
    std::deque<text_piece_t> pieces;
    std::deque<std::string> owned;
    std::vector<region_t> name_blocks;
    char *name_pos;
    char *name_end;
    region_t input;
    bool input_mapped;  // input is the file below, mapped
    dev_t input_device;
    ino_t input_inode;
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
