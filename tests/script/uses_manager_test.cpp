/*
 * Tests the search path, the searcher callbacks and the record of used names, against real files
 * in a temporary tree. Paths, callbacks and names are each taken newest first, so the tests add
 * entries in one order and expect them back in the other. The search rewrites the caller's name
 * buffer in place and returns that buffer on success, which the `search` helper turns into a
 * string. The access check at the end needs no fixture.
 */
#include "uses_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

/* A fresh directory tree per test, removed afterwards. */
class UsesManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kavlo-uses-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so the pattern holds the real
        // directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        pool = mempool_create(4096);
        mgr = uses_manager_create(pool);
    }
    void TearDown() override
    {
        // The manager was made from this pool and has no destroy call of its own.
        mempool_destroy(pool);
        fs::remove_all(root);
        // The environment belongs to the whole process, so a value left here would reach the next
        // test.
        unsetenv("KAVLO_TEST_PATH");
    }
    std::string dir(const std::string &name)
    {
        fs::create_directories(root / name);
        return (root / name).string();
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a search looks for it.
    static void touch(const std::string &path) { std::ofstream(path) << "-- x\n"; }
    /* The resolved name of `name`, or "" when the search fails. */
    std::string search(const std::string &name, int buflen = 256)
    {
        // The buffer is larger than the default buflen, so a test can state a tighter limit
        // without changing the real storage.
        char buf[1024];
        std::snprintf(buf, sizeof buf, "%s", name.c_str());
        return uses_manager_search(mgr, buf, buflen) == buf ? std::string(buf) : std::string();
    }

    fs::path root;
    mempool_t pool = nullptr;
    uses_manager_t mgr = nullptr;
};

TEST_F(UsesManager, EnvironmentPiecesAreSearchedLastFirst)
{
    std::string a = dir("a"), b = dir("b");
    touch(a + "/x.lua");
    touch(b + "/x.lua");
    // The value has the form ":a::b:", with empty pieces at the start, middle and end that must
    // not disturb the two real ones. Removing b's file and then a's shows the fallback order.
    setenv("KAVLO_TEST_PATH", (":" + a + "::" + b + ":").c_str(), 1);
    uses_manager_envpath(mgr, "KAVLO_TEST_PATH");
    EXPECT_EQ(search("x.lua"), b + "/x.lua");
    fs::remove(b + "/x.lua");
    EXPECT_EQ(search("x.lua"), a + "/x.lua");
    fs::remove(a + "/x.lua");
    EXPECT_EQ(search("x.lua"), "");
}

TEST_F(UsesManager, LaterPathsComeFirst)
{
    // With x.lua in all four directories, the result shows which one is tried first: c after b and
    // c are added, e after d and e.
    std::string b = dir("b"), c = dir("c"), d = dir("d"), e = dir("e");
    for (const auto &p : {b, c, d, e})
        touch(p + "/x.lua");
    setenv("KAVLO_TEST_PATH", b.c_str(), 1);
    uses_manager_envpath(mgr, "KAVLO_TEST_PATH");
    uses_manager_addpath(mgr, c.c_str());
    EXPECT_EQ(search("x.lua"), c + "/x.lua");
    uses_manager_addpath(mgr, d.c_str());
    uses_manager_addpath(mgr, e.c_str());
    EXPECT_EQ(search("x.lua"), e + "/x.lua");
}

TEST_F(UsesManager, EmptyEnvironmentAddsNothing)
{
    // Values made of separators alone, an empty value and an unset variable must all leave the
    // path list null.
    for (const char *value : {"", ":", ":::"}) {
        setenv("KAVLO_TEST_PATH", value, 1);
        uses_manager_envpath(mgr, "KAVLO_TEST_PATH");
    }
    unsetenv("KAVLO_TEST_PATH");
    uses_manager_envpath(mgr, "KAVLO_TEST_PATH");
    EXPECT_EQ(mgr->paths, nullptr);
}

TEST_F(UsesManager, NameThatOpensAsGivenWins)
{
    std::string a = dir("a");
    touch(a + "/x.lua");
    touch((root / "x.lua").string());
    uses_manager_addpath(mgr, a.c_str());
    // The name is already a full path to an existing file, so it comes back unchanged although a
    // directory on the path also has an x.lua.
    std::string direct = (root / "x.lua").string();
    EXPECT_EQ(search(direct), direct);
}

TEST_F(UsesManager, TrailingSlashIsKept)
{
    std::string a = dir("a");
    touch(a + "/x.lua");
    uses_manager_addpath(mgr, (a + "/").c_str());
    // The directory and the name are joined with a "/" whatever the directory ends in, hence the
    // double slash.
    EXPECT_EQ(search("x.lua"), a + "//x.lua");
}

TEST_F(UsesManager, FoundNameThatDoesNotFitEndsTheSearch)
{
    std::string shorter = dir("s");
    std::string longer = dir(std::string(200, 'l'));
    touch(shorter + "/x.lua");
    touch(longer + "/x.lua");
    uses_manager_addpath(mgr, shorter.c_str());
    uses_manager_addpath(mgr, longer.c_str());
    // The extra 1 is for the terminating zero. With a root of 22 characters the name takes 22 + 1
    // + 200 + 6 = 229, so 230 bytes are needed.
    int fits = (int)(longer + "/x.lua").size() + 1;
    EXPECT_EQ(search("x.lua", fits), longer + "/x.lua");
    // The long directory was added last and is tried first. One byte too few ends the search
    // there, although the x.lua in the short directory would fit.
    EXPECT_EQ(search("x.lua", fits - 1), "");
}

TEST_F(UsesManager, SearchersRunAfterDirectoriesAndKeepThePoolSize)
{
    struct Seen {
        int calls = 0;
    } first, second;
    // The lambdas capture nothing, so that they convert to plain function pointers; the counters
    // travel through the data pointer instead.
    auto miss = [](void *data, char *, int) -> char * {
        ++static_cast<Seen *>(data)->calls;
        return nullptr;
    };
    auto hit = [](void *data, char *namebuf, int) -> char * {
        ++static_cast<Seen *>(data)->calls;
        std::strcpy(namebuf, "found");
        return namebuf;
    };
    uses_manager_addpath(mgr, dir("a").c_str());
    uses_manager_addfunc(mgr, hit, &second);
    // Added last, so it runs first. Were `hit` asked before it, the search would end there and
    // first.calls would stay 0.
    uses_manager_addfunc(mgr, miss, &first);
    // Taken after the additions, so the comparison covers the search alone.
    int used = pool->blocks_used;
    EXPECT_EQ(search("nowhere.lua"), "found");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(pool->blocks_used, used);
}

TEST_F(UsesManager, RecordsEachNameOnce)
{
    EXPECT_FALSE(uses_manager_already_used(mgr, "a.lua"));
    uses_manager_use(mgr, "a.lua");
    uses_manager_use(mgr, "a.lua");
    uses_manager_use(mgr, "b.lua");
    EXPECT_TRUE(uses_manager_already_used(mgr, "a.lua"));
    EXPECT_TRUE(uses_manager_already_used(mgr, "b.lua"));
    // A prefix of a recorded name does not count as used.
    EXPECT_FALSE(uses_manager_already_used(mgr, "a.lu"));
    EXPECT_STREQ(mgr->files->name, "b.lua");
    EXPECT_STREQ(mgr->files->next->name, "a.lua");
    // The second use of a.lua added no entry: the list is b.lua, a.lua, end.
    EXPECT_EQ(mgr->files->next->next, nullptr);
}

TEST(UsesManagerAccess, NeedsAFileThatReads)
{
    EXPECT_EQ(uses_manager_access("/nonexistent/kavlo/x.lua"), -1);
    // KAVLO_SOURCE_DIR must be set to the source tree for this test.
    std::string self = std::string(std::getenv("KAVLO_SOURCE_DIR")) + "/tests/script/uses_manager_test.cpp";
    EXPECT_EQ(uses_manager_access(self.c_str()), 0);
    /* Both open, and both fail at the first read. */
    EXPECT_EQ(uses_manager_access(std::getenv("KAVLO_SOURCE_DIR")), -1);
    // Reading starts at address 0 of the process, where nothing is mapped, so the read fails
    // although the open succeeds.
    EXPECT_EQ(uses_manager_access("/proc/self/mem"), -1);
}

} // namespace
