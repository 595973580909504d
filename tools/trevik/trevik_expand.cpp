#include "trevik_expand.h"

#include <algorithm>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "trevik_writer.h"

// A reference in a body is the look-up of its name, which is preceded by
// "<<" and followed by ">>".
static const char *ref_open(const trevik_lookup_t &r)
{
    return r.name.data() - 2;
}

static const char *ref_close(const trevik_lookup_t &r)
{
    return r.name.data() + r.name.size();
}

#if defined(__SSE2__)
// Bit i tells whether s[i] and s[i + 1] are both c; reads s[0..16].
static unsigned pair_bits(const char *s, __m128i c)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 1));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c), _mm_cmpeq_epi8(b, c))));
}
#endif

// The first "<<" in s..e, or null.
static const char *find_open(const char *s, const char *e)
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
static const char *find_line_end(const char *s, const char *e, const char **close)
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

// Appends the references of the body s..e: in each line the first "<<"
// when a ">>" follows it in the line, with the fragment it names.
static void find_refs(const char *s, const char *e, trevik_list_t list, std::vector<trevik_lookup_t> &refs)
{
    const size_t first = refs.size();
    while (const char *lt = find_open(s, e)) {
        const char *close;
        const char *nl = find_line_end(lt + 2, e, &close);
        if (close) {
            const std::string_view name(lt + 2, size_t(close - lt - 2));
            refs.push_back({name, trevik_name_hash(name), nullptr});
        }
        // The rest of the line holds no reference.
        if (!nl)
            break;
        s = nl + 1;
    }
    trevik_list_resolve(list, refs.data() + first, refs.size() - first);
}

// One text being expanded: the rest of its current body, and the bodies
// after it.  The references of the current body are refs[ref..refs_end)
// of the expansion's list, which holds those of the enclosing frames below
// refs_base.
struct frame_t {
    trevik_fragment_t fragment;  // null for a text that belongs to no fragment
    const char *begin;
    const char *pos;
    const char *end;
    const trevik_piece_t *next_body;  // null after the last body
    const trevik_piece_t *last_body;
    size_t indent;
    size_t refs_base;
    size_t ref;
    size_t refs_end;
};

static void frame_enter(frame_t *f, std::string_view body, trevik_list_t list,
                        std::vector<trevik_lookup_t> &refs)
{
    f->begin = f->pos = body.data();
    f->end = body.data() + body.size();
    refs.resize(f->refs_base);
    if (!body.empty())
        find_refs(f->begin, f->end, list, refs);
    f->ref = f->refs_base;
    f->refs_end = refs.size();
}

static frame_t frame_start(trevik_fragment_t fragment, const trevik_text_t &text, size_t indent,
                           trevik_list_t list, std::vector<trevik_lookup_t> &refs)
{
    frame_t f{fragment, nullptr, nullptr, nullptr, text.last ? text.last->next : nullptr, text.last,
              indent, refs.size(), 0, 0};
    frame_enter(&f, text.first, list, refs);
    return f;
}

// Moves to the next body; false at the end of the text.
static bool frame_next_body(frame_t *f, trevik_list_t list, std::vector<trevik_lookup_t> &refs)
{
    if (!f->next_body)
        return false;
    std::string_view body = f->next_body->body;
    f->next_body = f->next_body == f->last_body ? nullptr : f->next_body->next;
    frame_enter(f, body, list, refs);
    return true;
}

static void report_cycle(const std::vector<frame_t> &stack, trevik_fragment_t again)
{
    auto from = std::find_if(stack.begin(), stack.end(),
                             [again](const frame_t &f) { return f.fragment == again; });
    const std::string name(trevik_fragment_name(again));
    std::string chain = "<<" + name + ">>";
    for (auto f = from + 1; f != stack.end(); ++f)
        chain += " -> <<" + std::string(trevik_fragment_name(f->fragment)) + ">>";
    chain += " -> <<" + name + ">>";
    std::fprintf(stderr, "Fragment includes itself: %s\n", chain.c_str());
}

// Writes the top text of the stack up to its next reference to a defined
// fragment, and returns that fragment (null at the end of the text).  Each
// line end is written only when more text follows it, and then the indent
// of the next line.
static trevik_fragment_t expand_step(frame_t *f, trevik_list_t list, std::vector<trevik_lookup_t> &refs,
                                     trevik_writer_t w, size_t *inner_indent)
{
    for (;;) {
        while (f->ref < f->refs_end) {
            const trevik_lookup_t &r = refs[f->ref++];
            const char *open = ref_open(r);
            trevik_writer_copy(w, f->pos, open, f->indent);
            f->pos = ref_close(r) + 2;
            if (r.found) {
                const char *line = open;
                while (line > f->begin && line[-1] != '\n')
                    line--;
                *inner_indent = f->indent + size_t(open - line);
                return r.found;
            }
        }
        const bool held = f->pos < f->end && f->end[-1] == '\n';  // the last line end
        trevik_writer_copy(w, f->pos, held ? f->end - 1 : f->end, f->indent);
        f->pos = f->end;
        if (!frame_next_body(f, list, refs))
            return nullptr;
        if (held) {
            trevik_writer_char(w, '\n');
            trevik_writer_spaces(w, f->indent);
        }
    }
}

// Expands with an explicit stack, so that deep nesting needs no deep
// recursion.
static int expand(trevik_fragment_t owner, const trevik_text_t &text, size_t indent, trevik_list_t list,
                  trevik_writer_t w)
{
    std::vector<trevik_lookup_t> refs;
    std::vector<frame_t> stack;
    stack.push_back(frame_start(owner, text, indent, list, refs));
    if (owner)
        trevik_fragment_set_expanding(owner, true);
    while (!stack.empty()) {
        size_t inner_indent = 0;
        trevik_fragment_t inner = expand_step(&stack.back(), list, refs, w, &inner_indent);
        if (!inner) {
            if (stack.back().fragment)
                trevik_fragment_set_expanding(stack.back().fragment, false);
            refs.resize(stack.back().refs_base);
            stack.pop_back();
        } else if (trevik_fragment_expanding(inner)) {
            report_cycle(stack, inner);
            for (frame_t &f : stack)
                if (f.fragment)
                    trevik_fragment_set_expanding(f.fragment, false);
            return -1;
        } else {
            trevik_fragment_set_expanding(inner, true);
            stack.push_back(frame_start(inner, trevik_fragment_text(inner), inner_indent, list, refs));
        }
    }
    return 0;
}

static int expand_into(trevik_fragment_t owner, const trevik_text_t &text, int indent, trevik_list_t list,
                       FILE *out)
{
    trevik_writer_t w = trevik_writer_new(out);
    int status = expand(owner, text, indent > 0 ? size_t(indent) : 0, list, w);
    trevik_writer_delete(w);
    return status;
}

int trevik_expand(trevik_list_t list, std::string_view name, int indent, FILE *out)
{
    trevik_fragment_t f = trevik_list_find(list, name);
    return f ? expand_into(f, trevik_fragment_text(f), indent, list, out) : 0;
}

int trevik_expand_text(trevik_list_t list, std::string_view text, int indent, FILE *out)
{
    return expand_into(nullptr, {text, nullptr}, indent, list, out);
}
