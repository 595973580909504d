// Expansion: a text is written with each reference "<<name>>" replaced by
// the text of the fragment of that name, expanded in turn and indented to
// the column of the reference; an undefined name expands to nothing.  Each
// line end is written only when more text follows it, so an expansion
// never ends with one.
#ifndef TREVIK_EXPAND_H
#define TREVIK_EXPAND_H

#include <cstdio>
#include <string_view>

#include "trevik_list.h"

// Both return 0, or -1 after reporting a fragment that includes itself.
int trevik_expand(trevik_list_t list, std::string_view name, int indent, FILE *out);
int trevik_expand_text(trevik_list_t list, std::string_view text, int indent, FILE *out);

#endif
