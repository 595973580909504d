#include "trevik_read.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

constexpr size_t npos = std::string_view::npos;

// Reads the whole stream into memory, up to `limit` bytes; a longer one
// cannot be held, as when memory runs out.  The block grows to at most one
// byte past the limit, which tells a stream of `limit` bytes from a longer
// one.
static trevik_region_t read_stream(FILE *in, size_t limit, size_t *size)
{
    limit = std::min(limit, SIZE_MAX / 2);
    size_t cap = std::min(size_t(1) << 16, limit + 1), have = 0;
    trevik_region_t input = trevik_region_alloc(cap, false);
    while (size_t got = std::fread(input.get() + have, 1, cap - have, in)) {
        have += got;
        if (have > limit)
            throw std::bad_alloc();
        if (have == cap) {
            const size_t bigger = std::min(2 * cap, limit + 1);
            trevik_region_grow(input, have, bigger);
            cap = bigger;
        }
    }
    *size = have;
    return input;
}

// Maps a regular file from the stream's position on, or reads the whole
// stream into memory; the list holds either.
static std::string_view load_input(trevik_list_t list, FILE *in, size_t limit)
{
    const int fd = fileno(in);
    const off_t at = fd < 0 ? -1 : ftello(in);
    struct stat st;
    if (at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at) {
        const size_t size = size_t(st.st_size);
        void *data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            trevik_region_t mapped(static_cast<char *>(data), trevik_region_free_t{size});
            trevik_list_hold_input(list, std::move(mapped), &st);
            return std::string_view(static_cast<const char *>(data), size).substr(size_t(at));
        }
    }
    size_t size;
    trevik_region_t input = read_stream(in, limit, &size);
    const char *data = input.get();
    trevik_list_hold_input(list, std::move(input), nullptr);
    return {data, size};
}

static size_t line_after(std::string_view in, size_t pos)
{
    size_t eol = in.find('\n', pos);
    return eol == npos ? in.size() : eol + 1;
}

// The first "@" at a line start from `line`, itself a line start.
static size_t find_body_end(std::string_view in, size_t line)
{
    size_t at = in.find('@', line);
    while (at != npos && at > line && in[at - 1] != '\n')
        at = in.find('@', at + 1);
    return at == npos ? in.size() : at;
}

// Outside a chunk only lines holding ">>=" can be headers; inside one only
// lines beginning with "@" end it, so both states search for their mark
// rather than walk lines.  Lines are counted only for a message.
static trevik_read_status_t read_chunks(trevik_list_t list, std::string_view in, size_t *line)
{
    size_t p = 0;  // always at the start of a line
    while (p < in.size()) {
        size_t mark = in.find(">>=", p);
        if (mark == npos)
            break;
        size_t start = in.rfind('\n', mark);
        start = start == npos ? 0 : start + 1;
        p = line_after(in, mark);
        if (in.compare(start, 2, "<<") != 0)
            continue;
        const std::string_view name = in.substr(start + 2, mark - start - 2);
        if (name.find('\0') != npos) {
            *line = 1 + size_t(std::count(in.begin(), in.begin() + ptrdiff_t(start), '\n'));
            return TREVIK_READ_ZERO_NAME;
        }
        size_t end = find_body_end(in, p);
        trevik_list_define(list, name, in.substr(p, end - p));
        p = line_after(in, end);
    }
    trevik_list_index(list);
    return TREVIK_READ_OK;
}

trevik_read_t trevik_read(FILE *in, size_t limit)
{
    trevik_read_t read{nullptr, TREVIK_READ_OK, 0};
    try {
        read.list = trevik_list_new();
        read.status = read_chunks(read.list, load_input(read.list, in, limit), &read.line);
    } catch (const std::bad_alloc &) {
        read.status = TREVIK_READ_TOO_LARGE;
    }
    if (read.status != TREVIK_READ_OK || !trevik_list_first(read.list)) {
        trevik_list_delete(read.list);
        read.list = nullptr;
    }
    return read;
}
