// Operations of the tangler that the command line does not reach directly:
// the list dump, streams of every kind and of large size, and deep nesting.
#include "trevik_expand.h"
#include "trevik_list.h"
#include "trevik_read.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace {

// What `write` puts into a temporary stream.
std::string written(const std::function<void(FILE *)> &write)
{
    FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    write(f);
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

trevik_list_t read_text(const std::string &text)
{
    FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    trevik_list_t list = trevik_read(f, SIZE_MAX).list;
    std::fclose(f);
    return list;
}

const std::string separator(55, '-');

TEST(TrevikList, DumpShowsFragmentsInFirstDefinitionOrderWithJoinedBodies)
{
    trevik_list_t list = nullptr;
    trevik_list_add(&list, "a", "x\n");
    trevik_list_add(&list, "b c", "1\n");
    trevik_list_add(&list, "a", "y\n");
    trevik_list_add(&list, "a", "z\n");
    testing::internal::CaptureStdout();
    trevik_list_print(list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              separator + "\n<<a>>=\nx\ny\nz\n" + separator + "\n<<b c>>=\n1\n" + separator + "\n");
    trevik_list_delete(list);

    testing::internal::CaptureStdout();
    trevik_list_print(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), separator + "\n");
}

// The dump of a list, which it releases.
std::string dump(trevik_list_t list)
{
    testing::internal::CaptureStdout();
    trevik_list_print(list);
    trevik_list_delete(list);
    return testing::internal::GetCapturedStdout();
}

// A file is mapped from the stream's position on; a stream that cannot be
// mapped, a pipe or a stream in memory, is read whole instead.  Each gives
// the list of the text after the position.
TEST(TrevikRead, EveryKindOfStreamGivesTheSameList)
{
    const std::string skipped = "<<skipped>>=\nx\n@\n";
    std::string text = "documentation\n";
    for (int i = 0; i < 20000; i++)
        text += "<<f" + std::to_string(i % 7) + ">>=\nline " + std::to_string(i) + "\n@\n";
    text += "<<last>>=\nno line end";
    const std::string want = dump(read_text(text));
    EXPECT_NE(want.find("<<last>>=\nno line end\n-"), std::string::npos);
    EXPECT_EQ(want.find("skipped"), std::string::npos);

    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs((skipped + text).c_str(), file);
    std::fseek(file, long(skipped.size()), SEEK_SET);
    EXPECT_EQ(dump(trevik_read(file, SIZE_MAX).list), want);
    std::fclose(file);

    FILE *memory = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(dump(trevik_read(memory, SIZE_MAX).list), want);
    std::fclose(memory);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(ends[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(ends[1]);
    });
    FILE *pipe_in = fdopen(ends[0], "r");
    ASSERT_NE(pipe_in, nullptr);
    EXPECT_EQ(dump(trevik_read(pipe_in, SIZE_MAX).list), want);
    writer.join();
    std::fclose(pipe_in);
}

TEST(TrevikRead, StreamWithoutChunksGivesNoList)
{
    EXPECT_EQ(read_text(""), nullptr);
    EXPECT_EQ(read_text("documentation\n<<no mark>>\n@\n"), nullptr);
}

// A stream that is not mapped is held up to the limit, here one byte past
// several mapped blocks; one byte more, or an endless stream, cannot be
// held and gives no list.
TEST(TrevikRead, StreamIsHeldUpToTheLimit)
{
    std::string text;
    for (int i = 0; text.size() < (5 << 20); i++)
        text += "<<f" + std::to_string(i % 5) + ">>=\nline " + std::to_string(i) + "\n@\n";
    text += "<<end>>=\ne\n";
    struct Case {
        size_t limit;
        trevik_read_status_t status;
    } cases[] = {{text.size(), TREVIK_READ_OK}, {text.size() - 1, TREVIK_READ_TOO_LARGE}, {0, TREVIK_READ_TOO_LARGE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        FILE *memory = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(memory, nullptr);
        const trevik_read_t read = trevik_read(memory, c.limit);
        std::fclose(memory);
        EXPECT_EQ(read.status, c.status);
        if (c.status == TREVIK_READ_OK)
            EXPECT_EQ(dump(read.list), dump(read_text(text)));
        else
            EXPECT_EQ(read.list, nullptr);
    }

    FILE *zero = std::fopen("/dev/zero", "r");
    ASSERT_NE(zero, nullptr);
    const trevik_read_t read = trevik_read(zero, 9 << 20);
    std::fclose(zero);
    EXPECT_EQ(read.status, TREVIK_READ_TOO_LARGE);
    EXPECT_EQ(read.list, nullptr);
}

// A zero byte in a header's name is an error at the header's line; one
// elsewhere is text.
TEST(TrevikRead, ZeroByteInAChunkNameIsAnError)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        trevik_read_status_t status;
        size_t line;
    } cases[] = {
        {"<<victim\0.c>>=\nx\n@\n"s, TREVIK_READ_ZERO_NAME, 1},
        {"doc\n\n<<a>>=\n<<b\0>>=\n@\n<<\0>>=\n"s, TREVIK_READ_ZERO_NAME, 6},
        {"<<a>>=\0\nx\0y\n@\nd\0c <<a\0>>=\n"s, TREVIK_READ_OK, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        FILE *memory = fmemopen(const_cast<char *>(c.text.data()), c.text.size(), "r");
        ASSERT_NE(memory, nullptr);
        const trevik_read_t read = trevik_read(memory, SIZE_MAX);
        std::fclose(memory);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.line, c.line);
        EXPECT_EQ(read.list != nullptr, c.status == TREVIK_READ_OK);
        trevik_list_delete(read.list);
    }
}

// Lines and bodies far larger than a read block or a block of stored text,
// with marks placed where a reader that cuts lines would see them at a line
// start.
TEST(TrevikRead, HugeLinesAndBodiesStayWhole)
{
    const std::string line(3 << 20, 'x');
    const std::string body = line + "@<<fake>>=\n" + std::string(100000, 'y') + "\n";
    std::string many;
    for (int i = 0; i < 200000; i++)
        many += "line " + std::to_string(i) + " of a body longer than a block of text\n";
    trevik_list_t list = read_text(line + "<<doc>>=\n<<big>>=\n" + body + "@\n<<many>>=\n" + many +
                                      "@\n<<big>>=\nend\n@\n<<doc>>= " + line);
    ASSERT_NE(list, nullptr);
    trevik_fragment_t f = trevik_list_first(list);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(trevik_fragment_name(f), "big");
    EXPECT_EQ(trevik_fragment_text(f), body + "end\n");
    ASSERT_NE(f = trevik_fragment_next(f), nullptr);
    EXPECT_EQ(trevik_fragment_name(f), "many");
    EXPECT_EQ(trevik_fragment_text(f), many);
    ASSERT_NE(f = trevik_fragment_next(f), nullptr);
    EXPECT_EQ(trevik_fragment_name(f), "doc");
    EXPECT_EQ(trevik_fragment_text(f), "");
    EXPECT_EQ(trevik_fragment_next(f), nullptr);
    trevik_list_delete(list);
}

// Names read are packed in blocks of their own; names larger than a block,
// and many names filling several blocks, must still be found.
TEST(TrevikRead, NamesOfAnySizeAreFound)
{
    const std::string longer(70000, 'm'), longest(3 << 20, 'n');
    std::string text = "<<root>>=\n<<" + longer + ">>\n<<" + longest + ">>\n";
    for (int i = 0; i < 200000; i++)
        text += "<<" + std::to_string(i) + ">>\n";
    text += "@\n<<" + longer + ">>=\nm\n@\n<<" + longest + ">>=\nn\n@\n";
    std::string want = "m\nn\n";
    for (int i = 0; i < 200000; i++) {
        text += "<<" + std::to_string(i) + ">>=\n" + std::to_string(i % 10) + "\n@\n";
        want += std::to_string(i % 10) + "\n";
    }
    want.pop_back();
    trevik_list_t list = read_text(text);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(written([&](FILE *f) { EXPECT_EQ(trevik_expand(list, "root", 0, f), 0); }), want);
    trevik_list_delete(list);
}

TEST(TrevikExpand, TextIndentAndLastLine)
{
    trevik_list_t list = nullptr;
    trevik_list_add(&list, "r", "p\nq\n");
    struct Case {
        const char *text;
        int indent;
        const char *out;
    } cases[] = {
        {"a\nb\n", 3, "a\n   b"},
        {"a\nb", 3, "a\n   b"},  // a last line without line end is still written
        {"a\n\nb\n", 2, "a\n  \n  b"},
        {"x<<r>>y\n", 1, "xp\n  qy"},
        {"", 4, ""},
    };
    for (const Case &c : cases) {
        std::string out = written([&](FILE *f) {
            EXPECT_EQ(trevik_expand_text(list, c.text, c.indent, f), 0);
        });
        EXPECT_EQ(out, c.out) << "text " << c.text;
    }
    trevik_list_delete(list);
}

// What the references of a file name is found once, at the first
// expansion; a name added afterwards must still be found.
TEST(TrevikExpand, EntryAddedAfterReadingIsFound)
{
    trevik_list_t list = read_text("<<root>>=\na<<later>>b\n@\n");
    ASSERT_NE(list, nullptr);
    auto root = [&] {
        return written([&](FILE *f) { EXPECT_EQ(trevik_expand(list, "root", 0, f), 0); });
    };
    EXPECT_EQ(root(), "ab");
    trevik_list_add(&list, "later", "x\n");
    EXPECT_EQ(root(), "axb");
    trevik_list_delete(list);
}

// A chain far deeper than the call stack could hold as recursion.
TEST(TrevikExpand, DeepNestingNeedsNoDeepRecursion)
{
    const int depth = 200000;
    trevik_list_t list = nullptr;
    for (int i = 0; i < depth; i++)
        trevik_list_add(&list, std::to_string(i), "-<<" + std::to_string(i + 1) + ">>\n");
    trevik_list_add(&list, std::to_string(depth), "end\n");
    std::string out = written([&](FILE *f) { EXPECT_EQ(trevik_expand(list, "0", 0, f), 0); });
    EXPECT_EQ(out, std::string(depth, '-') + "end");
    trevik_list_delete(list);
}

}  // namespace
