// The soak's checker for one program start: compares what the observer saw inside tessaline
// (sends and their outcome, statistics file opens and closes, dump files) with what the peer
// received, the statistics file before and after, the audio fed and the dump files, and the
// memory and descriptor samples taken during the run. Prints one line of figures; exit 0 when
// every check holds.
//   soak_check LOG PEER STATS_BEFORE STATS_AFTER LANGUAGE INFILE HEARD WARMUP SAMPLES DUMP SESSIONS COMMANDS
// HEARD is how many bytes of INFILE the dumps must hold at least (the audio before the stop);
// memory and descriptors count once WARMUP bytes of it have been read. DUMP is 1 when the start
// had the audio dump on; SESSIONS and COMMANDS how many wake phrases and commands after them the
// start's audio holds: a start that heard none of them, or whose dump was on and wrote nothing,
// checked nothing and fails.
// The message of each command id comes from the recognizer's own table (commands.cpp).
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"

typedef std::vector<uint8_t> Bytes;

static int failures = 0;

static void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Fail(const char* format, ...)
{
    if (failures < 20) {
        va_list args;
        va_start(args, format);
        fprintf(stderr, "soak_check: ");
        vfprintf(stderr, format, args);
        fprintf(stderr, "\n");
        va_end(args);
    }
    failures++;
}

static Bytes ReadAll(const std::string& path)
{
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) return bytes;
    uint8_t block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

static std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    Bytes b = ReadAll(path);
    std::string cur;
    for (uint8_t c : b) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back((char)c);
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

static Bytes Hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back((uint8_t)strtoul(text.substr(i, 2).c_str(), NULL, 16));
    return out;
}

static std::string Text(const Bytes& m)
{
    std::string s;
    char two[4];
    for (uint8_t b : m) {
        snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

struct Send {
    Bytes message;
    int error;
};

struct Segment {
    std::string name;
    long before;
    long after;
};

int main(int argc, char** argv)
{
    if (argc != 13) {
        fprintf(stderr, "usage: soak_check LOG PEER STATS_BEFORE STATS_AFTER LANGUAGE INFILE HEARD WARMUP SAMPLES "
                        "DUMP SESSIONS COMMANDS\n");
        return 2;
    }
    std::vector<std::string> log = Lines(argv[1]);
    std::vector<std::string> peer = Lines(argv[2]);
    Bytes statsBefore = ReadAll(argv[3]);
    Bytes statsAfter = ReadAll(argv[4]);
    unsigned language = (unsigned)atoi(argv[5]);
    Bytes infile = ReadAll(argv[6]);
    size_t heard = (size_t)strtoull(argv[7], NULL, 10);
    double warmBytes = strtod(argv[8], NULL);
    std::vector<std::string> samples = Lines(argv[9]);
    int dumpOn = atoi(argv[10]);
    long sessionsSaid = atol(argv[11]);
    long commandsSaid = atol(argv[12]);

    // Messages by command id, from the recognizer's own table.
    std::map<std::string, std::set<unsigned>> idsOf;
    for (unsigned id = 0; id < VoiceCommandCount; id++) {
        VoiceCommandMessage m;
        EncodeCommand((VoiceCommandId)id, &m);
        idsOf[Text(Bytes(m.bytes, m.bytes + 14))].insert(id);
    }
    const std::string hello = Text(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string goodbye = Text(Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string rejection = Text(Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    // ---- Walk the observer's log: the start's own open (the size test), then one bracket
    // per result handling, sends inside and between them.
    std::vector<Send> sends;
    std::vector<uint16_t> records;
    std::vector<Segment> segments;
    std::map<std::string, long> openDumps;
    int listening = 0;
    int inBracket = 0;
    long bracketSize = -1;
    int bracketSends = 0;
    std::string bracketMessage;
    int startSeen = 0;
    long accepted = 0, rejections = 0, wakes = 0, spokenGoodbyes = 0, autoGoodbyes = 0, silentRecords = 0;
    long emptiedAt = -1;

    for (const std::string& line : log) {
        char kind = line.empty() ? '?' : line[0];
        const char* rest = line.size() > 2 ? line.c_str() + 2 : "";
        if (kind == 'S') {
            char hex[200];
            int error = 0;
            if (sscanf(rest, "%199s %d", hex, &error) != 2) {
                Fail("bad log line: %s", line.c_str());
                continue;
            }
            Bytes message = Hex(hex);
            sends.push_back(Send{message, error});
            if (error != 0 && error != 11 /* EAGAIN: the queue is full */) Fail("send failed with errno %d", error);
            if (message.size() != 14) Fail("a send of %zu bytes", message.size());
            if (inBracket) {
                bracketSends++;
                bracketMessage = Text(message);
            } else {
                // Outside a result handling only the automatic goodbye is sent.
                if (Text(message) != goodbye || !listening) Fail("send outside a result: %s", Text(message).c_str());
                listening = 0;
                autoGoodbyes++;
            }
        } else if (kind == 'O') {
            if (inBracket) Fail("statistics file opened twice");
            long size = atol(rest);
            if (!startSeen) {
                // The start's size test.
                startSeen = 1;
                if ((long)statsBefore.size() != size && !(statsBefore.empty() && size <= 0))
                    Fail("statistics file was %ld bytes at the start, not %zu", size, statsBefore.size());
                continue;
            }
            inBracket = 1;
            bracketSize = size;
            bracketSends = 0;
            bracketMessage.clear();
        } else if (kind == 'C') {
            long after = 0;
            char record[16] = "";
            sscanf(rest, "%ld %15s", &after, record);
            if (!inBracket) {
                // The start's own closes: the size test, and the emptying when over the cap.
                if (after == 0 && statsBefore.size() > 100000) emptiedAt = 0;
                continue;
            }
            inBracket = 0;
            int wrote = after == bracketSize + 2;
            if (!wrote && after != bracketSize) Fail("statistics file went from %ld to %ld bytes", bracketSize, after);
            if (bracketSends > 1) Fail("more than one send in one result");
            uint16_t word = wrote ? (uint16_t)strtoul(record, NULL, 16) : 0;
            if (wrote) records.push_back(word);
            unsigned field = (word >> 4) & 0xFF;
            int marked = (field & 0x80) != 0;
            unsigned lowBits = field & 0x7F;
            if (wrote && (word >> 12) != language) Fail("record %s with another language", record);
            // Bits 4 to 7 also take the confidence bucket's upper bits (from 8000 on): the id's
            // bits must all be there, and at most bit 4 may be added (confidence 10000 at most).
            auto idFits = [&](unsigned id) { return (lowBits & id) == id && (lowBits & ~id & ~1u) == 0; };
            if (bracketSends == 0) {
                if (wrote && (listening || marked)) Fail("record %s without a message while listening", record);
                if (wrote) silentRecords++;
                continue;
            }
            if (!wrote) {
                Fail("message %s without a record", bracketMessage.c_str());
                continue;
            }
            if (!listening) {
                if (bracketMessage != hello) Fail("message %s while not listening", bracketMessage.c_str());
                if (marked || !idFits(0)) Fail("wake record %s", record);
                listening = 1;
                wakes++;
            } else if (bracketMessage == goodbye && !marked) {
                if (!idFits(1)) Fail("goodbye record %s", record);
                listening = 0;
                spokenGoodbyes++;
            } else if (bracketMessage == rejection && marked && !idFits(40)) {
                rejections++;       // its id is that of the phrase heard, which the message does not carry
            } else {
                if (!marked) Fail("accepted command with an unmarked record %s", record);
                int fits = 0;
                for (unsigned id : idsOf[bracketMessage]) fits |= idFits(id);
                // Ids above 39 are accepted with the rejection's bytes.
                if (bracketMessage == rejection) fits = 1;
                if (!fits) Fail("record %s does not carry the id of message %s", record, bracketMessage.c_str());
                accepted++;
            }
        } else if (kind == 'D') {
            long size = 0;
            char name[600] = "";
            sscanf(rest, "%ld %599s", &size, name);
            openDumps[name] = size;
        } else if (kind == 'E') {
            long size = 0;
            char name[600] = "";
            sscanf(rest, "%ld %599s", &size, name);
            if (openDumps.count(name) == 0) {
                Fail("dump %s closed without an open", name);
                continue;
            }
            segments.push_back(Segment{name, openDumps[name], size});
            openDumps.erase(name);
        } else {
            Fail("bad log line: %s", line.c_str());
        }
    }
    if (inBracket) Fail("the run ended inside a result handling");
    if (!startSeen) Fail("the start's size test was not seen");

    // ---- Every message the queue took reached the peer, in order; the rest are the drops.
    std::vector<std::string> delivered;
    for (const std::string& line : peer) {
        Bytes m;
        unsigned v;
        const char* p = line.c_str();
        int used = 0;
        while (m.size() < 14 && sscanf(p, "%2x%n", &v, &used) == 1) {
            m.push_back((uint8_t)v);
            p += used;
            while (*p == ' ') p++;
        }
        if (m.size() == 14) delivered.push_back(Text(m));
    }
    std::vector<std::string> taken;
    long dropped = 0;
    for (const Send& s : sends) {
        if (s.error == 0) taken.push_back(Text(s.message));
        else dropped++;
    }
    if (taken != delivered) {
        size_t i = 0;
        while (i < taken.size() && i < delivered.size() && taken[i] == delivered[i]) i++;
        Fail("peer received %zu messages, the queue took %zu; first difference at message %zu", delivered.size(), taken.size(), i);
    }

    // ---- The statistics file: what it held (or nothing, when the start emptied it) and the
    // records of this run, exactly.
    Bytes expected = statsBefore.size() > 100000 ? Bytes() : statsBefore;
    for (uint16_t r : records) {
        expected.push_back((uint8_t)(r & 0xFF));
        expected.push_back((uint8_t)(r >> 8));
    }
    if (statsAfter != expected) Fail("statistics file of %zu bytes, expected %zu", statsAfter.size(), expected.size());
    if (statsBefore.size() > 100000 && emptiedAt != 0) Fail("statistics file over the cap was not emptied at the start");

    // ---- Dumps: each capture's bytes are the audio fed, in order, a contiguous piece each.
    long dumped = 0, gaps = 0, past = 0;
    size_t at = 0;
    for (const Segment& s : segments) {
        Bytes file = ReadAll(s.name);
        if ((long)file.size() < s.after || s.after < s.before) {
            Fail("dump %s shorter than logged", s.name.c_str());
            continue;
        }
        Bytes piece(file.begin() + s.before, file.begin() + s.after);
        dumped += (long)piece.size();
        if (piece.empty()) continue;
            size_t inside = at < infile.size() ? std::min(piece.size(), infile.size() - at) : 0;
        if (inside > 0 && memcmp(piece.data(), infile.data() + at, inside) != 0) {
            // A capture that started later than the last one ended: find where it starts.
            size_t probe = std::min<size_t>(inside, 4096);
            const uint8_t* found = (const uint8_t*)memmem(infile.data() + at, infile.size() - at, piece.data(), probe);
            if (found == NULL) {
                Fail("dump %s holds audio that was not fed there", s.name.c_str());
                continue;
            }
            gaps++;
            at = (size_t)(found - infile.data());
            inside = std::min(piece.size(), infile.size() - at);
            if (memcmp(piece.data(), infile.data() + at, inside) != 0) Fail("dump %s differs from the audio fed", s.name.c_str());
        }
        // Past its end the feeder gave quiet (zero samples) until the stop.
        for (size_t i = inside; i < piece.size(); i++) {
            if (piece[i] != 0) {
                Fail("dump %s holds other than quiet past the end of the audio", s.name.c_str());
                break;
            }
        }
        past += (long)(piece.size() - inside);
        at += piece.size();
    }
    if (!segments.empty() && at < heard) Fail("dumps end %zu bytes before the audio heard", heard - at);

    // ---- Memory and descriptors: "ms rss_kB fds audio_bytes_read" samples, from the end of
    // the warm-up on. The descriptors counted leave out the statistics and dump files, which
    // are open only for a moment or a capture.
    long rssWarm = -1, rssMax = 0, rssEnd = 0, fdWarm = -1, fdMin = 1 << 30, fdMax = 0;
    for (const std::string& sample : samples) {
        double t, read;
        long rss, fds;
        if (sscanf(sample.c_str(), "%lf %ld %ld %lf", &t, &rss, &fds, &read) != 4 || rss <= 0) continue;
        if (read < warmBytes) continue;
        if (rssWarm < 0) {
            rssWarm = rss;
            fdWarm = fds;
        }
        rssMax = std::max(rssMax, rss);
        rssEnd = rss;
        fdMin = std::min(fdMin, fds);
        fdMax = std::max(fdMax, fds);
    }
    if (rssWarm < 0) Fail("no memory samples");
    if (rssMax - rssWarm >= 1024) Fail("resident memory grew by %ld kB after warm-up", rssMax - rssWarm);
    if (fdMin != fdWarm || fdMax != fdWarm) Fail("open descriptors between %ld and %ld", fdMin, fdMax);

    // ---- The checks above hold on nothing as well: the start must have heard what was said.
    if (sessionsSaid < 1 || commandsSaid < 1) Fail("the audio holds no session with commands");
    if (wakes == 0) Fail("none of the %ld wake phrases was heard", sessionsSaid);
    if (accepted == 0) Fail("none of the %ld commands was accepted", commandsSaid);
    if (delivered.empty()) Fail("the peer received nothing");
    if (records.empty()) Fail("no statistics record was written");
    if (dumpOn && segments.empty()) Fail("the dump was on and no dump file was written");
    if (!dumpOn && !segments.empty()) Fail("the dump was off and %zu dump files were written", segments.size());

    printf("said %ld sessions %ld commands | sends %zu delivered %zu dropped %ld | wake %ld accepted %ld rejected %ld goodbye %ld auto-goodbye %ld "
           "quiet-records %ld | records %zu stats %zu B | dumps %zu pieces %ld B (gaps %ld, past end %ld) | "
           "rss %ld->%ld kB (max +%ld) fds %ld..%ld | %s\n",
           sessionsSaid, commandsSaid, sends.size(), delivered.size(), dropped, wakes, accepted, rejections, spokenGoodbyes, autoGoodbyes,
           silentRecords, records.size(), statsAfter.size(), segments.size(), dumped, gaps, past, rssWarm, rssEnd,
           rssMax - rssWarm, fdMin, fdMax, failures ? "FAIL" : "ok");
    return failures ? 1 : 0;
}
