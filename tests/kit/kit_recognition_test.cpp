// Recognition on the real kit: synthesized speech (flite) and recorded speech that is not a
// command (pocketsphinx-testdata) fed through a capture table of the test's own. Checks the
// events of one capture (begin of speech, a tick per 250 ms, the result), the best hypothesis's
// command id and confidence, the abort and failure roads, and abnormal input.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "kit_feed.h"

namespace {

const char kModel[] = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
const char kContext[] = "\\System\\Context\\ContextENU.fcf";

class KitRecognition : public ::testing::Test {
protected:
    KitSession session;
    BufferCapture capture;

    void SetUp() override
    {
        setenv("INSTRUMENT_ROOT", ShippedInstrument(), 1);
        ASSERT_EQ(session.Open(kModel, kContext), 0);
    }
    // Half a second of silence, the phrase, a second of silence.
    std::vector<int16_t> Utterance(const std::string& text, const std::string& voice = "slt")
    {
        std::vector<int16_t> speech = Speak(text, voice);
        EXPECT_FALSE(speech.empty()) << "flite could not say " << text;
        std::vector<int16_t> audio = Silence(500);
        Append(&audio, speech);
        Append(&audio, Silence(1000));
        return audio;
    }
    int Process()
    {
        session.log.events.clear();
        return lh_SingleThreadRecProcess(session.recognizer, &bufferCaptureTable, &capture);
    }
    const KitEvent* Find(uint32_t bit) const
    {
        for (const KitEvent& e : session.log.events)
            if (e.flags & bit) return &e;
        return nullptr;
    }
};

}  // namespace

TEST_F(KitRecognition, CommandsAreRecognizedSurelyWithTheirEvents)
{
    const struct {
        const char* text;
        const char* voice;
        uint32_t id;
        uint32_t words;
    } cases[] = {
        {"select channel two", "slt", 3, 3},   {"hello oscilloscope", "rms", 0, 2},
        {"auto scale", "awb", 29, 1},          {"turn off channel four", "kal16", 21, 4},
        {"trigger level down", "slt", 39, 3},  {"go to trigger", "rms", 22, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.voice);
        capture = BufferCapture();
        capture.samples = Utterance(c.text, c.voice);
        ASSERT_EQ(Process(), 0);
        EXPECT_EQ(capture.starts, 1);
        EXPECT_EQ(capture.stops, 1);
        EXPECT_EQ(capture.returns, capture.fetches);
        const std::vector<KitEvent>& events = session.log.events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_BOS), 1);
        EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT), 1);
        EXPECT_EQ(events.back().flags, LH_AUDIOCHAIN_EVENT_TS_FX | LH_AUDIOCHAIN_EVENT_RESULT);
        const KitEvent* bos = Find(LH_AUDIOCHAIN_EVENT_BOS);
        ASSERT_NE(bos, nullptr);
        EXPECT_GE(bos->timeMs, 400);            // the speech begins after 500 ms of silence
        EXPECT_LT(bos->timeMs, 1000);
        int32_t end = events.back().timeMs;
        EXPECT_GT(end, bos->timeMs + 300);
        // One tick per 250 ms of audio taken in, each about 250 ms after the one before.
        int ticks = session.log.Count(LH_AUDIOCHAIN_EVENT_FX_TIMER);
        EXPECT_NEAR(ticks, end / 250, 1);
        int32_t previous = -1;
        for (const KitEvent& e : events) {
            if (!(e.flags & LH_AUDIOCHAIN_EVENT_FX_TIMER)) continue;
            if (previous >= 0) {
                EXPECT_NEAR(e.timeMs - previous, 250, 10);
            }
            previous = e.timeMs;
        }

        ReadResult r;
        ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
        ASSERT_EQ(r.nbrHyps, 1u);
        EXPECT_EQ(r.commandId, c.id) << r.words;
        EXPECT_GE(r.conf, 5050u) << r.words;
        EXPECT_LE(r.conf, 10000u);
        ASSERT_EQ(r.wordConfs.size(), c.words);
        for (uint32_t wc : r.wordConfs) EXPECT_GE(wc, 1000u);
    }
}

// Human speech that is no command: the grammar alone would make some phrase of it; the
// confidence keeps it below the accept floor.
TEST_F(KitRecognition, SpeechThatIsNoCommandStaysBelowTheAcceptFloor)
{
    for (const char* name : {"goforward.raw", "numbers.raw"}) {
        SCOPED_TRACE(name);
        capture = BufferCapture();
        capture.samples = Silence(300);
        Append(&capture.samples, TestDataAt22050(name));
        ASSERT_GT(capture.samples.size(), 22050u);
        Append(&capture.samples, Silence(1000));
        capture.afterEnd = BufferCapture::Fail;     // ends the last call once the audio is used up
        int results = 0;
        while (Process() == 0) {
            if (session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT) == 0) continue;
            results++;
            ReadResult r;
            ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
            if (r.nbrHyps > 0) {
                EXPECT_LT(r.conf, 5050u) << r.words;
            }
        }
        EXPECT_GE(results, 1);
        EXPECT_EQ(capture.starts, capture.stops);
    }
}

TEST_F(KitRecognition, TwoUtterancesTakeTwoCaptures)
{
    capture.samples = Utterance("zoom in");
    Append(&capture.samples, Speak("move left fine", "rms"));
    Append(&capture.samples, Silence(1000));
    ReadResult results[2];
    for (ReadResult& r : results) {
        ASSERT_EQ(Process(), 0);
        ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
        // The words lie in their own capture: from the pre-roll before the begin of speech to
        // the result.
        const KitEvent* bos = Find(LH_AUDIOCHAIN_EVENT_BOS);
        const KitEvent* end = Find(LH_AUDIOCHAIN_EVENT_RESULT);
        ASSERT_NE(bos, nullptr);
        ASSERT_NE(end, nullptr);
        EXPECT_GE(static_cast<int32_t>(r.beginMs), bos->timeMs - 300) << r.words;
        EXPECT_LT(r.beginMs, r.endMs) << r.words;
        EXPECT_LE(static_cast<int32_t>(r.endMs), end->timeMs) << r.words;
    }
    EXPECT_EQ(results[0].commandId, 27u);
    EXPECT_EQ(results[1].commandId, 6u);
    EXPECT_EQ(capture.starts, 2);
    EXPECT_EQ(capture.stops, 2);
}

TEST_F(KitRecognition, StopFromTheAbortCallbackEndsTheCall)
{
    // In silence: the call returns after the tenth fetch's check.
    capture.samples = Silence(3000);
    session.log.stopAfterChecks = 10;
    ASSERT_EQ(Process(), 0);
    EXPECT_EQ(session.log.abortChecks, 11);
    EXPECT_EQ(capture.fetches, 11);
    EXPECT_EQ(capture.stops, 1);
    EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT), 0);

    // In the middle of speech: no result, and the next call recognizes afresh.
    capture = BufferCapture();
    capture.samples = Utterance("turn on channel three");
    session.log.abortChecks = 0;
    session.log.stopAfterChecks = 45;           // 900 ms: speech has begun
    ASSERT_EQ(Process(), 0);
    EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_BOS), 1);
    EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT), 0);
    EXPECT_EQ(capture.stops, 1);
    capture = BufferCapture();
    capture.samples = Utterance("clear display");
    session.log.stopAfterChecks = -1;
    ASSERT_EQ(Process(), 0);
    ReadResult r;
    ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
    EXPECT_EQ(r.commandId, 26u);
}

TEST_F(KitRecognition, FailuresOfTheCaptureOrTheCallbackEndTheCallAfterTheStop)
{
    capture.samples = Utterance("undo");
    capture.failFetchAt = 3;
    EXPECT_NE(Process(), 0);
    EXPECT_EQ(capture.starts, 1);
    EXPECT_EQ(capture.stops, 1);
    ASSERT_FALSE(session.log.errors.empty());
    EXPECT_NE(session.log.errors.back().find("fetch failed"), std::string::npos);

    // A fetch that says it handed out bytes but gives no address.
    struct NullData {
        static int32_t Fetch(void*, void** ppData, uint32_t* pBytes)
        {
            *ppData = nullptr;
            *pBytes = 100;
            return 0;
        }
    };
    CaptureInterface broken = bufferCaptureTable;
    broken.pfFetch = NullData::Fetch;
    capture = BufferCapture();
    EXPECT_NE(lh_SingleThreadRecProcess(session.recognizer, &broken, &capture), 0);
    EXPECT_EQ(capture.stops, 1);

    // The event callback fails on the result.
    capture = BufferCapture();
    capture.samples = Utterance("undo");
    session.log.failEvent = LH_AUDIOCHAIN_EVENT_RESULT;
    EXPECT_NE(Process(), 0);
    EXPECT_EQ(capture.stops, 1);
}

// Inside the processing call the recognizer and its component cannot be released.
TEST_F(KitRecognition, ReleasingTheRecognizerFromItsOwnCallbackIsRefused)
{
    capture.samples = Utterance("again");
    session.log.pTerminateFromEvent = &session.asr;
    ASSERT_EQ(Process(), 0);
    ASSERT_FALSE(session.log.misuseResults.empty());
    for (int result : session.log.misuseResults) EXPECT_NE(result, 0);
    ReadResult r;
    ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
    EXPECT_EQ(r.commandId, 36u);
}

TEST_F(KitRecognition, AbnormalInputIsReportedOncePerCapture)
{
    // Digital silence: reported after a second, once.
    capture.samples = Silence(3000);
    session.log.stopAfterChecks = 140;
    ASSERT_EQ(Process(), 0);
    ASSERT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND), 1);
    const KitEvent* e = Find(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND);
    EXPECT_EQ(e->condition, LH_FX_NOSIGNAL);
    EXPECT_GE(e->timeMs, 1000);

    // Clipping: a full-scale burst in low noise.
    capture = BufferCapture();
    session.log.stopAfterChecks = -1;
    std::vector<int16_t> audio;
    for (int i = 0; i < 22050; i++) audio.push_back(static_cast<int16_t>((i * 7919) % 41 - 20));
    for (int i = 0; i < 22050 / 2; i++) audio.push_back((i / 50) % 2 ? 32767 : -32768);
    for (int i = 0; i < 22050; i++) audio.push_back(static_cast<int16_t>((i * 7919) % 41 - 20));
    capture.samples = audio;
    ASSERT_EQ(Process(), 0);
    EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND), 1);
    e = Find(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND);
    EXPECT_EQ(e->condition, LH_FX_OVERLOAD);

    // Speech too quiet: its peak stays below about -30 dBFS.
    capture = BufferCapture();
    std::vector<int16_t> speech = Speak("zoom out");
    int peak = 1;
    for (int16_t s : speech) peak = std::max(peak, std::abs(static_cast<int>(s)));
    for (int16_t& s : speech) s = static_cast<int16_t>(s * 600 / peak);
    capture.samples = Silence(500, 3);
    Append(&capture.samples, speech);
    Append(&capture.samples, Silence(1000, 3));
    ASSERT_EQ(Process(), 0);
    EXPECT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT), 1);
    ASSERT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND), 1);
    EXPECT_EQ(Find(LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND)->condition, LH_FX_TOOQUIET);
}

TEST_F(KitRecognition, ParametersShapeTheResult)
{
    // Up to 3 hypotheses, one confidence each, every one a distinct phrase. A clear command
    // stays the best; short words that are no command leave the search torn between phrases,
    // and some of them give several.
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x2B7CEBF1u, 3), 0);
    const struct {
        const char* text;
        const char* voice;
    } utterances[] = {{"select channel three", "slt"}, {"one", "rms"},   {"one", "kal16"},  {"fine", "rms"},
                      {"fine", "kal16"},               {"level", "rms"}, {"level", "kal16"}};
    ReadResult r;
    ReadResult most;
    std::vector<int16_t> mostAudio;
    for (const auto& u : utterances) {
        capture = BufferCapture();
        capture.samples = Utterance(u.text, u.voice);
        ASSERT_EQ(Process(), 0);
        r = ReadResult();
        ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
        std::string phrases;
        for (const std::string& words : r.allWords) phrases += " [" + words + "]";
        SCOPED_TRACE(std::string(u.text) + " / " + u.voice + ":" + phrases);
        EXPECT_LE(r.nbrHyps, 3u);
        EXPECT_EQ(r.confCount, r.nbrHyps);
        ASSERT_EQ(r.allWords.size(), r.nbrHyps);
        EXPECT_EQ(std::set<std::string>(r.allWords.begin(), r.allWords.end()).size(), r.nbrHyps);
        EXPECT_EQ(std::set<uint32_t>(r.allIds.begin(), r.allIds.end()).size(), r.nbrHyps);
        if (&u == &utterances[0]) {
            EXPECT_EQ(r.commandId, 4u);
        }
        if (r.nbrHyps > most.nbrHyps) {
            most = r;
            mostAudio = capture.samples;
        }
    }
    ASSERT_GE(most.nbrHyps, 2u) << "no utterance gave several hypotheses";
    // Asked for one, the same utterance gives one.
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x2B7CEBF1u, 1), 0);
    capture = BufferCapture();
    capture.samples = mostAudio;
    ASSERT_EQ(Process(), 0);
    r = ReadResult();
    ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
    EXPECT_EQ(r.nbrHyps, 1u);

    // A confidence floor above every hypothesis leaves none.
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x2AB8D7DEu, 10000), 0);
    capture = BufferCapture();
    capture.samples = Utterance("select channel three");
    ASSERT_EQ(Process(), 0);
    r = ReadResult();
    ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
    EXPECT_EQ(r.nbrHyps, 0u);
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x2AB8D7DEu, 0), 0);

    // Audio without speech ends the capture with an empty result once its time is up.
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x32D9B8FBu, 1000), 0);
    capture = BufferCapture();
    capture.samples = Silence(3000, 2);
    ASSERT_EQ(Process(), 0);
    ASSERT_EQ(session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT), 1);
    EXPECT_NEAR(session.log.events.back().timeMs, 1000, 20);
    r = ReadResult();
    ASSERT_EQ(ReadLastResult(session.recognizer, &r), 0);
    EXPECT_EQ(r.nbrHyps, 0u);

    // An utterance is ended once it has lasted the longest speech allowed.
    ASSERT_EQ(lh_ConfigSetParam(session.recognizer, 0x2B7D5004u, 500), 0);
    capture = BufferCapture();
    capture.samples = Utterance("turn off channel three");
    ASSERT_EQ(Process(), 0);
    const KitEvent* bos = Find(LH_AUDIOCHAIN_EVENT_BOS);
    ASSERT_NE(bos, nullptr);
    EXPECT_LE(session.log.events.back().timeMs - bos->timeMs, 520);
}
