/*
** ltm.cpp: tags and tag methods.
*/
#include <cstdio>
#include <cstring>

#include "lobject.h"

// Holds the tag methods of each tag and checks the changes made to them. A position in this list
// is the event number, which also indexes the columns of validevents, tmname, tmcount and the
// method array of a tag, so all must keep the same order. A tag is an index into L->tags: 0 to 5
// are the built-in types, and luaT_newtag appends the others. Setting and copying methods both
// keep tmcount equal to the number of tags that have a method for the event.
const char *const luaT_eventname[] = {
  "gettable", "settable", "index", "getglobal", "setglobal", "add", "sub", "mul",
  "div", "pow", "unm", "lt", "concat", "gc", "function", nullptr};

// Ordered by type number, since a built-in tag is used directly as the index.
const char *const luaT_typenames[] = {"userdata", "nil", "number", "string", "table", "function"};

#define NUM_TAGS 6

/* events allowed for the built-in tags 0..5 */
static const char validevents[NUM_TAGS][TM_N] = {
  /* gettable settable index getglobal setglobal add sub mul div pow unm lt concat gc function */
  {1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, /* userdata */
  {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, /* nil */
  {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, /* number */
  {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, /* string */
  {0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, /* table */
  {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, /* function */
};

// Tags from 6 up take every event, and the test on t keeps them from indexing past the table.
int luaT_validevent(int t, int e) { return t >= NUM_TAGS || validevents[t][e]; }

void luaT_init(lua_State *L) {
  L->tags = new std::vector<TagInfo>();
  // Must fill the empty vector first, so that the tags handed out, 0 to 5, equal the type numbers.
  for (int t = 0; t < NUM_TAGS; t++) luaT_newtag(L);
  for (int e = 0; e < TM_N; e++) {
    L->tmname[e] = luaS_newfixed(L, luaT_eventname[e]);
    L->tmcount[e] = 0;
  }
}

int luaT_newtag(lua_State *L) {
  if (L->tags->size() >= (size_t)(1 << 24)) luaD_error(L, "tag table overflow");
  TagInfo ti;
  for (auto &m : ti.method) setnil(&m);
  L->tags->push_back(ti);
  return (int)L->tags->size() - 1;
}

// Only userdata and tables carry a tag of their own; for other values the type number serves as
// the tag.
int luaT_tag(const TValue *o) {
  switch (ttype(o)) {
  case TUSERDATA: return o->u->tag;
  case TTABLE: return o->h->tag;
  default: return ttype(o);
  }
}

// The tag is not checked here. The pointer leads into the vector and holds only until luaT_newtag
// makes it grow.
const TValue *luaT_gettm(lua_State *L, int tag, int event) {
  return &(*L->tags)[tag].method[event];
}

const TValue *luaT_gettmbyObj(lua_State *L, const TValue *o, int event) {
  return &(*L->tags)[luaT_tag(o)].method[event];
}

static void checktag(lua_State *L, int tag) {
  if (!(0 <= tag && tag < (int)L->tags->size())) {
    char buff[64];
    std::snprintf(buff, sizeof(buff), "%d is not a valid tag", tag);
    luaD_error(L, buff);
  }
}

void luaT_realtag(lua_State *L, int tag) {
  // Built-in tags are refused as well: 3 raises the error, while 6 passes once it has been
  // created.
  if (!(NUM_TAGS <= tag && tag < (int)L->tags->size())) {
    char buff[80];
    std::snprintf(buff, sizeof(buff), "tag %d was not created by `newtag'", tag);
    luaD_error(L, buff);
  }
}

/* index of an event name; raises the errors for deprecated and unknown names */
int luaT_eventindex(lua_State *L, const char *name) {
  char buff[100];
  if (std::strcmp(name, "le") == 0 || std::strcmp(name, "gt") == 0 || std::strcmp(name, "ge") == 0) {
    std::snprintf(buff, sizeof(buff), "event `%.50s' is deprecated", name);
    luaD_error(L, buff);
  }
  for (int e = 0; e < TM_N; e++)
    if (std::strcmp(luaT_eventname[e], name) == 0) return e;
  std::snprintf(buff, sizeof(buff), "`%.50s' is not a valid event name", name);
  luaD_error(L, buff);
}

static int checkevent(lua_State *L, const char *name, int tag) {
  int e = luaT_eventindex(L, name);
  if (e == TM_GC && tag == TTABLE) luaD_error(L, "event `gc' for tables is deprecated");
  return e;
}

int luaT_geteventcheck(lua_State *L, int tag, const char *event) {
  // The event is checked before the tag, so with both wrong the error is about the event.
  int e = checkevent(L, event, tag);
  checktag(L, tag);
  return e;
}

void luaT_settagmethod(lua_State *L, int t, const char *event, const TValue *func) {
  int e = checkevent(L, event, t);
  checktag(L, t);
  // A refusal implies t < NUM_TAGS, so luaT_typenames[t] below stays in range.
  if (!luaT_validevent(t, e)) {
    char buff[120];
    std::snprintf(buff, sizeof(buff), "cannot change `%.20s' tag method for type `%.20s'%.20s",
                  luaT_eventname[e], luaT_typenames[t], (t == TTABLE || t == TUSERDATA) ? " with default tag" : "");
    luaD_error(L, buff);
  }
  if (!ttisfunction(func) && !ttisnil(func)) luaD_error(L, "tag method must be a function (or nil)");
  TValue *slot = &(*L->tags)[t].method[e];
  // The old method is counted out before the new one is counted in: replacing a function by
  // another leaves the count alone, and setting nil over a function lowers it by one.
  if (!ttisnil(slot)) L->tmcount[e]--;
  if (!ttisnil(func)) L->tmcount[e]++;
  *slot = *func;
}

int luaT_copytagmethods(lua_State *L, int tagto, int tagfrom) {
  checktag(L, tagto);
  checktag(L, tagfrom);
  for (int e = 0; e < TM_N; e++) {
    // Events the target may not have are skipped without an error: copying to tag 2, number, takes
    // over just gettable, settable, pow and function. A nil in the source clears the target's
    // method.
    if (luaT_validevent(tagto, e)) {
      TValue *slot = &(*L->tags)[tagto].method[e];
      const TValue *src = &(*L->tags)[tagfrom].method[e];
      if (!ttisnil(slot)) L->tmcount[e]--;
      if (!ttisnil(src)) L->tmcount[e]++;
      *slot = *src;
    }
  }
  return tagto;
}
