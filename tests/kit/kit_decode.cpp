// Tool: runs raw 22050 Hz audio files through the speech kit as the recognizer would (one
// processing call per utterance) and prints each result: phrase, command id, confidence and
// word confidences. For looking at recognition and confidence by hand.
//   kit-decode [-m model.dat] [-c context.fcf] file.raw ...   (instrument paths, INSTRUMENT_ROOT)
// Without a file, with a file it cannot read or an unknown option it prints its usage and exits 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kit_feed.h"

static const char* kModel = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";
static const char* kContext = "\\System\\Context\\ContextENU.fcf";

static int Usage(FILE* to, int code)
{
    fprintf(to,
            "usage: kit-decode [-m MODEL] [-c CONTEXT] FILE.raw ...\n"
            "Runs raw 22050 Hz mono 16-bit little-endian files through the speech kit as the recognizer\n"
            "would and prints a line per result: phrase, command id, confidence, word confidences.\n"
            "  -m MODEL    acoustic model, an instrument path (default %s)\n"
            "  -c CONTEXT  context, an instrument path (default %s)\n"
            "Instrument paths lie under $INSTRUMENT_ROOT (default: the source tree's instrument folder).\n",
            kModel, kContext);
    return code;
}

int main(int argc, char** argv)
{
    const char* model = kModel;
    const char* context = kContext;
    int first = 1;
    while (first < argc && argv[first][0] == '-') {
        if (strcmp(argv[first], "-h") == 0 || strcmp(argv[first], "--help") == 0) return Usage(stdout, 0);
        if (first + 1 >= argc) {
            fprintf(stderr, "kit-decode: %s needs a value\n", argv[first]);
            return Usage(stderr, 2);
        }
        if (strcmp(argv[first], "-m") == 0) {
            model = argv[first + 1];
        } else if (strcmp(argv[first], "-c") == 0) {
            context = argv[first + 1];
        } else {
            fprintf(stderr, "kit-decode: unknown option %s\n", argv[first]);
            return Usage(stderr, 2);
        }
        first += 2;
    }
    if (first >= argc) {
        fprintf(stderr, "kit-decode: no audio file given\n");
        return Usage(stderr, 2);
    }
    // Every file is looked at before the kit is set up: a name that is wrong is told at once,
    // not after the files before it were decoded.
    for (int i = first; i < argc; i++) {
        struct stat st;
        FILE* f = NULL;
        if (stat(argv[i], &st) != 0 || (f = fopen(argv[i], "rb")) == NULL) {
            perror(argv[i]);
            return Usage(stderr, 2);
        }
        fclose(f);
        if (!S_ISREG(st.st_mode)) {
            fprintf(stderr, "%s: not a file\n", argv[i]);
            return Usage(stderr, 2);
        }
    }
    if (getenv("INSTRUMENT_ROOT") == NULL) setenv("INSTRUMENT_ROOT", ShippedInstrument(), 1);
    KitSession session;
    int code = session.Open(model, context);
    if (code != 0) {
        fprintf(stderr, "kit set-up failed at step %d\n", code);
        for (const std::string& e : session.log.errors) fprintf(stderr, "  %s\n", e.c_str());
        return 1;
    }
    for (int i = first; i < argc; i++) {
        BufferCapture capture;
        FILE* f = fopen(argv[i], "rb");
        if (f == NULL) {
            perror(argv[i]);
            return 1;
        }
        int16_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 2, 4096, f)) > 0) capture.samples.insert(capture.samples.end(), buffer, buffer + n);
        fclose(f);
        Append(&capture.samples, Silence(1000));
        // Ends the last call by a stop, not by a failing fetch, which the kit would report as an
        // error on stderr: a file decoded to its end is no failure.
        session.log.pStopAtEndOf = &capture;
        capture.afterEnd = BufferCapture::Fail;     // the last block as it is, not filled up with zeros
        // One processing call per utterance until the audio is used up.
        while (capture.position < capture.samples.size()) {
            session.log.events.clear();
            if (lh_SingleThreadRecProcess(session.recognizer, &bufferCaptureTable, &capture) != 0) break;
            if (session.log.Count(LH_AUDIOCHAIN_EVENT_RESULT) == 0) continue;
            ReadResult r;
            ReadLastResult(session.recognizer, &r);
            int32_t bos = -1, end = -1;
            for (const KitEvent& e : session.log.events) {
                if (e.flags & LH_AUDIOCHAIN_EVENT_BOS) bos = e.timeMs;
                if (e.flags & LH_AUDIOCHAIN_EVENT_RESULT) end = e.timeMs;
            }
            printf("%-40s hyps %u id %3d conf %5u | %-24s | speech %d..%d ms |", argv[i], r.nbrHyps,
                   (int)r.commandId, r.conf, r.words.c_str(), bos, end);
            for (uint32_t c : r.wordConfs) printf(" %u", c);
            printf("\n");
        }
        session.log.pStopAtEndOf = nullptr;
    }
    return 0;
}
