// Composes the soak's audio for one program start: spoken sessions (the wake phrase, commands
// every few seconds in several voices, a spoken goodbye or two silent minutes), talk and noise
// in between, commands heard while not listening. Every pause carries a faint dither, so that no
// two stretches of the audio are alike and each dumped piece can be found where it was fed.
//   soak_compose CLIPS SECONDS SEED OUT.raw OUT.manifest
//   soak_compose CLIPS --shortest      (prints the shortest SECONDS it accepts)
// CLIPS holds <voice>-<id>.raw for the 40 phrases, talk-*.raw and noise-*.raw (22050 Hz mono
// S16_LE). The audio is SECONDS long to the sample: the longest clips first as a warm-up (the
// recorder's buffers grow to the longest utterance it has heard), then a session that is sure
// to be there (wake phrase, at least three commands, spoken goodbye), then whatever else fits,
// and quiet to the end. The manifest lists what was put where: "<second> <what>". Prints the
// audio's length and the warm-up's in seconds, the sessions and the commands said in them.
// A SECONDS too short for the warm-up and the sure session is refused (exit 3).
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

static const uint32_t kRate = 22050;

// Longest pauses of the warm-up and of a session, used both to compose and to bound the
// shortest length accepted, so that the bound holds whatever the seed draws.
static const uint32_t kLeadMs = 2000;
static const uint32_t kWarmGapMs = 2500;
static const uint32_t kWarmEndMs = 3000;
static const uint32_t kCommandGapMs = 4000;
static const uint32_t kEndingGapMs = 3000;
static const uint32_t kTailMs = 6000;   // quiet at the end: the last utterance ends well before the audio

static uint64_t state;
static uint32_t Next(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)(state >> 11);
}
static uint32_t Between(uint32_t low, uint32_t high)
{
    return low + Next() % (high - low + 1);
}

static std::map<std::string, std::vector<int16_t>> loaded;

static const std::vector<int16_t>& Load(const std::string& path)
{
    auto found = loaded.find(path);
    if (found != loaded.end()) return found->second;
    std::vector<int16_t>& samples = loaded[path];
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        fprintf(stderr, "soak_compose: cannot read %s\n", path.c_str());
        exit(1);
    }
    int16_t block[4096];
    size_t n;
    while ((n = fread(block, sizeof(int16_t), 4096, f)) > 0) samples.insert(samples.end(), block, block + n);
    fclose(f);
    return samples;
}

static size_t Samples(uint32_t ms)
{
    return (size_t)ms * kRate / 1000;
}

struct Composer {
    std::vector<int16_t> out;
    std::string manifest;

    void Note(const std::string& what)
    {
        char at[32];
        snprintf(at, sizeof at, "%.2f ", Seconds());
        manifest += at + what + "\n";
    }
    void Pause(uint32_t ms)
    {
        size_t n = Samples(ms);
        for (size_t i = 0; i < n; i++) out.push_back((int16_t)((int)(Next() % 17) - 8));
    }
    void Clip(const std::string& path, const std::string& what)
    {
        Note(what);
        const std::vector<int16_t>& s = Load(path);
        out.insert(out.end(), s.begin(), s.end());
    }
    double Seconds() const { return out.size() / (double)kRate; }
};

// What was composed up to a point, to take back a piece that does not fit.
struct Mark {
    size_t samples;
    size_t manifest;
    long sessions;
    long commands;
};

int main(int argc, char** argv)
{
    int shortestOnly = argc == 3 && strcmp(argv[2], "--shortest") == 0;
    if (argc != 6 && !shortestOnly) {
        fprintf(stderr, "usage: soak_compose CLIPS SECONDS SEED OUT.raw OUT.manifest\n"
                        "       soak_compose CLIPS --shortest\n");
        return 2;
    }
    std::string clips = argv[1];

    std::vector<std::string> voices, talk, noise;
    DIR* d = opendir(clips.c_str());
    if (d == NULL) {
        fprintf(stderr, "soak_compose: cannot read the folder %s\n", clips.c_str());
        return 1;
    }
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 5 || n.substr(n.size() - 4) != ".raw") continue;
        if (n.compare(0, 5, "talk-") == 0) talk.push_back(n);
        else if (n.compare(0, 6, "noise-") == 0) noise.push_back(n);
        else if (n.size() > 6 && n.substr(n.size() - 6) == "-0.raw") voices.push_back(n.substr(0, n.size() - 6));
    }
    closedir(d);
    if (voices.empty() || talk.empty() || noise.empty()) {
        fprintf(stderr, "soak_compose: clips missing in %s\n", clips.c_str());
        return 1;
    }
    // readdir order is the file system's: sort for a composition that depends on the seed only.
    std::sort(voices.begin(), voices.end());
    std::sort(talk.begin(), talk.end());
    std::sort(noise.begin(), noise.end());

    // The shortest length: the warm-up and the sure session with their longest pauses and the
    // longest clips, a pause after it and the tail.
    std::string longestNoise;
    size_t longest = 0;
    for (const std::string& n : noise) {
        size_t length = Load(clips + "/" + n).size();
        if (length > longest) {
            longest = length;
            longestNoise = n;
        }
    }
    size_t longestPhrase = 0;
    for (const std::string& v : voices) {
        for (unsigned id = 0; id < 40; id++) longestPhrase = std::max(longestPhrase, Load(clips + "/" + v + "-" + std::to_string(id) + ".raw").size());
    }
    size_t shortest = Samples(kLeadMs) + longest + Samples(kWarmEndMs);
    for (const std::string& t : talk) {
        if (t.compare(0, 9, "talk-rec-") == 0) shortest += Samples(kWarmGapMs) + Load(clips + "/" + t).size();
    }
    shortest += 5 * longestPhrase + 3 * Samples(kCommandGapMs) + Samples(kEndingGapMs) + Samples(4000) + Samples(kTailMs);
    unsigned shortestSeconds = (unsigned)((shortest + kRate - 1) / kRate);
    if (shortestOnly) {
        printf("%u\n", shortestSeconds);
        return 0;
    }

    double seconds = atof(argv[2]);
    if (seconds < shortestSeconds) {
        fprintf(stderr, "soak_compose: %.1f s is too short for the warm-up and a session; the shortest is %u s\n", seconds, shortestSeconds);
        return 3;
    }
    size_t total = (size_t)(seconds * kRate);
    state = 0x9E3779B97F4A7C15ull ^ (uint64_t)strtoull(argv[3], NULL, 10);
    for (int i = 0; i < 10; i++) Next();

    Composer c;
    long sessions = 0, commandsSaid = 0;
    auto say = [&](unsigned id) {
        const std::string& v = voices[Next() % voices.size()];
        c.Clip(clips + "/" + v + "-" + std::to_string(id) + ".raw", "say " + std::to_string(id) + " " + v);
    };
    auto chatter = [&]() {
        if (Next() % 3 == 0) {
            const std::string& n = noise[Next() % noise.size()];
            c.Clip(clips + "/" + n, "noise " + n);
        } else {
            const std::string& t = talk[Next() % talk.size()];
            c.Clip(clips + "/" + t, "talk " + t);
        }
    };
    // A session: wake phrase, commands every few seconds, an ending. The sure one has no
    // chatter and ends with the spoken goodbye.
    auto session = [&](uint32_t commands, int sure) {
        say(0);
        sessions++;
        for (uint32_t i = 0; i < commands; i++) {
            c.Pause(Between(1500, kCommandGapMs));
            if (!sure && Next() % 10 == 0) {
                chatter();
                c.Pause(Between(800, 2000));
            }
            say(Between(2, 39));
            commandsSaid++;
        }
        uint32_t ending = sure ? 0 : Next() % 100;
        c.Pause(Between(1500, kEndingGapMs));
        if (ending < 60) {
            say(1);
        } else if (ending < 75) {
            c.Note("quiet");
            c.Pause(Between(125000, 140000));
        }
    };
    auto mark = [&]() { return Mark{c.out.size(), c.manifest.size(), sessions, commandsSaid}; };
    auto fits = [&]() { return c.out.size() + Samples(kTailMs) <= total; };
    auto back = [&](const Mark& m) {
        c.out.resize(m.samples);
        c.manifest.resize(m.manifest);
        sessions = m.sessions;
        commandsSaid = m.commands;
    };

    c.Pause(kLeadMs);
    // Warm-up: every recorded talk clip (the longest utterances) and the longest noise.
    c.Clip(clips + "/" + longestNoise, "noise " + longestNoise);
    for (const std::string& t : talk) {
        if (t.compare(0, 9, "talk-rec-") != 0) continue;
        c.Pause(Between(1500, kWarmGapMs));
        c.Clip(clips + "/" + t, "talk " + t);
    }
    c.Pause(kWarmEndMs);
    double warmUp = c.Seconds();
    c.Note("warm-up ends");

    // The sure session; with three commands it fits any length accepted above.
    Mark before = mark();
    session(Between(3, 12), 1);
    c.Pause(Between(1500, 4000));
    if (!fits()) {
        back(before);
        session(3, 1);
        c.Pause(Between(1500, 4000));
    }
    // Then pieces as long as they fit; one that does not is taken back and another drawn.
    for (int misses = 0; misses < 20;) {
        before = mark();
        uint32_t pick = Next() % 100;
        if (pick < 60) {
            session(Between(3, 12), 0);
        } else if (pick < 80) {
            for (uint32_t i = Between(1, 3); i > 0; i--) {
                chatter();
                c.Pause(Between(800, 2500));
            }
        } else if (pick < 90) {
            const std::string& n = noise[Next() % noise.size()];
            c.Clip(clips + "/" + n, "noise " + n);
        } else {
            for (uint32_t i = Between(1, 3); i > 0; i--) {
                say(Between(1, 39));
                c.Pause(Between(1500, 3000));
            }
        }
        c.Pause(Between(1500, 4000));
        if (!fits()) {
            back(before);
            misses++;
        }
    }
    // Quiet to the end (the tail at least).
    c.Pause((uint32_t)((total - c.out.size()) * 1000 / kRate));
    while (c.out.size() < total) c.out.push_back((int16_t)((int)(Next() % 17) - 8));

    FILE* m = fopen(argv[5], "w");
    if (m == NULL || fwrite(c.manifest.data(), 1, c.manifest.size(), m) != c.manifest.size() || fclose(m) != 0) return 1;
    FILE* f = fopen(argv[4], "wb");
    if (f == NULL || fwrite(c.out.data(), sizeof(int16_t), c.out.size(), f) != c.out.size() || fclose(f) != 0) return 1;
    printf("%.1f %.1f %ld %ld\n", c.Seconds(), warmUp, sessions, commandsSaid);
    return 0;
}
