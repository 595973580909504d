/*
 * Finds module files by name and remembers which names were used. Directories, used names and
 * searcher callbacks are three linked lists whose nodes come from one pool, and new nodes go to
 * the front. A search tries the name as given, then the directories, then the callbacks, and stops
 * at the first hit. Searching does not mark a name as used; callers do that separately.
 */
#include "uses_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static name_list_t *name_list_push(mempool_t pool, name_list_t *head, const char *name)
{
    name_list_t *node = (name_list_t *)mempool_get(pool, (int)sizeof(name_list_t));
    // The node keeps the pointer only, so the string must live as long as the pool.
    node->name = name;
    node->next = head;
    return node;
}

uses_manager_t uses_manager_create(mempool_t pool)
{
    uses_manager_t self = (uses_manager_t)mempool_cget(pool, (int)sizeof(struct uses_manager_struct));
    self->pool = pool;
    return self;
}

void uses_manager_addpath(uses_manager_t self, const char *name)
{
    self->paths = name_list_push(self->pool, self->paths, mempool_strdup(self->pool, name));
}

void uses_manager_envpath(uses_manager_t self, const char *envname)
{
    const char *value = std::getenv(envname);
    if (value == NULL)
        return;
    // The copy is cut up in place and the list points into it; the environment's own string must
    // not be changed.
    char *copy = mempool_strdup(self->pool, value);
    char *piece = copy;
    for (char *p = copy;; ++p) {
        bool end = (*p == '\0');
        if (end || *p == ':') {
            *p = '\0';
            // Empty pieces are skipped, and later pieces end up in front: "a:b" makes b searched
            // before a, and "a::b" gives the same list.
            if (*piece != '\0')
                self->paths = name_list_push(self->pool, self->paths, piece);
            piece = p + 1;
        }
        if (end)
            break;
    }
}

void uses_manager_addfunc(uses_manager_t self, uses_manager_search_t search, void *data)
{
    searcher_list_t *node = (searcher_list_t *)mempool_get(self->pool, (int)sizeof(searcher_list_t));
    node->fun = search;
    node->data = data;
    node->next = self->searchers;
    self->searchers = node;
}

/* Opening is not enough: a directory, or a file such as /proc/self/mem,
 * opens and then fails at its first read. An empty file reads fine. */
int uses_manager_access(const char *name)
{
    FILE *fp = std::fopen(name, "r");
    if (fp == NULL)
        return -1;
    bool readable = std::fgetc(fp) != EOF || !std::ferror(fp);
    std::fclose(fp);
    return readable ? 0 : -1;
}

char *uses_manager_search(uses_manager_t self, char *namebuf, int buflen)
{
    // A name that can be read as it stands wins over every directory, and the buffer stays
    // unchanged.
    if (uses_manager_access(namebuf) == 0)
        return namebuf;
    const size_t nlen = std::strlen(namebuf);
    for (name_list_t *dir = self->paths; dir != NULL; dir = dir->next) {
        size_t dlen = std::strlen(dir->name);
        size_t size = dlen + nlen + 2; /* "dir/name" with its terminator */
        char *candidate = (char *)mempool_geth(self->pool, (int)size);
        std::memcpy(candidate, dir->name, dlen);
        candidate[dlen] = '/';
        std::memcpy(candidate + dlen + 1, namebuf, nlen + 1);
        if (uses_manager_access(candidate) == 0) {
            // The first readable candidate ends the search even when it is too long: size counts
            // the slash and terminator, so "lib" and "x.lua" need 10 characters.
            bool fits = size <= (size_t)buflen;
            if (fits)
                std::memcpy(namebuf, candidate, size);
            mempool_freeh(candidate);
            return fits ? namebuf : NULL;
        }
        mempool_freeh(candidate);
    }
    for (searcher_list_t *s = self->searchers; s != NULL; s = s->next) {
        // A callback gets the same buffer and length, and its non-null result is returned as it
        // is.
        char *found = s->fun(s->data, namebuf, buflen);
        if (found != NULL)
            return found;
    }
    return NULL;
}

void uses_manager_use(uses_manager_t self, const char *name)
{
    // Names are compared as exact text, so two spellings of one path count as different.
    if (!uses_manager_already_used(self, name))
        self->files = name_list_push(self->pool, self->files, mempool_strdup(self->pool, name));
}

int uses_manager_already_used(uses_manager_t self, const char *name)
{
    for (name_list_t *f = self->files; f != NULL; f = f->next)
        if (std::strcmp(f->name, name) == 0)
            return 1;
    return 0;
}
