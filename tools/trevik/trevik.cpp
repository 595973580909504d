#include "trevik.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t npos = std::string_view::npos;

bool starts_with(const char *arg, const char *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

fragment_t *fragment_find(const fragment_list_t *list, std::string_view name)
{
    if (!list)
        return nullptr;
    auto found = list->index.find(name);
    return found == list->index.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------- reading

// Chunk state carried from one block of input to the next.
struct reader_t {
    fragment_list_t *list = nullptr;
    bool in_body = false;
    std::string name;  // of the chunk being read
    std::string body;  // the part of its body that came in earlier blocks
};

void reader_end_chunk(reader_t *r, std::string_view tail)
{
    if (r->body.empty()) {
        add_entry(&r->list, std::move(r->name), tail);
    } else {
        r->body.append(tail);
        add_entry(&r->list, std::move(r->name), r->body);
        r->body.clear();
    }
    r->in_body = false;
}

// Scans whole lines, each ended by a line end.  Outside a chunk only lines
// holding ">>=" can be headers; inside one only lines beginning with "@"
// end it, so both states search for their mark rather than walk lines.
void reader_scan(reader_t *r, std::string_view lines)
{
    size_t p = 0;  // always at the start of a line
    while (p < lines.size()) {
        if (!r->in_body) {
            size_t mark = lines.find(">>=", p);
            if (mark == npos)
                return;
            size_t start = lines.rfind('\n', mark);
            start = start == npos ? 0 : start + 1;
            if (lines.compare(start, 2, "<<") == 0) {
                r->name.assign(lines.substr(start + 2, mark - start - 2));
                r->in_body = true;
            }
            p = lines.find('\n', mark) + 1;
        } else {
            size_t at = lines.find('@', p);
            while (at != npos && at > p && lines[at - 1] != '\n')
                at = lines.find('@', at + 1);
            if (at == npos) {
                r->body.append(lines.substr(p));
                return;
            }
            reader_end_chunk(r, lines.substr(p, at - p));
            p = lines.find('\n', at) + 1;
        }
    }
}

// ---------------------------------------------------------------- writing

// Output gathered into large writes to the stream.
struct writer_t {
    FILE *out;
    size_t used;
    char buf[1 << 16];
};

void writer_flush(writer_t *w)
{
    std::fwrite(w->buf, 1, w->used, w->out);
    w->used = 0;
}

void writer_put(writer_t *w, const char *s, size_t n)
{
    if (n > sizeof w->buf - w->used) {
        writer_flush(w);
        if (n >= sizeof w->buf) {
            std::fwrite(s, 1, n, w->out);
            return;
        }
    }
    std::memcpy(w->buf + w->used, s, n);
    w->used += n;
}

void writer_spaces(writer_t *w, size_t n)
{
    while (n > 0) {
        if (w->used == sizeof w->buf)
            writer_flush(w);
        size_t k = std::min(n, sizeof w->buf - w->used);
        std::memset(w->buf + w->used, ' ', k);
        w->used += k;
        n -= k;
    }
}

// ---------------------------------------------------------------- expanding

// One text being expanded.  After a reference, `resume` says that `pos` is
// inside a line, at the rest that follows the reference.
struct frame_t {
    fragment_t *fragment;  // null for a text that belongs to no fragment
    std::string_view text;
    size_t pos;
    size_t indent;
    bool resume;
};

void report_cycle(const std::vector<frame_t> &stack, const fragment_t *again)
{
    auto from = std::find_if(stack.begin(), stack.end(),
                             [again](const frame_t &f) { return f.fragment == again; });
    std::string chain = "<<" + again->name + ">>";
    for (auto f = from + 1; f != stack.end(); ++f)
        chain += " -> <<" + f->fragment->name + ">>";
    chain += " -> <<" + again->name + ">>";
    std::fprintf(stderr, "Fragment includes itself: %s\n", chain.c_str());
}

// Expands with an explicit stack, so that deep nesting needs no deep
// recursion.
int expand_text(fragment_t *owner, std::string_view text, size_t indent,
                const fragment_list_t *list, writer_t *w)
{
    std::vector<frame_t> stack;
    stack.push_back({owner, text, 0, indent, false});
    if (owner)
        owner->expanding = true;
    while (!stack.empty()) {
        frame_t &f = stack.back();
        if (f.pos >= f.text.size()) {
            if (f.fragment)
                f.fragment->expanding = false;
            stack.pop_back();
            continue;
        }
        size_t eol = std::min(f.text.find('\n', f.pos), f.text.size());
        if (!f.resume) {
            if (f.pos > 0)
                writer_spaces(w, f.indent);
            std::string_view line = f.text.substr(f.pos, eol - f.pos);
            size_t open = line.find("<<");
            size_t close = open == npos ? npos : line.find(">>", open + 2);
            if (close != npos) {
                writer_put(w, line.data(), open);
                fragment_t *inner = fragment_find(list, line.substr(open + 2, close - open - 2));
                size_t inner_indent = f.indent + open;
                f.pos += close + 2;
                f.resume = true;
                if (inner && inner->expanding) {
                    report_cycle(stack, inner);
                    for (frame_t &g : stack)
                        if (g.fragment)
                            g.fragment->expanding = false;
                    return -1;
                }
                if (inner) {
                    inner->expanding = true;
                    stack.push_back({inner, inner->text, 0, inner_indent, false});
                }
                continue;
            }
        }
        // The line, or its rest, with its line end when more text follows.
        size_t end = eol < f.text.size() - 1 ? eol + 1 : eol;
        writer_put(w, f.text.data() + f.pos, end - f.pos);
        f.pos = eol + 1;
        f.resume = false;
    }
    return 0;
}

int expand_into(fragment_t *owner, std::string_view text, int indent,
                const fragment_list_t *list, FILE *out)
{
    writer_t w;
    w.out = out;
    w.used = 0;
    int status = expand_text(owner, text, indent > 0 ? indent : 0, list, &w);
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

void add_entry(fragment_list_t **list, std::string name, std::string_view text)
{
    if (!*list)
        *list = new fragment_list_t{nullptr, nullptr, {}};
    fragment_list_t *l = *list;
    if (fragment_t *old = fragment_find(l, name)) {
        old->text.append(text);
        return;
    }
    fragment_t *f = new fragment_t{std::move(name), std::string(text), nullptr, false};
    (l->tail ? l->tail->next : l->head) = f;
    l->tail = f;
    l->index.emplace(f->name, f);
}

// Reads in large blocks and scans the whole lines of each; a line that does
// not fit stays for the next block, which grows the buffer when needed.  A
// last line without a line end is given one.
fragment_list_t *build_fragment_list(FILE *in)
{
    reader_t r;
    size_t cap = 1 << 20, have = 0;
    std::unique_ptr<char[]> buf(new char[cap]);
    for (;;) {
        if (have == cap) {
            std::unique_ptr<char[]> bigger(new char[2 * cap]);
            std::memcpy(bigger.get(), buf.get(), have);
            buf = std::move(bigger);
            cap *= 2;
        }
        size_t got = std::fread(buf.get() + have, 1, cap - have, in);
        if (got == 0)
            break;
        have += got;
        std::string_view data(buf.get(), have);
        size_t last = data.rfind('\n');
        if (last == npos)
            continue;
        reader_scan(&r, data.substr(0, last + 1));
        have -= last + 1;
        std::memmove(buf.get(), buf.get() + last + 1, have);
    }
    if (have > 0) {
        std::string line(buf.get(), have);
        line += '\n';
        reader_scan(&r, line);
    }
    if (r.in_body)
        reader_end_chunk(&r, {});
    return r.list;
}

void delete_fragment_list(fragment_list_t *list)
{
    if (!list)
        return;
    for (fragment_t *f = list->head; f;) {
        fragment_t *next = f->next;
        delete f;
        f = next;
    }
    delete list;
}

int expand_fragment(std::string_view name, int indent, fragment_list_t *list, FILE *out)
{
    fragment_t *f = fragment_find(list, name);
    return f ? expand_into(f, f->text, indent, list, out) : 0;
}

int expand_fragment_data(std::string_view text, int indent, fragment_list_t *list, FILE *out)
{
    return expand_into(nullptr, text, indent, list, out);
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
        std::fwrite(f->text.data(), 1, f->text.size(), stdout);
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
        if (dot == npos || std::string_view(f->name).substr(dot + 1) != extension)
            continue;
        std::string out_path(prefix);
        out_path += f->name;
        if (underscore)
            std::replace(out_path.begin() + prefix.size(), out_path.end(), '-', '_');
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
