// The kit's data-file parsers on memory buffers: the shipped files, malformed lines, files cut
// at every length, and files of other kinds. Every buffer is exactly as large as its content,
// so that a read past the end shows in the sanitizer build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit_acmod_file.h"
#include "kit_context_file.h"

namespace {

// A missing file reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kModels = std::string(KIT_SOURCE_DIR) + "/instrument/System/models/";
const std::string kContexts = std::string(KIT_SOURCE_DIR) + "/instrument/System/Context/";

// Parses a copy of text in a buffer of exactly its size.
int ParseAcMod(const std::string& text, KitAcModFile* pFile, std::string* pError = nullptr)
{
    // The vector's data ends exactly where the text does, with no terminator after it.
    std::vector<uint8_t> exact(text.begin(), text.end());
    char error[KIT_PARSE_ERROR_SIZE];
    // Empty text is passed as a null buffer of size 0, so the "" case also covers that.
    int result = KitParseAcModFile(exact.empty() ? nullptr : exact.data(), exact.size(), pFile, error, sizeof error);
    if (pError) *pError = error;
    return result;
}

int ParseContext(const std::string& text, KitContextFile* pFile, std::string* pError = nullptr)
{
    std::vector<uint8_t> exact(text.begin(), text.end());
    char error[KIT_CONTEXT_ERROR_SIZE];
    int result =
        KitParseContextFile(exact.empty() ? nullptr : exact.data(), exact.size(), pFile, error, sizeof error);
    if (pError) *pError = error;
    return result;
}

// Valid, with all five keys, a comment line and a model path holding a space.
const char kGoodAcMod[] =
    "tessaline-acmod 1\n"
    "# comment\n"
    "model /models/en us\n"
    "dictionary words.dict\n"
    "phones phones.lm.bin\n"
    "samplerate 22050\n"
    "framems 10\n"
    "end\n";

// Two phrases, each with two user ids before its words, and one pronunciation.
const char kGoodContext[] =
    "tessaline-context 1\n"
    "phrase 0 0 hello oscilloscope\n"
    "phrase 7 29 autoscale\n"
    "pron autoscale AO T OW S K EY L\n"
    "end\n";

}  // namespace

TEST(KitFiles, ShippedModelFilesGiveTheEngineModelAndTenMillisecondFrames)
{
    // All three shipped model files name the same model folder.
    for (const char* name : {"acmod4_2500_enu_gen_car_f16_v2_0_0.dat", "acmod4_2500_eng_gen_car_f16_v1_0_1.dat",
                             "acmod4_2500_eni_gen_car_f16_v1_0_0.dat"}) {
        SCOPED_TRACE(name);
        KitAcModFile file;
        std::string error;
        // On failure the parser's reason is printed with the assertion.
        ASSERT_EQ(ParseAcMod(ReadFile(kModels + name), &file, &error), 0) << error;
        EXPECT_STREQ(file.modelDir, "/usr/share/pocketsphinx/model/en-us/en-us");
        EXPECT_EQ(file.sampleRate, 22050u);
        EXPECT_EQ(file.frameMs, 10u);
    }
}

TEST(KitFiles, ShippedContextsHoldTheFortyCommandsWithTheirIds)
{
    // One heap-allocated record is reused for all three files.
    auto file = std::make_unique<KitContextFile>();
    for (const char* name : {"ContextENU.fcf", "ContextENG.fcf", "ContextENI.fcf"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_EQ(ParseContext(ReadFile(kContexts + name), file.get(), &error), 0) << error;
        ASSERT_EQ(file->nbrPhrases, 40u);
        // Phrase p's second user id equals p in every shipped context.
        for (uint32_t p = 0; p < 40; p++) EXPECT_EQ(file->phrases[p].userIds[1], p);
        EXPECT_STREQ(file->phrases[2].words[2], "one");     // "select channel 1"
        EXPECT_STREQ(file->phrases[39].words[2], "down");   // "trigger level down"
        EXPECT_STREQ(file->phrases[29].words[0], "autoscale");
        ASSERT_GE(file->nbrProns, 1u);
        EXPECT_STREQ(file->prons[0].word, "autoscale");
    }
}

TEST(KitFiles, AcModKeysAndPathsAreTakenAsWritten)
{
    KitAcModFile file;
    std::string error;
    ASSERT_EQ(ParseAcMod(kGoodAcMod, &file, &error), 0) << error;
    EXPECT_STREQ(file.modelDir, "/models/en us");       // the rest of the line, spaces and all
    EXPECT_STREQ(file.dictionary, "words.dict");
    EXPECT_STREQ(file.phoneModel, "phones.lm.bin");
    // CR LF line ends are text too.
    std::string crlf;
    // Every "\n" becomes "\r\n", and the result must parse as well.
    for (char c : std::string(kGoodAcMod)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ParseAcMod(crlf, &file, &error), 0) << error;
}

TEST(KitFiles, MalformedAcModFilesAreRefusedWithAReason)
{
    const std::string head = "tessaline-acmod 1\n";
    // Every required key with a valid value; keys.substr(9) drops its nine-character "model /m\n"
    // line, so a case can bring its own model line.
    const std::string keys = "model /m\ndictionary /d\nphones /p\nsamplerate 22050\nframems 10\n";
    // reason is a piece of the error text that each case must produce; a model line of 607
    // characters gives "too long", and one of 1107 gives "not a text line".
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"tessaline-acmod 2\n" + keys + "end\n", "first line"},
        {" tessaline-acmod 1\n" + keys + "end\n", "first line"},
        {head + "model /m\ndictionary /d\nphones /p\nsamplerate 22050\nend\n", "missing"},
        {head + keys + "model /other\nend\n", "twice"},
        {head + keys + "language enu\nend\n", "unknown key"},
        {head + "model\n" + keys + "end\n", "without a value"},
        {head + "model /m\ndictionary /d\nphones /p\nsamplerate 8000\nframems 10\nend\n", "sample rate"},
        {head + "model /m\ndictionary /d\nphones /p\nsamplerate 22050x\nframems 10\nend\n", "sample rate"},
        {head + "model /m\ndictionary /d\nphones /p\nsamplerate 22050\nframems 7\nend\n", "frame"},
        {head + "model /m\ndictionary /d\nphones /p\nsamplerate 22050\nframems -10\nend\n", "frame"},
        {head + keys + "end\nmodel /x\n", "after"},
        {head + keys + "end now\n", "end"},
        {head + keys, "no \"end\""},
        {head + "model /m\x01\n" + keys.substr(9) + "end\n", "not a text line"},
        {head + "model /" + std::string(1100, 'a') + "\n" + keys.substr(9) + "end\n", "not a text line"},
        {head + "model /" + std::string(600, 'a') + "\n" + keys.substr(9) + "end\n", "too long"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        // At most 120 characters are traced, so the long-line cases do not print whole.
        SCOPED_TRACE(c.text.substr(0, 120));
        KitAcModFile file;
        std::string error;
        // Each case is refused with 1 and with its reason found in the error.
        EXPECT_EQ(ParseAcMod(c.text, &file, &error), 1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(KitFiles, MalformedContextFilesAreRefusedWithAReason)
{
    // Here 4294967296 is one more than the largest 32-bit unsigned value, 13 words pass the
    // 12-word limit, a 48-letter word is not a word, and a phrase repeated under other ids counts
    // as given twice.
    const std::string head = "tessaline-context 1\n";
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {head + "end\n", "no phrase"},
        {head + "phrase 0 0\nend\n", "needs two user ids"},
        {head + "phrase 0 hello\nend\n", "needs two user ids"},
        {head + "phrase 0 x hello\nend\n", "not a number"},
        {head + "phrase 0 4294967296 hello\nend\n", "not a number"},
        {head + "phrase 0 0 hello(2)\nend\n", "not a word"},
        {head + "phrase 0 0 <sil>\nend\n", "not a word"},
        {head + "phrase 0 0 [NOISE]\nend\n", "not a word"},
        {head + "phrase 0 0 a b c d e f g h i j k l m\nend\n", "more than 12 words"},
        {head + "phrase 0 0 " + std::string(48, 'a') + "\nend\n", "not a word"},
        {head + "phrase 0 0 move up\nphrase 1 1 move up\nend\n", "twice"},
        {head + "phrase 0 0 hello\npron hello\nend\n", "needs a word and a phone"},
        {head + "phrase 0 0 hello\npron hello hh ah\nend\n", "not a phone"},
        {head + "phrase 0 0 hello\npron hello HHHHHHHH\nend\n", "not a phone"},
        {head + "phrase 0 0 hello\npron word" + [] {
             std::string s;
             // Builds " AA" 33 times, one phone over the limit.
             for (int i = 0; i < 33; i++) s += " AA";
             return s;
         }() + "\nend\n", "more than 32 phones"},
        {head + "phrase 0 0 hello\nsay hello\nend\n", "unknown line"},
        {head + "phrase 0 0 hello\nend\nphrase 1 1 bye\n", "after"},
        {head + "phrase 0 0 hello\n", "no \"end\""},
        {"tessaline-acmod 1\nend\n", "first line"},
    };
    // One heap-allocated record is reused for every case.
    auto file = std::make_unique<KitContextFile>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        std::string error;
        EXPECT_EQ(ParseContext(c.text, file.get(), &error), 1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A file cut at any length, down to its last byte, is refused: its "end" line is gone or no
// longer ends in a newline.
TEST(KitFiles, EveryCutOfAShippedFileIsRefused)
{
    std::string model = ReadFile(kModels + "acmod4_2500_enu_gen_car_f16_v2_0_0.dat");
    std::string context = ReadFile(kContexts + "ContextENU.fcf");
    // An empty read here would leave the loops below with nothing to test.
    ASSERT_FALSE(model.empty());
    ASSERT_FALSE(context.empty());
    KitAcModFile acmod;
    auto file = std::make_unique<KitContextFile>();
    // n runs from 0 to one short of the full size, so every proper prefix must be refused, the
    // empty one and the one missing only its last newline included.
    for (size_t n = 0; n < model.size(); n++) {
        // ASSERT stops the test at the first cut that is accepted, naming its length.
        ASSERT_EQ(ParseAcMod(model.substr(0, n), &acmod), 1) << "model cut to " << n;
    }
    for (size_t n = 0; n < context.size(); n++) {
        ASSERT_EQ(ParseContext(context.substr(0, n), file.get()), 1) << "context cut to " << n;
    }
    // The whole files still parse, so the refusals above come from the cuts alone.
    EXPECT_EQ(ParseAcMod(model, &acmod), 0);
    EXPECT_EQ(ParseContext(context, file.get()), 0);
}

TEST(KitFiles, FilesOfOtherKindsAreRefused)
{
    KitAcModFile acmod;
    auto context = std::make_unique<KitContextFile>();
    // Audio, a noise dictionary and a binary phone model, read from the installed speech data.
    std::string wav = ReadFile("/usr/share/pocketsphinx/test/data/cards/001.wav");
    std::string dict = ReadFile("/usr/share/pocketsphinx/model/en-us/en-us/noisedict");
    std::string phoneModel = ReadFile("/usr/share/pocketsphinx/model/en-us/en-us-phone.lm.bin");
    // Only the audio file must be present; the other two may read as empty and are still expected
    // to be refused.
    ASSERT_FALSE(wav.empty());
    for (const std::string* foreign : {&wav, &dict, &phoneModel}) {
        EXPECT_EQ(ParseAcMod(*foreign, &acmod), 1);
        EXPECT_EQ(ParseContext(*foreign, context.get()), 1);
    }
    // Each parser refuses the other's file.
    EXPECT_EQ(ParseAcMod(kGoodContext, &acmod), 1);
    EXPECT_EQ(ParseContext(kGoodAcMod, context.get()), 1);
    std::string error;
    EXPECT_EQ(ParseContext(kGoodContext, context.get(), &error), 0) << error;
    // phrases[1] keeps its ids in written order, 7 and then 29.
    EXPECT_EQ(context->phrases[1].userIds[0], 7u);
    EXPECT_EQ(context->phrases[1].userIds[1], 29u);
}

TEST(KitFiles, NoBufferOrNoRecordIsRefused)
{
    KitAcModFile acmod;
    auto context = std::make_unique<KitContextFile>();
    // A one-byte buffer, too short to be either kind of file.
    uint8_t byte = 't';
    char error[8];
    // A null buffer is refused even with a nonzero size, and a null record is refused even with a
    // valid buffer.
    EXPECT_EQ(KitParseAcModFile(nullptr, 5, &acmod, error, sizeof error), 1);
    EXPECT_EQ(KitParseAcModFile(&byte, 1, nullptr, error, sizeof error), 1);
    // The context parser is given no error buffer at all, with size 0.
    EXPECT_EQ(KitParseContextFile(nullptr, 5, context.get(), nullptr, 0), 1);
    EXPECT_EQ(KitParseContextFile(&byte, 1, nullptr, nullptr, 0), 1);
    // A small error buffer still gets a terminated text.
    EXPECT_EQ(KitParseAcModFile(&byte, 1, &acmod, error, sizeof error), 1);
    EXPECT_LT(strlen(error), sizeof error);
}
