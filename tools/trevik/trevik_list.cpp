#include "trevik_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <vector>

struct trevik_fragment_struct {
    std::string_view name;  // views a copy the list owns
    trevik_text_t text;
    trevik_fragment_t next;
    uint32_t hash;   // of the name
    bool expanding;
};

struct slot_t {
    uint32_t tag;     // the name's hash
    uint32_t record;  // number of the fragment record + 1; 0 for a free slot
};

// The list owns the fragment records (numbered, in blocks; reading a file
// makes one for each definition and then merges those of one name into the
// first), an index of `index_size` slots, the names read, packed in blocks
// (`name_pos` and `name_end` bound the room left in the last), and the
// input that bodies view: the mapped file, or the whole stream read into
// memory when it cannot be mapped.  `owned` keeps the names and texts given
// to trevik_list_add and the last line of an input that lacks a line end,
// given one.
struct trevik_list_struct {
    trevik_fragment_t head;
    trevik_fragment_t tail;
    size_t count;
    trevik_region_t index;
    size_t index_size;
    std::vector<trevik_region_t> blocks;
    size_t records;
    std::deque<trevik_piece_t> pieces;
    std::deque<std::string> owned;
    std::vector<trevik_region_t> name_blocks;
    char *name_pos;
    char *name_end;
    trevik_region_t input;
    bool input_mapped;  // input is the file below, mapped
    dev_t input_device;
    ino_t input_inode;
};

// ---- texts

// Calls visit for each body of a text in order.
template <class Visit>
static void text_bodies(const trevik_text_t &text, Visit visit)
{
    visit(text.first);
    if (text.last)
        for (const trevik_piece_t *p = text.last->next;; p = p->next) {
            visit(p->body);
            if (p == text.last)
                break;
        }
}

static void text_append(trevik_list_t list, trevik_text_t &text, std::string_view body)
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
        trevik_piece_t *p = &list->pieces.emplace_back(trevik_piece_t{body, nullptr});
        p->next = text.last ? text.last->next : p;
        if (text.last)
            text.last->next = p;
        text.last = p;
    }
}

bool operator==(const trevik_text_t &text, std::string_view s)
{
    bool same = true;
    text_bodies(text, [&](std::string_view body) {
        same = same && s.substr(0, body.size()) == body;
        s.remove_prefix(std::min(body.size(), s.size()));
    });
    return same && s.empty();
}

std::ostream &operator<<(std::ostream &os, const trevik_text_t &text)
{
    text_bodies(text, [&os](std::string_view body) { os << body; });
    return os;
}

// ---- records

// Records are kept in blocks of 2^block_bits, nearly a huge page.  The
// first block comes from the heap, so that a small list touches only the
// pages its records use.
constexpr size_t block_bits = 15;
constexpr size_t block_mask = (size_t(1) << block_bits) - 1;
static_assert(sizeof(trevik_fragment_struct) << block_bits <= TREVIK_HUGE_PAGE);

static trevik_fragment_t record_at(const trevik_list_struct *list, size_t number)
{
    return reinterpret_cast<trevik_fragment_t>(list->blocks[number >> block_bits].get()) +
           (number & block_mask);
}

// A new fragment record, numbered list->records - 1.
static trevik_fragment_t fragment_new(trevik_list_t list, std::string_view name, uint32_t hash)
{
    if ((list->records & block_mask) == 0)
        list->blocks.push_back(list->blocks.empty()
                                   ? trevik_region_alloc(sizeof(trevik_fragment_struct) << block_bits, false)
                                   : trevik_region_alloc(TREVIK_HUGE_PAGE, false));
    return new (record_at(list, list->records++))
        trevik_fragment_struct{name, {{}, nullptr}, nullptr, hash, false};
}

// ---- index

static uint64_t load_word(const char *p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// A name of fewer than eight bytes as one word.
static uint64_t load_short(const char *p, size_t n)
{
    uint64_t word = 0;
    for (size_t i = 0; i < n; i++)
        word = word << 8 | uint8_t(p[i]);
    return word;
}

// Mixes the name eight bytes at a time; a name of eight bytes or more ends
// with the word of its last eight bytes.
uint32_t trevik_name_hash(std::string_view name)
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

static slot_t *index_slots(const trevik_list_struct *list)
{
    return reinterpret_cast<slot_t *>(list->index.get());
}

static trevik_fragment_t find_hashed(const trevik_list_struct *list, std::string_view name, uint32_t hash)
{
    if (!list || list->index_size == 0)
        return nullptr;
    const slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (!slots[i].record)
            return nullptr;
        if (slots[i].tag == hash) {
            trevik_fragment_t f = record_at(list, slots[i].record - 1);
            if (f->name == name)
                return f;
        }
    }
}

static void index_place(slot_t *slots, size_t size, slot_t slot)
{
    const size_t mask = size - 1;
    size_t i = slot.tag & mask;
    while (slots[i].record)
        i = (i + 1) & mask;
    slots[i] = slot;
}

// An index of at least 64 slots, at most half full with `names` names.
static void index_reserve(trevik_list_t list, size_t names)
{
    if (2 * names <= list->index_size)
        return;
    size_t size = std::max<size_t>(64, 2 * list->index_size);
    while (size < 2 * names)
        size *= 2;
    trevik_region_t bigger = trevik_region_alloc(size * sizeof(slot_t), true);
    slot_t *slots = reinterpret_cast<slot_t *>(bigger.get());
    const slot_t *old = index_slots(list);
    for (size_t i = 0; i < list->index_size; i++)
        if (old[i].record)
            index_place(slots, size, old[i]);
    list->index = std::move(bigger);
    list->index_size = size;
}

// Appends a record, whose name the list does not hold yet, to the list and
// its index.
static void fragment_link(trevik_list_t list, trevik_fragment_t f, size_t number)
{
    (list->tail ? list->tail->next : list->head) = f;
    list->tail = f;
    index_place(index_slots(list), list->index_size, {f->hash, uint32_t(number + 1)});
    list->count++;
}

trevik_fragment_t trevik_list_find(trevik_list_t list, std::string_view name)
{
    return find_hashed(list, name, trevik_name_hash(name));
}

// Each look-up would wait in turn for an index slot, a record and a name to
// come from memory; fetching the slots of all names, then the records and
// the names in their home slots, and then the start of the texts found,
// lets those waits overlap.
void trevik_list_resolve(trevik_list_t list, trevik_lookup_t *lookups, size_t count)
{
    constexpr size_t text_ahead = 512;  // bytes of each text found
    if (!list || list->index_size == 0) {
        for (size_t i = 0; i < count; i++)
            lookups[i].found = nullptr;
        return;
    }
    const slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t i = 0; i < count; i++)
        __builtin_prefetch(&slots[lookups[i].hash & mask]);
    // The record in the home slot of a name when its tag matches.
    auto home_record = [&](const trevik_lookup_t &l) -> trevik_fragment_t {
        const slot_t &home = slots[l.hash & mask];
        return home.record && home.tag == l.hash ? record_at(list, home.record - 1) : nullptr;
    };
    for (size_t i = 0; i < count; i++)
        if (trevik_fragment_t f = home_record(lookups[i]))
            __builtin_prefetch(f);
    for (size_t i = 0; i < count; i++)
        if (trevik_fragment_t f = home_record(lookups[i]))
            __builtin_prefetch(f->name.data());
    for (size_t i = 0; i < count; i++) {
        lookups[i].found = find_hashed(list, lookups[i].name, lookups[i].hash);
        if (trevik_fragment_t found = lookups[i].found) {
            std::string_view text = found->text.first;
            for (size_t at = 0; at < std::min(text.size(), text_ahead); at += 64)
                __builtin_prefetch(text.data() + at);
        }
    }
}

// ---- building

trevik_list_t trevik_list_new()
{
    return new trevik_list_struct{};
}

void trevik_list_delete(trevik_list_t list)
{
    delete list;
}

void trevik_list_add(trevik_list_t *list, std::string name, std::string_view text)
{
    if (!*list)
        *list = trevik_list_new();
    const uint32_t hash = trevik_name_hash(name);
    trevik_fragment_t f = find_hashed(*list, name, hash);
    if (!f) {
        index_reserve(*list, (*list)->count + 1);
        f = fragment_new(*list, (*list)->owned.emplace_back(std::move(name)), hash);
        fragment_link(*list, f, (*list)->records - 1);
    }
    if (!text.empty())
        text_append(*list, f->text, (*list)->owned.emplace_back(text));
}

void trevik_list_hold_input(trevik_list_t list, trevik_region_t input, const struct stat *mapped_file)
{
    list->input = std::move(input);
    list->input_mapped = mapped_file != nullptr;
    if (mapped_file) {
        list->input_device = mapped_file->st_dev;
        list->input_inode = mapped_file->st_ino;
    }
}

// A copy of a name read, packed with the others: the look-ups that compare
// names then read a few pages rather than pages all over the input.  The
// first block comes from the heap, so that a small list stays small.
static std::string_view name_keep(trevik_list_t list, std::string_view name)
{
    if (!list->name_pos || size_t(list->name_end - list->name_pos) < name.size()) {
        const size_t size =
            std::max(name.size(), list->name_blocks.empty() ? size_t(1) << 16 : TREVIK_HUGE_PAGE);
        list->name_pos = list->name_blocks.emplace_back(trevik_region_alloc(size, false)).get();
        list->name_end = list->name_pos + size;
    }
    std::memcpy(list->name_pos, name.data(), name.size());
    list->name_pos += name.size();
    return {list->name_pos - name.size(), name.size()};
}

// A last line without line end goes in as a copy with one.
void trevik_list_define(trevik_list_t list, std::string_view name, std::string_view body)
{
    name = name_keep(list, name);
    trevik_text_t &text = fragment_new(list, name, trevik_name_hash(name))->text;
    if (!body.empty() && body.back() != '\n') {
        size_t cut = body.rfind('\n') + 1;  // 0 when there is none
        text_append(list, text, body.substr(0, cut));
        body = list->owned.emplace_back(std::string(body.substr(cut)) + '\n');
    }
    text_append(list, text, body);
}

// In file order, the first record of a name becomes its fragment, the
// bodies of a later one go to the end of that fragment's text.  The index
// slots are fetched some records ahead, so that their cache misses overlap.
void trevik_list_index(trevik_list_t list)
{
    constexpr size_t ahead = 16;
    index_reserve(list, list->records);
    const slot_t *slots = index_slots(list);
    const size_t mask = list->index_size - 1;
    for (size_t n = 0; n < list->records; n++) {
        if (n + ahead < list->records)
            __builtin_prefetch(&slots[record_at(list, n + ahead)->hash & mask]);
        trevik_fragment_t r = record_at(list, n);
        if (trevik_fragment_t f = find_hashed(list, r->name, r->hash))
            text_bodies(r->text, [&](std::string_view body) { text_append(list, f->text, body); });
        else
            fragment_link(list, r, n);
    }
}

// Writing to the mapped file would change or cut off the pages the texts
// view.
void trevik_list_keep_input(trevik_list_t list, const struct stat &target)
{
    if (!list || !list->input_mapped || target.st_dev != list->input_device ||
        target.st_ino != list->input_inode)
        return;
    const size_t size = list->input.get_deleter().mapped_size;
    trevik_region_t copy = trevik_region_alloc(size, false);
    std::memcpy(copy.get(), list->input.get(), size);
    const char *old = list->input.get();
    auto rebase = [&](std::string_view &v) {
        if (v.data() >= old && v.data() <= old + size)
            v = std::string_view(copy.get() + (v.data() - old), v.size());
    };
    for (size_t n = 0; n < list->records; n++)
        rebase(record_at(list, n)->text.first);
    for (trevik_piece_t &p : list->pieces)
        rebase(p.body);
    list->input = std::move(copy);
    list->input_mapped = false;
}

// ---- fragments

trevik_fragment_t trevik_list_first(trevik_list_t list)
{
    return list ? list->head : nullptr;
}

trevik_fragment_t trevik_fragment_next(trevik_fragment_t f)
{
    return f->next;
}

std::string_view trevik_fragment_name(trevik_fragment_t f)
{
    return f->name;
}

const trevik_text_t &trevik_fragment_text(trevik_fragment_t f)
{
    return f->text;
}

bool trevik_fragment_expanding(trevik_fragment_t f)
{
    return f->expanding;
}

void trevik_fragment_set_expanding(trevik_fragment_t f, bool on)
{
    f->expanding = on;
}

void trevik_list_print(trevik_list_t list)
{
    static const char separator[] = "-------------------------------------------------------\n";
    for (trevik_fragment_t f = trevik_list_first(list); f; f = f->next) {
        std::fputs(separator, stdout);
        std::fputs("<<", stdout);
        std::fwrite(f->name.data(), 1, f->name.size(), stdout);
        std::fputs(">>=\n", stdout);
        text_bodies(f->text, [](std::string_view body) { std::fwrite(body.data(), 1, body.size(), stdout); });
    }
    std::fputs(separator, stdout);
}
