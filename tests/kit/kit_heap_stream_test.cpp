// The private heap (ph_) and the stream reader (st_).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kit_heap.h"
#include "kit_stream.h"

// Runs each allocation entry of the table against one heap and then closes it with two blocks
// still live, so only the close can release them.
TEST(KitHeap, BlocksWorkAndClosingFreesWhatIsLeft)
{
    PH_HEAP_INTERFACE heap;
    uintptr_t instance = 0;
    // Creation fills the caller's table and writes a nonzero instance; every entry then takes that
    // instance back as its first argument.
    ASSERT_EQ(ph_CreateWin32PrivateHeap(&heap, &instance), 0);
    ASSERT_NE(instance, 0u);
    char* a = static_cast<char*>(heap.pfMalloc(instance, 100));
    ASSERT_NE(a, nullptr);
    memset(a, 'x', 100);
    uint32_t* zeros = static_cast<uint32_t*>(heap.pfCalloc(instance, 16, sizeof(uint32_t)));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(zeros[i], 0u);
    // The zeroed block must sit on a boundary fit for any scalar type; where max_align_t needs 16,
    // the address must be a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeros) % alignof(max_align_t), 0u);
    // Growing from 100 to 5000 bytes may move the block, so the 'x' bytes must be carried over,
    // checked at the last one, index 99, and a is not used again.
    char* grown = static_cast<char*>(heap.pfRealloc(instance, a, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[99], 'x');
    heap.pfFree(instance, zeros);
    // A null block is taken as nothing to free.
    heap.pfFree(instance, nullptr);
    // grown and one more block are left for the close; the leak check of the sanitizer build
    // shows whether the close freed them.
    ASSERT_NE(heap.pfMalloc(instance, 10), nullptr);
    // Close takes the instance by address and sets it to 0, so a held copy is the only way to
    // close the same heap twice.
    EXPECT_EQ(ph_CloseWin32PrivateHeap(&instance), 0);
    EXPECT_EQ(instance, 0u);
}

// A pointer from the process malloc, an impossible size or a handle that is no heap must each give
// null or be ignored, never touch the heap's blocks.
TEST(KitHeap, ForeignPointersAndBadSizesAreRefusedNotFreed)
{
    PH_HEAP_INTERFACE heap;
    uintptr_t instance = 0;
    ASSERT_EQ(ph_CreateWin32PrivateHeap(&heap, &instance), 0);
    char* foreign = static_cast<char*>(malloc(32));
    heap.pfFree(instance, foreign);                                 // ignored
    EXPECT_EQ(heap.pfRealloc(instance, foreign, 64), nullptr);      // ignored
    free(foreign);                                                  // still ours to free
    EXPECT_EQ(heap.pfCalloc(instance, SIZE_MAX / 2, 4), nullptr);   // count x size overflows
    // A request just under SIZE_MAX must come back null, not succeed or abort.
    EXPECT_EQ(heap.pfMalloc(instance, SIZE_MAX - 8), nullptr);
    void* p = heap.pfMalloc(instance, 8);
    // The size-0 realloc has released p, so p is not freed again before the close.
    EXPECT_EQ(heap.pfRealloc(instance, p, 0), nullptr);             // size 0 frees
    // instance + 1 was never returned by a create call, so the heap must refuse it.
    EXPECT_EQ(heap.pfMalloc(instance + 1, 8), nullptr);             // not a heap
    EXPECT_EQ(ph_CloseWin32PrivateHeap(&instance), 0);
    // A copy of the already zeroed instance makes the second close possible at all.
    uintptr_t closed = instance;
    EXPECT_NE(ph_CloseWin32PrivateHeap(&closed), 0);                // a second close
    EXPECT_NE(ph_CloseWin32PrivateHeap(nullptr), 0);
    EXPECT_NE(ph_CreateWin32PrivateHeap(nullptr, &instance), 0);
    EXPECT_NE(ph_CreateWin32PrivateHeap(&heap, nullptr), 0);
}

// Each test gets a fresh temporary root named by INSTRUMENT_ROOT, holding a ten-byte file that the
// reader reaches at \System\models\m.dat.
class KitStream : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        char dir[] = "/tmp/kit_stream_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // The reader resolves instrument paths under this variable, so it must be set before any
        // create call; overwrite 1 replaces the root of an earlier test.
        setenv("INSTRUMENT_ROOT", root.c_str(), 1);
        ASSERT_EQ(system(("mkdir -p '" + root + "/System/models'").c_str()), 0);
        std::ofstream(root + "/System/models/m.dat") << "0123456789";
    }
    void TearDown() override { system(("rm -rf '" + root + "'").c_str()); }
};

TEST_F(KitStream, ReadsAFileByItsInstrumentPath)
{
    ST_STREAM_INTERFACE stream;
    uintptr_t instance = 0;
    // The backslash path is taken relative to the root: here root/System/models/m.dat.
    ASSERT_EQ(st_CreateStreamReaderFromFile("\\System\\models\\m.dat", &stream, &instance), 0);
    size_t size = 0;
    ASSERT_EQ(stream.pfSize(instance, &size), 0);
    EXPECT_EQ(size, 10u);
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_EQ(stream.pfRead(instance, buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // From offset 8 only two of the ten bytes remain, so the 16-byte read returns got = 2 and
    // "89".
    ASSERT_EQ(stream.pfSeek(instance, 8), 0);
    ASSERT_EQ(stream.pfRead(instance, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "89");
    ASSERT_EQ(stream.pfRead(instance, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);                                             // the end
    EXPECT_NE(stream.pfSeek(instance, 11), 0);                      // past the end
    EXPECT_EQ(stream.pfClose(instance), 0);
    // A closed instance is refused, not read.
    EXPECT_NE(stream.pfRead(instance, buffer, 4, &got), 0);
    // A second close of the same instance fails like the read before it.
    EXPECT_NE(stream.pfClose(instance), 0);
}

TEST_F(KitStream, MissingFilesFoldersAndEscapesAreRefused)
{
    ST_STREAM_INTERFACE stream;
    uintptr_t instance = 0;
    EXPECT_NE(st_CreateStreamReaderFromFile("\\System\\models\\missing.dat", &stream, &instance), 0);
    EXPECT_NE(st_CreateStreamReaderFromFile("\\System\\models", &stream, &instance), 0);
    // The dot-dot steps climb above the root; the reader refuses the path even though its target
    // may exist on the host.
    EXPECT_NE(st_CreateStreamReaderFromFile("\\System\\..\\..\\etc\\passwd", &stream, &instance), 0);
    EXPECT_NE(st_CreateStreamReaderFromFile(nullptr, &stream, &instance), 0);
    EXPECT_NE(st_CreateStreamReaderFromFile("\\System\\models\\m.dat", nullptr, &instance), 0);
    EXPECT_NE(st_CreateStreamReaderFromFile("\\System\\models\\m.dat", &stream, nullptr), 0);
}
