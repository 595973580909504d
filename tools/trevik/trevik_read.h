// Reading a literate file into a fragment list.  Outside a chunk, a line
// that begins with "<<" and holds ">>=" is a chunk header, naming the chunk
// by what lies between the two; the chunk's body runs to the next line that
// begins with "@", or to the end of the input.  Everything else is
// documentation.  A regular file is mapped from the stream's position on;
// any other stream is read whole into memory.  A chunk name may hold any
// byte but zero, which would cut it short as a file name.
#ifndef TREVIK_READ_H
#define TREVIK_READ_H

#include <cstddef>
#include <cstdio>

#include "trevik_list.h"

enum trevik_read_status_t {
    TREVIK_READ_OK,
    TREVIK_READ_TOO_LARGE,  // the input, or what it makes, cannot be held in memory
    TREVIK_READ_ZERO_NAME,  // a chunk name holds a zero byte
};

struct trevik_read_t {
    trevik_list_t list;  // null when the stream holds no chunk or cannot be read
    trevik_read_status_t status;
    size_t line;  // of the header of a name with a zero byte, from 1 at the stream's position
};

// Reads a stream, holding at most `limit` bytes of one that is not mapped.
// The caller checks the stream's error indicator.
trevik_read_t trevik_read(FILE *in, size_t limit);

#endif
