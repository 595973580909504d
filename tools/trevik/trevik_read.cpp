#include "trevik_read.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>

constexpr size_t npos = std::string_view::npos;

// Maps a regular file from the stream's position on, or reads the whole
// stream into memory; the list holds either.
static std::string_view load_input(trevik_list_t list, FILE *in)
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
    size_t cap = size_t(1) << 16, have = 0;
    trevik_region_t input = trevik_region_alloc(cap, false);
    while (size_t got = std::fread(input.get() + have, 1, cap - have, in)) {
        have += got;
        if (have == cap) {
            trevik_region_t bigger = trevik_region_alloc(2 * cap, false);
            std::memcpy(bigger.get(), input.get(), have);
            input = std::move(bigger);
            cap *= 2;
        }
    }
    const char *data = input.get();
    trevik_list_hold_input(list, std::move(input), nullptr);
    return {data, have};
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
// rather than walk lines.
static void read_chunks(trevik_list_t list, std::string_view in)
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
        size_t end = find_body_end(in, p);
        trevik_list_define(list, in.substr(start + 2, mark - start - 2), in.substr(p, end - p));
        p = line_after(in, end);
    }
    trevik_list_index(list);
}

trevik_list_t trevik_read(FILE *in)
{
    trevik_list_t list = trevik_list_new();
    read_chunks(list, load_input(list, in));
    if (!trevik_list_first(list)) {
        trevik_list_delete(list);
        return nullptr;
    }
    return list;
}
