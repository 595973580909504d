// Output of the tangler: bytes gathered into large writes to a stream, and
// the copy of text that indents each line after the first.  Write errors
// stay in the stream's error indicator.
#ifndef TREVIK_WRITER_H
#define TREVIK_WRITER_H

#include <cstddef>
#include <cstdio>

typedef struct trevik_writer_struct *trevik_writer_t;

trevik_writer_t trevik_writer_new(FILE *out);
// Flushes what is left to the stream.
void trevik_writer_delete(trevik_writer_t w);

void trevik_writer_char(trevik_writer_t w, char c);
void trevik_writer_spaces(trevik_writer_t w, size_t n);
// Copies s..e, writing `indent` spaces after each line end.
void trevik_writer_copy(trevik_writer_t w, const char *s, const char *e, size_t indent);

#endif
