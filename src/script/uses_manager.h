/*
 * Module search manager: a list of search directories (the most recently
 * added searched first), optional searcher callbacks, and a record of the
 * names already used. Everything lives in the caller's pool and goes with
 * it; nothing is released item by item.
 */
#ifndef USES_MANAGER_H
#define USES_MANAGER_H

#include "mempool.h"

typedef char *(*uses_manager_search_t)(void *data, char *namebuf, int buflen);

typedef struct name_list_t {
    const char *name;
    struct name_list_t *next;
} name_list_t;

typedef struct searcher_list_t {
    uses_manager_search_t fun;
    void *data;
    struct searcher_list_t *next;
} searcher_list_t;

struct uses_manager_struct {
    mempool_t pool;
    name_list_t *paths;
    name_list_t *files;
    searcher_list_t *searchers;
};
typedef struct uses_manager_struct *uses_manager_t;

uses_manager_t uses_manager_create(mempool_t pool);
void uses_manager_addpath(uses_manager_t self, const char *name);
void uses_manager_envpath(uses_manager_t self, const char *envname);
void uses_manager_addfunc(uses_manager_t self, uses_manager_search_t search, void *data);
/* 0 when name opens for reading and its first read does not fail, -1 otherwise. */
int uses_manager_access(const char *name);

/* Resolves the name in namebuf (a buffer of buflen characters) and leaves
 * the name to open there. Returns namebuf, or null when nothing is found
 * or the found name does not fit. */
char *uses_manager_search(uses_manager_t self, char *namebuf, int buflen);

void uses_manager_use(uses_manager_t self, const char *name);
int uses_manager_already_used(uses_manager_t self, const char *name);

#endif
