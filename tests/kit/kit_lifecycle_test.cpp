// The lh_ life cycle on the real kit: null handles, terminating a component releases every
// object made under it (handles go stale, memory goes back), the create calls refuse bad data
// files through the error callback, parameters, and misuse that must fail instead of crash.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kit_feed.h"
#include "kit_heap.h"
#include "kit_stream.h"

namespace {

// Instrument paths of the shipped model and context, resolved under the per-test root like every
// create here.
const char kModel[] = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
const char kContext[] = "\\System\\Context\\ContextENU.fcf";
// Host folder of the pocketsphinx English model that the hand-written model descriptions below
// point at.
const char kPocketsphinx[] = "/usr/share/pocketsphinx/model/en-us";

// An instrument root of the test's own, with the shipped files copied in.
class KitLifecycle : public ::testing::Test {
protected:
    std::string root;
    // Holds the heap, components, objects and the log that the kit callbacks fill; TearDown closes
    // whatever a test leaves in it.
    KitSession session;

    void SetUp() override
    {
        char dir[] = "/tmp/kit_lifecycle_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("INSTRUMENT_ROOT", root.c_str(), 1);
        // The shipped System folder is copied so a test can write bad files beside the real ones
        // without changing the shipped instrument.
        ASSERT_EQ(system(("cp -r '" + std::string(ShippedInstrument()) + "/System' '" + root + "/'").c_str()), 0);
    }
    void TearDown() override
    {
        // Close runs before the root is removed, so it sees the session as the test left it: open,
        // partly closed or already terminated.
        session.Close();
        system(("rm -rf '" + root + "'").c_str());
    }
    void Write(const std::string& instrumentPath, const std::string& text)
    {
        std::string host = root + "/" + instrumentPath;
        // Backslashes become slashes, so "System\models\bad.dat" and "System/models/bad.dat" both
        // land at root/System/models/bad.dat.
        for (char& c : host) c = c == '\\' ? '/' : c;
        std::ofstream(host, std::ios::binary) << text;
    }
    // Opens the heap, base and ASR component only.
    void OpenComponents()
    {
        // The order is required: base takes the heap, ASR takes base and heap; base also gets
        // RecordKitError and the log, so kit errors land in session.log.errors.
        ASSERT_EQ(ph_CreateWin32PrivateHeap(&session.heapInterface, &session.heap), 0);
        ASSERT_EQ(lh_InitBase(&session.heapInterface, session.heap, RecordKitError, &session.log, &session.base), 0);
        ASSERT_EQ(lh_InitAsr(session.base, &session.heapInterface, session.heap, &session.asr), 0);
    }
    // Returns -1 without involving the kit when the file cannot be opened, otherwise the create
    // call's own result.
    int CreateAcMod(const char* path, KitObject* pAcMod)
    {
        ST_STREAM_INTERFACE stream;
        uintptr_t instance = 0;
        if (st_CreateStreamReaderFromFile(path, &stream, &instance) != 0) return -1;
        int result = lh_CreateAcMod(session.asr, &stream, instance, 0, pAcMod);
        // Whatever the result, the kit has taken the stream over and closed it.
        EXPECT_NE(stream.pfClose(instance), 0) << "stream left open";
        return result;
    }
    int CreateContext(const char* path, KitObject acMod, KitObject* pContext)
    {
        ST_STREAM_INTERFACE stream;
        uintptr_t instance = 0;
        if (st_CreateStreamReaderFromFile(path, &stream, &instance) != 0) return -1;
        int result = lh_CreateCtx(session.asr, &stream, instance, 0, acMod, pContext);
        EXPECT_NE(stream.pfClose(instance), 0) << "stream left open";
        return result;
    }
    // Joins the logged errors one per line for assertion messages.
    std::string Errors() const
    {
        std::string all;
        for (const std::string& e : session.log.errors) all += e + "\n";
        return all;
    }
};

}  // namespace

TEST_F(KitLifecycle, NullPlacesCloseAndTerminateAsNothing)
{
    KitObject obj = lh_GetNullObj();
    KitComponent component = lh_GetNullComponent();
    EXPECT_NE(lh_ObjIsNull(obj), 0);
    // Closing a null object succeeds and leaves it null, so teardown code may close
    // unconditionally.
    EXPECT_EQ(lh_ObjClose(&obj), 0);
    EXPECT_NE(lh_ObjIsNull(obj), 0);
    EXPECT_EQ(lh_ComponentTerminate(&component), 0);
    // Terminating a null component is repeatable.
    EXPECT_EQ(lh_ComponentTerminate(&component), 0);
    EXPECT_NE(lh_ObjClose(nullptr), 0);
    EXPECT_NE(lh_ComponentTerminate(nullptr), 0);
    // A handle the kit never made is refused, not followed.
    int dummy = 0;
    KitObject forged = {&dummy, 0x0B100004u};
    EXPECT_NE(lh_ObjClose(&forged), 0);
    EXPECT_NE(lh_ConfigSetParam(forged, 0x2B7CEBF1u, 1), 0);
    // A component pointer the kit never made is refused the same way.
    KitComponent forgedComponent = {&dummy, 0};
    EXPECT_NE(lh_ComponentTerminate(&forgedComponent), 0);
}

TEST_F(KitLifecycle, RunSetUpGivesTenMillisecondFramesAndTheSixParametersAreTaken)
{
    ASSERT_EQ(session.Open(kModel, kContext), 0) << Errors();
    const KitAcModInfo* info = nullptr;
    ASSERT_EQ(lh_AcModBorrowInfo(session.acMod, &info), 0);
    EXPECT_EQ(info->frameDurationMs, 10u);
    // 10 ms at 22050 Hz is 22050 × 10 / 1000 = 220.5 samples, which integer division truncates to
    // 220 per frame.
    EXPECT_EQ(info->frameDurationMs * 22050u / 1000u, 220u);
    EXPECT_EQ(info->sampleRate, 22050u);
    const struct {
        uint32_t id;
        int32_t value;
    } params[] = {{0x2B7CEBF1u, 1}, {0x2AB8D7DEu, 0}, {0x2B7D5131u, 300},
                  {0x2B7D5004u, 10000}, {0x32D9B8FBu, 0}, {0x2B7D531Fu, 250}};
    // Each of the six identifiers takes its value on the recognizer, and none of them logs an
    // error.
    for (const auto& p : params) EXPECT_EQ(lh_ConfigSetParam(session.recognizer, p.id, p.value), 0) << p.id;
    EXPECT_TRUE(session.log.errors.empty()) << Errors();
    // Unknown identifiers, values out of range and objects without parameters fail.
    EXPECT_NE(lh_ConfigSetParam(session.recognizer, 0x12345678u, 1), 0);
    // The identifier that took 1 refuses 0, and the one that took 300 refuses -1, so each
    // identifier keeps its own range.
    EXPECT_NE(lh_ConfigSetParam(session.recognizer, 0x2B7CEBF1u, 0), 0);
    EXPECT_NE(lh_ConfigSetParam(session.recognizer, 0x2B7D5131u, -1), 0);
    EXPECT_NE(lh_ConfigSetParam(session.acMod, 0x2B7CEBF1u, 1), 0);
    // Each of the four failing calls logs exactly one error through the callback.
    EXPECT_EQ(session.log.errors.size(), 4u) << Errors();
}

// The recognizer's failure path closes no object: terminating the ASR component must release
// them all (the sanitizer build's leak check sees the engine's memory too), and their handles
// must then be refused.
TEST_F(KitLifecycle, TerminatingTheComponentsReleasesEveryObject)
{
    ASSERT_EQ(session.Open(kModel, kContext), 0) << Errors();
    KitObject audioType = lh_GetNullObj();
    ASSERT_EQ(lh_CreateAudioTypeSamples(session.asr, 22050, &audioType), 0);
    // Copies are kept because terminating clears session.asr; they let the test show the old
    // handles are refused afterwards.
    KitObject acMod = session.acMod, context = session.context, recognizer = session.recognizer;
    KitComponent asr = session.asr;
    ASSERT_EQ(lh_ComponentTerminate(&session.asr), 0);
    EXPECT_NE(lh_ObjIsNull(lh_GetNullObj()), 0);
    EXPECT_EQ(session.asr.pComponent, nullptr);
    // The audio type made outside Open is released with the rest, so every object under the
    // component goes stale.
    for (KitObject* stale : {&acMod, &context, &recognizer, &audioType}) EXPECT_NE(lh_ObjClose(stale), 0);
    EXPECT_NE(lh_RecAddCtx(recognizer, context), 0);
    EXPECT_NE(lh_SingleThreadRecProcess(recognizer, &bufferCaptureTable, nullptr), 0);
    // The copy still names the released component and is refused, unlike the null place in
    // session.asr.
    EXPECT_NE(lh_ComponentTerminate(&asr), 0);
    ASSERT_EQ(lh_ComponentTerminate(&session.base), 0);
    EXPECT_EQ(lh_ComponentTerminate(&session.base), 0);    // the place holds null now
    EXPECT_EQ(ph_CloseWin32PrivateHeap(&session.heap), 0);
}

TEST_F(KitLifecycle, TerminatingTheBaseTakesItsAsrComponentAlong)
{
    ASSERT_EQ(session.Open(kModel, kContext), 0) << Errors();
    KitComponent asr = session.asr;
    // Only the base is terminated; the ASR copy and the session's recognizer are refused
    // afterwards.
    ASSERT_EQ(lh_ComponentTerminate(&session.base), 0);
    EXPECT_NE(lh_ComponentTerminate(&asr), 0);
    EXPECT_NE(lh_ObjClose(&session.recognizer), 0);
}

TEST_F(KitLifecycle, OrderlyTearDownClosesEachObject)
{
    ASSERT_EQ(session.Open(kModel, kContext), 0) << Errors();
    // Still in use: the model by its context, the context by its recognizer.
    EXPECT_NE(lh_ObjClose(&session.acMod), 0);
    EXPECT_NE(lh_ObjClose(&session.context), 0);
    // Only a context the recognizer holds can be removed: the model is refused, and the context is
    // refused a second time.
    EXPECT_NE(lh_RecRemoveCtx(session.recognizer, session.acMod), 0);
    ASSERT_EQ(lh_RecRemoveCtx(session.recognizer, session.context), 0);
    EXPECT_NE(lh_RecRemoveCtx(session.recognizer, session.context), 0);
    // The context closes once no recognizer holds it, and the model once its context is gone, the
    // order the two refusals above enforced.
    ASSERT_EQ(lh_ObjClose(&session.context), 0);
    ASSERT_EQ(lh_ObjClose(&session.recognizer), 0);
    ASSERT_EQ(lh_ObjClose(&session.acMod), 0);
    EXPECT_NE(lh_ObjIsNull(session.acMod), 0);
    ASSERT_EQ(lh_ComponentTerminate(&session.asr), 0);
    ASSERT_EQ(lh_ComponentTerminate(&session.base), 0);
    ASSERT_EQ(ph_CloseWin32PrivateHeap(&session.heap), 0);
}

TEST_F(KitLifecycle, BadModelFilesFailTheCreateCallThroughTheErrorCallback)
{
    OpenComponents();
    // A good description is head, model, dictionary, phones and tail; each case below breaks
    // exactly one piece or the whole format.
    const std::string head = "tessaline-acmod 1\n";
    const std::string tail = "samplerate 22050\nframems 10\nend\n";
    const std::string dict = std::string("dictionary ") + kPocketsphinx + "/cmudict-en-us.dict\n";
    const std::string phones = std::string("phones ") + kPocketsphinx + "/en-us-phone.lm.bin\n";
    const std::string model = std::string("model ") + kPocketsphinx + "/en-us\n";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {head + "model /nowhere\n" + dict + phones + tail, "model folder missing"},
        {head + std::string("model ") + kPocketsphinx + "\n" + dict + phones + tail, "model file missing"},
        {head + model + "dictionary /nowhere.dict\n" + phones + tail, "dictionary missing"},
        {head + model + dict + "phones /nowhere.lm\n" + tail, "phone model missing"},
        {head + model + dict + phones + "samplerate 22050\n", "acoustic-model file refused"},
        {"RIFF....WAVEfmt ", "acoustic-model file refused"},
        {"", "acoustic-model file refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared per case so the one error each failing create logs can be counted alone.
        session.log.errors.clear();
        Write("System/models/bad.dat", c.text);
        KitObject acMod = lh_GetNullObj();
        EXPECT_NE(CreateAcMod("\\System\\models\\bad.dat", &acMod), 0);
        // A failed create leaves the object place null.
        EXPECT_NE(lh_ObjIsNull(acMod), 0);
        ASSERT_EQ(session.log.errors.size(), 1u) << Errors();
        EXPECT_NE(session.log.errors[0].find(c.error), std::string::npos) << Errors();
    }
}

TEST_F(KitLifecycle, ARelativeModelPathIsTakenFromTheModelFilesFolder)
{
    OpenComponents();
    // The engine link sits beside the description, so engine/en-us resolves against the model
    // files folder and not the working directory.
    ASSERT_EQ(symlink(kPocketsphinx, (root + "/System/models/engine").c_str()), 0);
    Write("System/models/relative.dat", "tessaline-acmod 1\nmodel engine/en-us\ndictionary engine/cmudict-en-us.dict\n"
                                        "phones engine/en-us-phone.lm.bin\nsamplerate 22050\nframems 10\nend\n");
    KitObject acMod = lh_GetNullObj();
    EXPECT_EQ(CreateAcMod("\\System\\models\\relative.dat", &acMod), 0) << Errors();
    EXPECT_EQ(lh_ObjClose(&acMod), 0);
}

TEST_F(KitLifecycle, ContextsThatTheModelCannotSayFailTheCreateCall)
{
    OpenComponents();
    KitObject acMod = lh_GetNullObj();
    // One good model serves every context case, showing a refused context leaves the model usable.
    ASSERT_EQ(CreateAcMod(kModel, &acMod), 0) << Errors();
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"tessaline-context 1\nphrase 0 0 hello zorblaxian\nend\n", "\"zorblaxian\" is in neither"},
        {"tessaline-context 1\nphrase 0 0 hello\npron hello HH EH Q\nend\n", "a phone the model lacks"},
        {"tessaline-context 1\nphrase 0 0 hello\n", "context file refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        session.log.errors.clear();
        Write("System/Context/bad.fcf", c.text);
        KitObject context = lh_GetNullObj();
        EXPECT_NE(CreateContext("\\System\\Context\\bad.fcf", acMod, &context), 0);
        EXPECT_NE(lh_ObjIsNull(context), 0);
        ASSERT_EQ(session.log.errors.size(), 1u) << Errors();
        EXPECT_NE(session.log.errors[0].find(c.error), std::string::npos) << Errors();
    }
    // A context on another component's model, or on no model, is refused.
    KitObject context = lh_GetNullObj();
    // A null model is refused before the context file is used.
    EXPECT_NE(CreateContext(kContext, lh_GetNullObj(), &context), 0);
    // The model stays usable for a good context.
    EXPECT_EQ(CreateContext(kContext, acMod, &context), 0) << Errors();
}

TEST_F(KitLifecycle, MisuseOfTheRecognizerFailsCleanly)
{
    OpenComponents();
    KitObject acMod = lh_GetNullObj(), context = lh_GetNullObj(), audioType = lh_GetNullObj();
    KitObject recognizer = lh_GetNullObj(), result = lh_GetNullObj();
    ASSERT_EQ(CreateAcMod(kModel, &acMod), 0) << Errors();
    ASSERT_EQ(CreateContext(kContext, acMod, &context), 0) << Errors();
    // A 100 Hz audio type is refused, while 16000 Hz is taken.
    EXPECT_NE(lh_CreateAudioTypeSamples(session.asr, 100, &audioType), 0);
    ASSERT_EQ(lh_CreateAudioTypeSamples(session.asr, 16000, &audioType), 0);
    RecognizerCallbacks callbacks = {RecordEvent, RecordAbortCheck};
    RecognizerCallbacks noEvent = {nullptr, RecordAbortCheck};
    // A recognizer without an event callback is refused.
    EXPECT_NE(lh_CreateSingleThreadRec(session.asr, &noEvent, &session.log, 3000, audioType, &recognizer), 0);
    ASSERT_EQ(lh_CreateSingleThreadRec(session.asr, &callbacks, &session.log, 3000, audioType, &recognizer), 0);
    // The model is fed at 22050 Hz; a 16000 Hz recognizer cannot take its context.
    EXPECT_NE(lh_RecAddCtx(recognizer, context), 0);
    BufferCapture capture;
    EXPECT_NE(lh_SingleThreadRecProcess(recognizer, &bufferCaptureTable, &capture), 0);   // no context
    // The failing call never started the capture.
    EXPECT_EQ(capture.starts, 0);
    EXPECT_NE(lh_RecCreateResult(recognizer, &result), 0);                               // no result yet
    CaptureInterface incomplete = {nullptr, nullptr, nullptr, nullptr};
    // A capture table with null entries, or no table, is refused.
    EXPECT_NE(lh_SingleThreadRecProcess(recognizer, &incomplete, &capture), 0);
    EXPECT_NE(lh_SingleThreadRecProcess(recognizer, nullptr, &capture), 0);
    EXPECT_NE(lh_FxGetAbnormCondition(recognizer, nullptr), 0);
    // 99 is preset so the check shows the call really wrote 0.
    uint32_t condition = 99;
    EXPECT_EQ(lh_FxGetAbnormCondition(recognizer, &condition), 0);
    EXPECT_EQ(condition, 0u);   // nothing reported yet
    // Logging against a null object fails.
    EXPECT_NE(lh_LogString(lh_GetNullObj(), "text"), 0);
}
