#include "trevik.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t npos = std::string_view::npos;

bool starts_with(const char *arg, const char *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// ---------------------------------------------------------------- texts

// Calls visit for each body of a text in order.
template <class Visit>
void text_bodies(const fragment_text_t &text, Visit visit)
{
    visit(text.first);
    if (text.last)
        for (const text_piece_t *p = text.last->next;; p = p->next) {
            visit(p->body);
            if (p == text.last)
                break;
        }
}

void text_append(fragment_list_t *list, fragment_text_t &text, std::string_view body)
{
    if (body.empty())
        return;
    std::string_view &last = text.last ? text.last->body : text.first;
    if (last.empty()) {
        last = body;
    } else if (last.back() != '\n') {
        // Only a text given without its last line end gets here: that line
        // runs on into the new body.
        last = list->owned.emplace_back(std::string(last).append(body));
    } else {
        text_piece_t *p = &list->pieces.emplace_back(text_piece_t{body, nullptr});
        p->next = text.last ? text.last->next : p;
        if (text.last)
            text.last->next = p;
        text.last = p;
    }
}

// ---------------------------------------------------------------- memory

constexpr size_t huge_page = size_t(1) << 21;

// A block of at least `size` bytes, zero-filled when asked.  Blocks of a
// huge page or more are mapped (zero-filled), rounded up to whole huge
// pages and advised to use them: one huge page costs far less to fault in
// than the small pages it replaces, and takes one address translation.
region_t region_alloc(size_t size, bool zeroed)
{
    if (size >= huge_page) {
        size_t mapped = (size + huge_page - 1) & ~(huge_page - 1);
        void *data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            madvise(data, mapped, MADV_HUGEPAGE);
            return region_t(static_cast<char *>(data), region_free_t{mapped});
        }
    }
    return region_t(zeroed ? new char[size]() : new char[size], region_free_t{0});
}

// Records are kept in blocks of 2^block_bits, nearly a huge page.  The
// first block comes from the heap, so that a small list touches only the
// pages its records use.
constexpr size_t block_bits = 15;
constexpr size_t block_mask = (size_t(1) << block_bits) - 1;
static_assert(sizeof(fragment_t) << block_bits <= huge_page);

fragment_t *record_at(const fragment_list_t *list, size_t number)
{
    return reinterpret_cast<fragment_t *>(list->blocks[number >> block_bits].get()) + (number & block_mask);
}

// A new record, numbered list->records - 1.
fragment_t *record_new(fragment_list_t *list)
{
    if ((list->records & block_mask) == 0)
        list->blocks.push_back(list->blocks.empty() ? region_alloc(sizeof(fragment_t) << block_bits, false)
                                                    : region_alloc(huge_page, false));
    return record_at(list, list->records++);
}

// ---------------------------------------------------------------- index

uint64_t load_word(const char *p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// A name of fewer than eight bytes as one word.
uint64_t load_short(const char *p, size_t n)
{
    uint64_t word = 0;
    for (size_t i = 0; i < n; i++)
        word = word << 8 | uint8_t(p[i]);
    return word;
}

// Mixes the name eight bytes at a time; a name of eight bytes or more ends
// with the word of its last eight bytes.
uint32_t name_hash(std::string_view name)
{
    constexpr uint64_t mul = 0xff51afd7ed558ccdULL;
    const char *p = name.data();
    const size_t n = name.size();
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
    if (n < 8) {
        h = (h ^ load_short(p, n)) * mul;
    } else {
        for (size_t i = 0; i + 8 < n; i += 8) {
            h = (h ^ load_word(p + i)) * mul;
            h ^= h >> 29;
        }
        h = (h ^ load_word(p + n - 8)) * mul;
    }
    h ^= h >> 32;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
    return uint32_t(h);
}

fragment_slot_t *index_slots(const fragment_list_t *list)
{
    return reinterpret_cast<fragment_slot_t *>(list->index.get());
}

fragment_t *fragment_find_hashed(const fragment_list_t *list, std::string_view name, uint32_t hash)
{
    if (!list || list->index_size == 0)
        return nullptr;
    const fragment_slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (!slots[i].record)
            return nullptr;
        if (slots[i].tag == hash) {
            fragment_t *f = record_at(list, slots[i].record - 1);
            if (f->name == name)
                return f;
        }
    }
}

fragment_t *fragment_find(const fragment_list_t *list, std::string_view name)
{
    return fragment_find_hashed(list, name, name_hash(name));
}

void index_place(fragment_slot_t *slots, size_t size, fragment_slot_t slot)
{
    const size_t mask = size - 1;
    size_t i = slot.tag & mask;
    while (slots[i].record)
        i = (i + 1) & mask;
    slots[i] = slot;
}

// An index of at least 64 slots, at most half full with `names` names.
void index_reserve(fragment_list_t *list, size_t names)
{
    if (2 * names <= list->index_size)
        return;
    size_t size = std::max<size_t>(64, 2 * list->index_size);
    while (size < 2 * names)
        size *= 2;
    region_t bigger = region_alloc(size * sizeof(fragment_slot_t), true);
    fragment_slot_t *slots = reinterpret_cast<fragment_slot_t *>(bigger.get());
    const fragment_slot_t *old = index_slots(list);
    for (size_t i = 0; i < list->index_size; i++)
        if (old[i].record)
            index_place(slots, size, old[i]);
    list->index = std::move(bigger);
    list->index_size = size;
}

// Appends a record, whose name the list does not hold yet, to the list and
// its index.
void fragment_link(fragment_list_t *list, fragment_t *f, size_t number)
{
    (list->tail ? list->tail->next : list->head) = f;
    list->tail = f;
    index_place(index_slots(list), list->index_size, {f->hash, uint32_t(number + 1)});
    list->count++;
}

fragment_t *fragment_new(fragment_list_t *list, std::string_view name, uint32_t hash)
{
    return new (record_new(list)) fragment_t{name, {{}, nullptr}, nullptr, hash, false};
}

// ---------------------------------------------------------------- reading

// Maps a regular file from the stream's position on, or reads the whole
// stream into memory.
std::string_view load_input(fragment_list_t *list, FILE *in)
{
    const int fd = fileno(in);
    const off_t at = fd < 0 ? -1 : ftello(in);
    struct stat st;
    if (at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at) {
        const size_t size = size_t(st.st_size);
        void *data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            list->input = region_t(static_cast<char *>(data), region_free_t{size});
            list->input_mapped = true;
            list->input_device = st.st_dev;
            list->input_inode = st.st_ino;
            return std::string_view(list->input.get(), size).substr(size_t(at));
        }
    }
    size_t cap = size_t(1) << 16, have = 0;
    list->input = region_alloc(cap, false);
    while (size_t got = std::fread(list->input.get() + have, 1, cap - have, in)) {
        have += got;
        if (have == cap) {
            region_t bigger = region_alloc(2 * cap, false);
            std::memcpy(bigger.get(), list->input.get(), have);
            list->input = std::move(bigger);
            cap *= 2;
        }
    }
    return {list->input.get(), have};
}

// Before the program writes to the file `target`: when that is the mapped
// input, the list's views move to a copy of it, as writing would change or
// cut off the pages they view.
void input_keep(fragment_list_t *list, const struct stat &target)
{
    if (!list || !list->input_mapped || target.st_dev != list->input_device ||
        target.st_ino != list->input_inode)
        return;
    const size_t size = list->input.get_deleter().mapped_size;
    region_t copy = region_alloc(size, false);
    std::memcpy(copy.get(), list->input.get(), size);
    const char *old = list->input.get();
    auto rebase = [&](std::string_view &v) {
        if (v.data() >= old && v.data() <= old + size)
            v = std::string_view(copy.get() + (v.data() - old), v.size());
    };
    for (size_t n = 0; n < list->records; n++)
        rebase(record_at(list, n)->text.first);
    for (text_piece_t &p : list->pieces)
        rebase(p.body);
    list->input = std::move(copy);
    list->input_mapped = false;
}

size_t line_after(std::string_view in, size_t pos)
{
    size_t eol = in.find('\n', pos);
    return eol == npos ? in.size() : eol + 1;
}

// The first "@" at a line start from `line`, itself a line start.
size_t find_body_end(std::string_view in, size_t line)
{
    size_t at = in.find('@', line);
    while (at != npos && at > line && in[at - 1] != '\n')
        at = in.find('@', at + 1);
    return at == npos ? in.size() : at;
}

// A last line without line end goes in as a copy with one.
void add_body(fragment_list_t *list, fragment_text_t &text, std::string_view body)
{
    if (!body.empty() && body.back() != '\n') {
        size_t cut = body.rfind('\n') + 1;  // 0 when there is none
        text_append(list, text, body.substr(0, cut));
        body = list->owned.emplace_back(std::string(body.substr(cut)) + '\n');
    }
    text_append(list, text, body);
}

// Indexes the records made for the definitions, in file order: the first
// record of a name becomes its fragment, the bodies of a later one go to
// the end of that fragment's text.  The index slots are fetched some
// records ahead, so that their cache misses overlap.
void merge_definitions(fragment_list_t *list)
{
    constexpr size_t ahead = 16;
    index_reserve(list, list->records);
    const fragment_slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t n = 0; n < list->records; n++) {
        if (n + ahead < list->records)
            __builtin_prefetch(&slots[record_at(list, n + ahead)->hash & mask]);
        fragment_t *r = record_at(list, n);
        if (fragment_t *f = fragment_find_hashed(list, r->name, r->hash))
            text_bodies(r->text, [&](std::string_view body) { text_append(list, f->text, body); });
        else
            fragment_link(list, r, n);
    }
}

// A copy of a name read, packed with the others: the look-ups that compare
// names then read a few pages rather than pages all over the input.  The
// first block comes from the heap, so that a small list stays small.
std::string_view name_keep(fragment_list_t *list, std::string_view name)
{
    if (!list->name_pos || size_t(list->name_end - list->name_pos) < name.size()) {
        const size_t size = std::max(name.size(), list->name_blocks.empty() ? size_t(1) << 16 : huge_page);
        list->name_pos = list->name_blocks.emplace_back(region_alloc(size, false)).get();
        list->name_end = list->name_pos + size;
    }
    std::memcpy(list->name_pos, name.data(), name.size());
    list->name_pos += name.size();
    return {list->name_pos - name.size(), name.size()};
}

// Splits the input into chunks, one record for each.  Outside a chunk only
// lines holding ">>=" can be headers; inside one only lines beginning with
// "@" end it, so both states search for their mark rather than walk lines.
void read_chunks(fragment_list_t *list, std::string_view in)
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
        std::string_view name = name_keep(list, in.substr(start + 2, mark - start - 2));
        add_body(list, fragment_new(list, name, name_hash(name))->text, in.substr(p, end - p));
        p = line_after(in, end);
    }
    merge_definitions(list);
}

// ---------------------------------------------------------------- writing

// Output gathered into large writes to the stream.
struct writer_t {
    FILE *out;
    char *pos;
    char *end;
    std::unique_ptr<char[]> buf;
};

constexpr size_t writer_size = size_t(1) << 18;

void writer_flush(writer_t *w)
{
    std::fwrite(w->buf.get(), 1, size_t(w->pos - w->buf.get()), w->out);
    w->pos = w->buf.get();
}

void writer_room(writer_t *w, size_t n)
{
    if (size_t(w->end - w->pos) < n)
        writer_flush(w);
}

void writer_put(writer_t *w, const char *s, size_t n)
{
    if (n == 0)
        return;
    if (n > size_t(w->end - w->pos)) {
        writer_flush(w);
        if (n >= writer_size) {
            std::fwrite(s, 1, n, w->out);
            return;
        }
    }
    std::memcpy(w->pos, s, n);
    w->pos += n;
}

void writer_char(writer_t *w, char c)
{
    writer_room(w, 1);
    *w->pos++ = c;
}

constexpr char spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void writer_spaces(writer_t *w, size_t n)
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

// The spaces after a line end inside a block copy.
void put_indent(writer_t *w, size_t indent)
{
    if (indent <= sizeof spaces) {
        std::memcpy(w->pos, spaces, sizeof spaces);  // room kept by the caller
        w->pos += indent;
    } else {
        writer_spaces(w, indent);
    }
}

#if defined(__SSE2__)
// Stores the block v, keeps it up to and with its first line end among its
// first n bytes, if any, and puts the indent after that line end.  Returns
// the number of bytes kept of v.
unsigned put_block(writer_t *w, __m128i v, unsigned n, size_t indent)
{
    writer_room(w, 16 + sizeof spaces);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->pos), v);
    const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) & ((1u << n) - 1);
    const unsigned k = hits ? unsigned(__builtin_ctz(hits)) + 1 : n;
    w->pos += k;
    if (hits)
        put_indent(w, indent);
    return k;
}

// Copies s..e, writing `indent` spaces after each line end, sixteen bytes
// at a time; the last few bytes go through a padded copy.
void copy_blocks(writer_t *w, const char *s, const char *e, size_t indent)
{
    while (e - s >= 16)
        s += put_block(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), 16, indent);
    if (s == e)
        return;
    char rest[32] = {};
    const unsigned n = unsigned(e - s);
    std::memcpy(rest, s, n);
    for (unsigned done = 0; done < n;)
        done += put_block(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rest + done)), n - done, indent);
}
#endif

// Copies s..e, writing `indent` spaces after each line end.
void copy_indented(writer_t *w, const char *s, const char *e, size_t indent)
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
        writer_spaces(w, indent);
        s = next;
    }
#endif
}

// ---------------------------------------------------------------- expanding

// A reference in a body: the "<<" at `open`, the ">>" at `close`, and the
// fragment it names (null when the name is undefined).
struct ref_t {
    const char *open;
    const char *close;
    fragment_t *target;
    uint32_t hash;
};

#if defined(__SSE2__)
// Bit i tells whether s[i] and s[i + 1] are both c; reads s[0..16].
unsigned pair_bits(const char *s, __m128i c)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 1));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c), _mm_cmpeq_epi8(b, c))));
}
#endif

// The first "<<" in s..e, or null.
const char *find_open(const char *s, const char *e)
{
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    for (; e - s >= 17; s += 16)
        if (const unsigned hits = pair_bits(s, lt))
            return s + __builtin_ctz(hits);
#endif
    for (; e - s >= 2; s++)
        if (s[0] == '<' && s[1] == '<')
            return s;
    return nullptr;
}

// The line end from s on, or null when the line runs to e; *close becomes
// the first ">>" before it, or null.
const char *find_line_end(const char *s, const char *e, const char **close)
{
    *close = nullptr;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n'), gt = _mm_set1_epi8('>');
    for (; e - s >= 17; s += 16) {
        const unsigned ends = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), nl)));
        const unsigned closes = *close ? 0 : pair_bits(s, gt);
        if (closes && (!ends || __builtin_ctz(closes) < __builtin_ctz(ends)))
            *close = s + __builtin_ctz(closes);
        if (ends)
            return s + __builtin_ctz(ends);
    }
#endif
    for (; s < e; s++) {
        if (*s == '\n')
            return s;
        if (!*close && e - s >= 2 && s[0] == '>' && s[1] == '>')
            *close = s;
    }
    return nullptr;
}

std::string_view ref_name(const ref_t &r)
{
    return std::string_view(r.open + 2, size_t(r.close - r.open - 2));
}

// Looks up the fragments that the references refs[first..] name.  Each
// look-up would wait in turn for an index slot, a record and a name to come
// from memory; fetching the slots of all references, then the records and
// the names in their home slots, and then the start of the texts found,
// lets those waits overlap.
void resolve_refs(const fragment_list_t *list, std::vector<ref_t> &refs, size_t first)
{
    constexpr size_t text_ahead = 512;  // bytes of each text found
    if (!list || list->index_size == 0)
        return;
    const fragment_slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t i = first; i < refs.size(); i++)
        __builtin_prefetch(&slots[refs[i].hash & mask]);
    // The record in the home slot of a reference when its tag matches.
    auto home_record = [&](const ref_t &r) -> const fragment_t * {
        const fragment_slot_t &home = slots[r.hash & mask];
        return home.record && home.tag == r.hash ? record_at(list, home.record - 1) : nullptr;
    };
    for (size_t i = first; i < refs.size(); i++)
        if (const fragment_t *f = home_record(refs[i]))
            __builtin_prefetch(f);
    for (size_t i = first; i < refs.size(); i++)
        if (const fragment_t *f = home_record(refs[i]))
            __builtin_prefetch(f->name.data());
    for (size_t i = first; i < refs.size(); i++) {
        refs[i].target = fragment_find_hashed(list, ref_name(refs[i]), refs[i].hash);
        if (const fragment_t *target = refs[i].target) {
            std::string_view text = target->text.first;
            for (size_t at = 0; at < std::min(text.size(), text_ahead); at += 64)
                __builtin_prefetch(text.data() + at);
        }
    }
}

// Appends the references of the body s..e: in each line the first "<<"
// when a ">>" follows it in the line, with the fragment it names.
void find_refs(const char *s, const char *e, const fragment_list_t *list, std::vector<ref_t> &refs)
{
    const size_t first = refs.size();
    while (const char *lt = find_open(s, e)) {
        const char *close;
        const char *nl = find_line_end(lt + 2, e, &close);
        if (close) {
            refs.push_back({lt, close, nullptr, 0});
            refs.back().hash = name_hash(ref_name(refs.back()));
        }
        // The rest of the line holds no reference.
        if (!nl)
            break;
        s = nl + 1;
    }
    resolve_refs(list, refs, first);
}

// One text being expanded: the rest of its current body, and the bodies
// after it.  The references of the current body are refs[ref..refs_end)
// of the expansion's list, which holds those of the enclosing frames below
// refs_base.
struct frame_t {
    fragment_t *fragment;  // null for a text that belongs to no fragment
    const char *begin;
    const char *pos;
    const char *end;
    const text_piece_t *next_body;  // null after the last body
    const text_piece_t *last_body;
    size_t indent;
    size_t refs_base;
    size_t ref;
    size_t refs_end;
};

void frame_enter(frame_t *f, std::string_view body, const fragment_list_t *list, std::vector<ref_t> &refs)
{
    f->begin = f->pos = body.data();
    f->end = body.data() + body.size();
    refs.resize(f->refs_base);
    if (!body.empty())
        find_refs(f->begin, f->end, list, refs);
    f->ref = f->refs_base;
    f->refs_end = refs.size();
}

frame_t frame_start(fragment_t *fragment, const fragment_text_t &text, size_t indent,
                    const fragment_list_t *list, std::vector<ref_t> &refs)
{
    frame_t f{fragment, nullptr, nullptr, nullptr, text.last ? text.last->next : nullptr, text.last,
              indent, refs.size(), 0, 0};
    frame_enter(&f, text.first, list, refs);
    return f;
}

// Moves to the next body; false at the end of the text.
bool frame_next_body(frame_t *f, const fragment_list_t *list, std::vector<ref_t> &refs)
{
    if (!f->next_body)
        return false;
    std::string_view body = f->next_body->body;
    f->next_body = f->next_body == f->last_body ? nullptr : f->next_body->next;
    frame_enter(f, body, list, refs);
    return true;
}

void report_cycle(const std::vector<frame_t> &stack, const fragment_t *again)
{
    auto from = std::find_if(stack.begin(), stack.end(),
                             [again](const frame_t &f) { return f.fragment == again; });
    std::string chain = "<<" + std::string(again->name) + ">>";
    for (auto f = from + 1; f != stack.end(); ++f)
        chain += " -> <<" + std::string(f->fragment->name) + ">>";
    chain += " -> <<" + std::string(again->name) + ">>";
    std::fprintf(stderr, "Fragment includes itself: %s\n", chain.c_str());
}

// Writes the top text of the stack up to its next reference to a defined
// fragment, and returns that fragment (null at the end of the text).  Each
// line end is written only when more text follows it, and then the indent
// of the next line.
fragment_t *expand_step(frame_t *f, const fragment_list_t *list, std::vector<ref_t> &refs, writer_t *w,
                        size_t *inner_indent)
{
    for (;;) {
        while (f->ref < f->refs_end) {
            const ref_t r = refs[f->ref++];
            copy_indented(w, f->pos, r.open, f->indent);
            f->pos = r.close + 2;
            if (r.target) {
                const char *line = r.open;
                while (line > f->begin && line[-1] != '\n')
                    line--;
                *inner_indent = f->indent + size_t(r.open - line);
                return r.target;
            }
        }
        const bool held = f->pos < f->end && f->end[-1] == '\n';  // the last line end
        copy_indented(w, f->pos, held ? f->end - 1 : f->end, f->indent);
        f->pos = f->end;
        if (!frame_next_body(f, list, refs))
            return nullptr;
        if (held) {
            writer_char(w, '\n');
            writer_spaces(w, f->indent);
        }
    }
}

// Expands with an explicit stack, so that deep nesting needs no deep
// recursion.
int expand_text(fragment_t *owner, const fragment_text_t &text, size_t indent,
                const fragment_list_t *list, writer_t *w)
{
    std::vector<ref_t> refs;
    std::vector<frame_t> stack;
    stack.push_back(frame_start(owner, text, indent, list, refs));
    if (owner)
        owner->expanding = true;
    while (!stack.empty()) {
        size_t inner_indent = 0;
        fragment_t *inner = expand_step(&stack.back(), list, refs, w, &inner_indent);
        if (!inner) {
            if (stack.back().fragment)
                stack.back().fragment->expanding = false;
            refs.resize(stack.back().refs_base);
            stack.pop_back();
        } else if (inner->expanding) {
            report_cycle(stack, inner);
            for (frame_t &f : stack)
                if (f.fragment)
                    f.fragment->expanding = false;
            return -1;
        } else {
            inner->expanding = true;
            stack.push_back(frame_start(inner, inner->text, inner_indent, list, refs));
        }
    }
    return 0;
}

int expand_into(fragment_t *owner, const fragment_text_t &text, int indent,
                const fragment_list_t *list, FILE *out)
{
    writer_t w{out, nullptr, nullptr, std::make_unique_for_overwrite<char[]>(writer_size)};
    w.pos = w.buf.get();
    w.end = w.pos + writer_size;
    int status = expand_text(owner, text, indent > 0 ? size_t(indent) : 0, list, &w);
    writer_flush(&w);
    return status;
}

// ---------------------------------------------------------------- files

// Reads a file into *list; open_failure is the message for a file that
// cannot be opened.
int read_fragments(const char *path, const char *open_failure, fragment_list_t **list)
{
    FILE *in = std::fopen(path, "r");
    if (!in) {
        std::fprintf(stderr, open_failure, path);
        return -1;
    }
    *list = build_fragment_list(in);
    bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "Error reading %s\n", path);
        delete_fragment_list(*list);
        return -1;
    }
    return 0;
}

int write_fragment(fragment_t *fragment, fragment_list_t *list, const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        input_keep(list, st);
    FILE *out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "Error opening %s for output\n", path.c_str());
        return -1;
    }
    int status = expand_fragment(fragment->name, 0, list, out);
    if (status == 0)
        std::fputc('\n', out);
    bool failed = std::ferror(out);
    if (std::fclose(out) != 0)
        failed = true;
    if (failed && status == 0) {
        std::fprintf(stderr, "Error writing %s\n", path.c_str());
        status = -1;
    }
    return status;
}

}  // namespace

bool operator==(const fragment_text_t &text, std::string_view s)
{
    bool same = true;
    text_bodies(text, [&](std::string_view body) {
        same = same && s.substr(0, body.size()) == body;
        s.remove_prefix(std::min(body.size(), s.size()));
    });
    return same && s.empty();
}

std::ostream &operator<<(std::ostream &os, const fragment_text_t &text)
{
    text_bodies(text, [&os](std::string_view body) { os << body; });
    return os;
}

void region_free_t::operator()(char *data) const
{
    if (mapped_size)
        munmap(data, mapped_size);
    else
        delete[] data;
}

void add_entry(fragment_list_t **list, std::string name, std::string_view text)
{
    if (!*list)
        *list = new fragment_list_t{};
    const uint32_t hash = name_hash(name);
    fragment_t *f = fragment_find_hashed(*list, name, hash);
    if (!f) {
        index_reserve(*list, (*list)->count + 1);
        f = fragment_new(*list, (*list)->owned.emplace_back(std::move(name)), hash);
        fragment_link(*list, f, (*list)->records - 1);
    }
    if (!text.empty())
        text_append(*list, f->text, (*list)->owned.emplace_back(text));
}

fragment_list_t *build_fragment_list(FILE *in)
{
    fragment_list_t *list = new fragment_list_t{};
    read_chunks(list, load_input(list, in));
    if (!list->head) {
        delete list;
        return nullptr;
    }
    return list;
}

void delete_fragment_list(fragment_list_t *list)
{
    delete list;
}

int expand_fragment(std::string_view name, int indent, fragment_list_t *list, FILE *out)
{
    fragment_t *f = fragment_find(list, name);
    return f ? expand_into(f, f->text, indent, list, out) : 0;
}

int expand_fragment_data(std::string_view text, int indent, fragment_list_t *list, FILE *out)
{
    return expand_into(nullptr, {text, nullptr}, indent, list, out);
}

void print_help()
{
    std::fputs("Syntax:\n"
               "\n"
               "  trevik -Rroot nwfile\n"
               "\n"
               "    Noweb compatibility mode.  Expand listed root fragments\n"
               "    to stdout from the specified nwfile.  Only one file can\n"
               "    be handled at a time.\n"
               "\n"
               "  trevik [-ddir] [-underscore] [-list] .ext nwfiles\n"
               "\n"
               "    Process all fragments with the given extension and write\n"
               "    them to appropriately named files in a given output dir.\n"
               "    If the -underscore option is specified, all dash chars are\n"
               "    replaced by underscores.\n"
               "\n"
               "    If -list is specified, the (pathed) names of the files\n"
               "    that would be generated are printed to the standard output.\n"
               "    In this case, the files themselves are not specified.\n"
               "\n",
               stderr);
}

void print_fragment_list(const fragment_list_t *list)
{
    static const char separator[] = "-------------------------------------------------------\n";
    for (const fragment_t *f = list ? list->head : nullptr; f; f = f->next) {
        std::fputs(separator, stdout);
        std::fputs("<<", stdout);
        std::fwrite(f->name.data(), 1, f->name.size(), stdout);
        std::fputs(">>=\n", stdout);
        text_bodies(f->text, [](std::string_view body) { std::fwrite(body.data(), 1, body.size(), stdout); });
    }
    std::fputs(separator, stdout);
}

int noweb_main(int argc, char **argv)
{
    const char *file = nullptr;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-')
            continue;
        if (file) {
            std::fputs("Can only process one file at a time.\n", stderr);
            return -1;
        }
        file = argv[i];
    }
    if (!file) {
        std::fputs("Could not find file name\n", stderr);
        return -1;
    }
    fragment_list_t *list;
    if (read_fragments(file, "Could not find file %s\n", &list) < 0)
        return -1;
    struct stat st;
    if (fstat(fileno(stdout), &st) == 0)
        input_keep(list, st);
    int status = 0;
    for (int i = 1; i < argc && status == 0; i++) {
        if (starts_with(argv[i], "-R"))
            status = expand_fragment(argv[i] + 2, 0, list, stdout);
        if (status == 0)
            std::fputc('\n', stdout);
    }
    delete_fragment_list(list);
    return status;
}

int trevik_process(const char *path, std::string_view extension, std::string_view prefix,
                   bool underscore, bool list_only)
{
    fragment_list_t *list;
    if (read_fragments(path, "Could not open %s for input\n", &list) < 0)
        return -1;
    int status = 0;
    for (fragment_t *f = list ? list->head : nullptr; f && status == 0; f = f->next) {
        size_t dot = f->name.rfind('.');
        if (dot == npos || f->name.substr(dot + 1) != extension)
            continue;
        std::string out_path(prefix);
        out_path += f->name;
        if (underscore)
            std::replace(out_path.begin() + ptrdiff_t(prefix.size()), out_path.end(), '-', '_');
        if (list_only) {
            out_path += '\n';
            std::fwrite(out_path.data(), 1, out_path.size(), stdout);
        } else {
            status = write_fragment(f, list, out_path);
        }
    }
    delete_fragment_list(list);
    return status;
}

int trevik_main(int argc, char **argv)
{
    std::string_view prefix;
    bool underscore = false, list_only = false;
    for (int i = 1; i < argc; i++) {
        if (starts_with(argv[i], "-d"))
            prefix = argv[i] + 2;
        else if (std::strcmp(argv[i], "-underscore") == 0)
            underscore = true;
        else if (std::strcmp(argv[i], "-list") == 0)
            list_only = true;
    }
    for (int e = 1; e < argc; e++) {
        if (argv[e][0] != '.')
            continue;
        for (int i = 1; i < argc; i++) {
            if (argv[i][0] == '-' || argv[i][0] == '.')
                continue;
            if (trevik_process(argv[i], argv[e] + 1, prefix, underscore, list_only) < 0)
                return -1;
        }
    }
    return 0;
}
