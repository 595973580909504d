/*
 * Each operation hashes its key to a bucket and walks that bucket's chain with the compare
 * callback. Header, bucket array, entries and copies share one pool, so removal or replacement
 * frees nothing; memory returns only when the pool gives it back. The string tables are the same
 * table with string callbacks plugged in.
 */
#include "hash.h"

#include <cstring>
#include <iterator>

static const int primes[] = {119, 253, 509, 1021, 2053, 4093, 8191, 16381, 32771, 65521};
static const int num_primes = (int)std::size(primes);

// Takes the first listed size not below the hint: 300 gives 509, and 0 or a negative hint gives
// 119. Hints above 65521 still get 65521, so chains grow longer instead.
static int bucket_count(int size_hint)
{
    for (int i = 0; i < num_primes; i++)
        if (primes[i] >= size_hint)
            return primes[i];
    return primes[num_primes - 1];
}

hash_t hash_pcreate(mempool_t pool, int size_hint, hash_compare_fun_t compare,
                    hash_hash_fun_t hash, hash_copy_fun_t copy)
{
    hash_t self = (hash_t)mempool_get(pool, sizeof(struct hash_struct));
    self->size = bucket_count(size_hint);
    self->pool = pool;
    self->own_pool_flag = 0;
    self->compare = compare;
    self->hash = hash;
    self->copy = copy;
    // Zeroed because a null head is what marks a bucket as empty.
    self->table = (hash_entry_t **)mempool_cget(pool, self->size * (int)sizeof(hash_entry_t *));
    return self;
}

hash_t hash_create(int size_hint, hash_compare_fun_t compare,
                   hash_hash_fun_t hash, hash_copy_fun_t copy)
{
    hash_t self = hash_pcreate(mempool_create(MEMPOOL_SPAN), size_hint, compare, hash, copy);
    self->own_pool_flag = 1;
    return self;
}

// The header itself lives in the pool, so destroying an owned pool also ends the handle. With a
// borrowed pool nothing is released here.
void hash_destroy(hash_t hash)
{
    if (hash->own_pool_flag)
        mempool_destroy(hash->pool);
}

/* Adapters giving the string functions the table's callback shapes. */
static int strings_compare(const void *item, const void *key)
{
    return stdcall_strcmp((const char *)item, (const char *)key);
}

static unsigned int strings_hash(const void *item)
{
    return hash_strhash((const char *)item);
}

static void *strings_copy(mempool_t pool, const void *item)
{
    return mempool_strdup(pool, (const char *)item);
}

hash_t hstrings_create(int size_hint)
{
    return hash_create(size_hint, strings_compare, strings_hash, strings_copy);
}

hash_t hstrings_pcreate(mempool_t pool, int size_hint)
{
    return hash_pcreate(pool, size_hint, strings_compare, strings_hash, strings_copy);
}

static hash_entry_t **bucket_of(hash_t hash, const void *key)
{
    return &hash->table[hash->hash(key) % (unsigned)hash->size];
}

static hash_entry_t *hash_search_bucket(hash_t hash, hash_entry_t **bucket, const void *key)
{
    for (hash_entry_t *entry = *bucket; entry; entry = entry->next)
        if (hash->compare(entry->data, key) == 0)
            return entry;
    return NULL;
}

/* What the table keeps for `data`: its copy when the table makes copies. */
static void *stored_item(hash_t hash, void *data)
{
    return hash->copy ? hash->copy(hash->pool, data) : data;
}

static void *push_entry(hash_t hash, hash_entry_t **bucket, void *data)
{
    hash_entry_t *entry = (hash_entry_t *)mempool_get(hash->pool, sizeof(hash_entry_t));
    entry->data = data;
    entry->next = *bucket;
    *bucket = entry;
    return data;
}

void *hash_insert(hash_t hash, void *data)
{
    if (data == NULL)
        return NULL;
    // Bucket and match come from the caller's data, so a copy must hash and compare like its
    // original.
    hash_entry_t **bucket = bucket_of(hash, data);
    hash_entry_t *entry = hash_search_bucket(hash, bucket, data);
    data = stored_item(hash, data);  /* a replacement is copied too */
    if (entry == NULL) {
        push_entry(hash, bucket, data);
        return NULL;
    }
    // A displaced copy stays in the pool, so the returned pointer remains readable.
    void *old = entry->data;
    entry->data = data;
    return old;
}

void *hash_add(hash_t hash, void *data)
{
    if (data == NULL)
        return NULL;
    hash_entry_t **bucket = bucket_of(hash, data);
    hash_entry_t *entry = hash_search_bucket(hash, bucket, data);
    // A duplicate returns before stored_item runs, so no pool memory is spent on an unused copy.
    if (entry)
        return entry->data;
    return push_entry(hash, bucket, stored_item(hash, data));
}

void *hash_remove(hash_t hash, const void *key)
{
    if (key == NULL)
        return NULL;
    // link addresses the pointer leading to the entry, either the bucket head or a predecessor's
    // next, so one assignment unlinks both cases.
    for (hash_entry_t **link = bucket_of(hash, key); *link; link = &(*link)->next) {
        hash_entry_t *entry = *link;
        if (hash->compare(entry->data, key) == 0) {
            *link = entry->next;
            return entry->data;
        }
    }
    return NULL;
}

void *hash_retrieve(hash_t hash, const void *key)
{
    if (key == NULL)
        return NULL;
    hash_entry_t *entry = hash_search_bucket(hash, bucket_of(hash, key), key);
    return entry ? entry->data : NULL;
}

void hash_doall_arg(hash_t hash, void (*func)(void *item, void *arg), void *arg)
{
    for (int i = 0; i < hash->size; i++)
        for (hash_entry_t *entry = hash->table[i]; entry; entry = entry->next)
            func(entry->data, arg);
}

// Carries the function pointer inside an object, since C++ does not guarantee conversion between
// function pointers and void *.
struct plain_visitor {
    void (*func)(void *item);
};

static void call_plain_visitor(void *item, void *visitor)
{
    ((plain_visitor *)visitor)->func(item);
}

void hash_doall(hash_t hash, void (*func)(void *item))
{
    plain_visitor visitor = {func};
    hash_doall_arg(hash, call_plain_visitor, &visitor);
}

// Shifts four bits per character: "ab" gives 97, then 97 * 16 + 98 = 1650, which is bucket 103 of
// 119.
unsigned int hash_strhash(const char *key)
{
    unsigned int h = 0;
    for (; *key; key++) {
        // The signed cast gives bytes above 127 the same negative value whether plain char is
        // signed or not.
        h = (h << 4) + (unsigned int)(signed char)*key;
        unsigned int g = h & 0xF0000000u;
        // Folds the top four bits into bits 4 to 7 and clears them, keeping h below 2^28.
        if (g != 0) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

// Bytes {1, 2} give 5 * 1 + 2 = 7; n of 0 or less gives 0.
unsigned int hash_bytehash(const void *key, int n)
{
    const unsigned char *bytes = (const unsigned char *)key;
    unsigned int h = 0;
    for (int i = 0; i < n; i++)
        h = 5 * h + bytes[i];
    return h;
}

int stdcall_strcmp(const char *a, const char *b)
{
    return std::strcmp(a, b);
}
