/*
 * Chained hash table of untyped item pointers, living in a memory pool.
 *
 * The caller supplies compare(stored item, key) returning 0 on a match,
 * hash(item or key), and an optional copy(pool, item) whose result is what
 * the table stores. The bucket count is fixed at creation. String tables
 * intern NUL-terminated strings, keeping their own pool copy of each.
 */
#ifndef HASH_H
#define HASH_H

#include "mempool.h"

typedef int (*hash_compare_fun_t)(const void *item, const void *key);
typedef unsigned int (*hash_hash_fun_t)(const void *item);
typedef void *(*hash_copy_fun_t)(mempool_t pool, const void *item);

typedef struct hash_entry_t {
    struct hash_entry_t *next;
    void *data;
} hash_entry_t;

/* Fields are the hash module's own; other code only holds the handle. */
struct hash_struct {
    int size;
    hash_entry_t **table;
    mempool_t pool;
    int own_pool_flag;
    hash_compare_fun_t compare;
    hash_hash_fun_t hash;
    hash_copy_fun_t copy;
};
typedef struct hash_struct *hash_t;

hash_t hash_create(int size_hint, hash_compare_fun_t compare,
                   hash_hash_fun_t hash, hash_copy_fun_t copy);
hash_t hash_pcreate(mempool_t pool, int size_hint, hash_compare_fun_t compare,
                    hash_hash_fun_t hash, hash_copy_fun_t copy);
void hash_destroy(hash_t hash);

hash_t hstrings_create(int size_hint);
hash_t hstrings_pcreate(mempool_t pool, int size_hint);

void *hash_insert(hash_t hash, void *data);
void *hash_add(hash_t hash, void *data);
void *hash_remove(hash_t hash, const void *key);
void *hash_retrieve(hash_t hash, const void *key);

void hash_doall(hash_t hash, void (*func)(void *item));
void hash_doall_arg(hash_t hash, void (*func)(void *item, void *arg), void *arg);

unsigned int hash_strhash(const char *key);
unsigned int hash_bytehash(const void *key, int n);
int stdcall_strcmp(const char *a, const char *b);

#endif
