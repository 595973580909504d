/*
 * Buffers output for a stdio stream and, while copying text, puts an indent after each line end.
 * Bytes gather in one fixed buffer between its start and pos, and go to the stream when the next
 * piece does not fit or the writer is deleted. Each path makes room first, then stores, then moves
 * pos, so output keeps the order of the calls.
 */
#include "trevik_writer.h"

#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr size_t writer_size = size_t(1) << 18;

struct trevik_writer_struct {
    FILE *out;
    char *pos;
    char *end;
    std::unique_ptr<char[]> buf;
};

trevik_writer_t trevik_writer_new(FILE *out)
{
    trevik_writer_t w = new trevik_writer_struct{out, nullptr, nullptr,
                                                 std::make_unique_for_overwrite<char[]>(writer_size)};
    w->pos = w->buf.get();
    w->end = w->pos + writer_size;
    return w;
}

static void writer_flush(trevik_writer_t w)
{
    std::fwrite(w->buf.get(), 1, size_t(w->pos - w->buf.get()), w->out);
    w->pos = w->buf.get();
}

// Deleting the writer hands over the bytes still buffered; the stream itself is neither flushed
// nor closed here.
void trevik_writer_delete(trevik_writer_t w)
{
    writer_flush(w);
    delete w;
}

// n must not exceed writer_size, since a flush frees no more than that.
static void writer_room(trevik_writer_t w, size_t n)
{
    if (size_t(w->end - w->pos) < n)
        writer_flush(w);
}

static void writer_put(trevik_writer_t w, const char *s, size_t n)
{
    if (n == 0)
        return;
    if (n > size_t(w->end - w->pos)) {
        writer_flush(w);
        // A piece as large as the whole buffer bypasses it; the flush just before keeps it behind
        // the earlier bytes.
        if (n >= writer_size) {
            std::fwrite(s, 1, n, w->out);
            return;
        }
    }
    std::memcpy(w->pos, s, n);
    w->pos += n;
}

void trevik_writer_char(trevik_writer_t w, char c)
{
    writer_room(w, 1);
    *w->pos++ = c;
}

constexpr char spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Copies 64 spaces each round but counts only those wanted: for n = 100, pos moves by 64, then by
// 36, and later output overwrites the surplus.
void trevik_writer_spaces(trevik_writer_t w, size_t n)
{
    for (;;) {
        writer_room(w, sizeof spaces);
        std::memcpy(w->pos, spaces, sizeof spaces);  // whole, as one fixed-size copy
        if (n <= sizeof spaces) {
            w->pos += n;
            return;
        }
        w->pos += sizeof spaces;
        n -= sizeof spaces;
    }
}

#if defined(__SSE2__)
// The spaces after a line end inside a block copy.
static void put_indent(trevik_writer_t w, size_t indent)
{
    if (indent <= sizeof spaces) {
        std::memcpy(w->pos, spaces, sizeof spaces);  // room kept by the caller
        w->pos += indent;
    } else {
        trevik_writer_spaces(w, indent);
    }
}

// Stores the block v, keeps it up to and with its first line end among its
// first n bytes, if any, and puts the indent after that line end.  Returns
// the number of bytes kept of v.
static unsigned put_block(trevik_writer_t w, __m128i v, unsigned n, size_t indent)
{
    // Reserves for the full 16-byte store and a full 64-space copy, however few bytes of either
    // are kept.
    writer_room(w, 16 + sizeof spaces);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->pos), v);
    // Bit i is set when byte i is a line end; the mask drops bits from n up. For "ab\ncd" and
    // indent 4, bit 2 gives k = 3, four spaces follow, and the next block starts at "c",
    // overwriting the rest of this store.
    const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) & ((1u << n) - 1);
    const unsigned k = hits ? unsigned(__builtin_ctz(hits)) + 1 : n;
    w->pos += k;
    if (hits)
        put_indent(w, indent);
    return k;
}

// Sixteen bytes at a time; the last few bytes go through a padded copy.
static void copy_blocks(trevik_writer_t w, const char *s, const char *e, size_t indent)
{
    while (e - s >= 16)
        s += put_block(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), 16, indent);
    if (s == e)
        return;
    // At most 15 bytes remain, so a 16-byte load from rest + done, with done at most 14, stays
    // inside the 32.
    char rest[32] = {};
    const unsigned n = unsigned(e - s);
    std::memcpy(rest, s, n);
    for (unsigned done = 0; done < n;)
        done += put_block(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rest + done)), n - done, indent);
}
#endif

// The first line gets no indent here, while a line end that closes the text is still followed by
// one.
void trevik_writer_copy(trevik_writer_t w, const char *s, const char *e, size_t indent)
{
    if (indent == 0) {
        writer_put(w, s, size_t(e - s));
        return;
    }
#if defined(__SSE2__)
    copy_blocks(w, s, e, indent);
#else
    while (s < e) {
        const void *nl = std::memchr(s, '\n', size_t(e - s));
        if (!nl) {
            writer_put(w, s, size_t(e - s));
            return;
        }
        const char *next = static_cast<const char *>(nl) + 1;
        writer_put(w, s, size_t(next - s));
        trevik_writer_spaces(w, indent);
        s = next;
    }
#endif
}
