// Reading a literate file into a fragment list.  Outside a chunk, a line
// that begins with "<<" and holds ">>=" is a chunk header, naming the chunk
// by what lies between the two; the chunk's body runs to the next line that
// begins with "@", or to the end of the input.  Everything else is
// documentation.  A regular file is mapped from the stream's position on;
// any other stream is read whole into memory.
#ifndef TREVIK_READ_H
#define TREVIK_READ_H

#include <cstdio>

#include "trevik_list.h"

// The list of a stream; null when it holds no chunk.  The caller checks
// the stream's error indicator.
trevik_list_t trevik_read(FILE *in);

#endif
