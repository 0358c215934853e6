// Composes the soak's audio for one program start: spoken sessions (the wake phrase, commands
// every few seconds in several voices, a spoken goodbye or two silent minutes), talk and noise
// in between, commands heard while not listening. Every pause carries a faint dither, so that no
// two stretches of the audio are alike and each dumped piece can be found where it was fed.
//   soak_compose CLIPS SECONDS SEED OUT.raw OUT.manifest
// CLIPS holds <voice>-<id>.raw for the 40 phrases, talk-*.raw and noise-*.raw (22050 Hz mono
// S16_LE). The manifest lists what was put where: "<second> <what>". Prints the audio's length
// and the length of its warm-up in seconds: the longest clips come first (the recorder's
// buffers grow to the longest utterance it has heard), then the composition proper.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

static const uint32_t kRate = 22050;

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

static std::vector<int16_t> Load(const std::string& path)
{
    std::vector<int16_t> samples;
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

struct Composer {
    std::vector<int16_t> out;
    FILE* manifest;

    void Pause(uint32_t ms)
    {
        size_t n = (size_t)ms * kRate / 1000;
        for (size_t i = 0; i < n; i++) out.push_back((int16_t)((int)(Next() % 17) - 8));
    }
    void Clip(const std::string& path, const std::string& what)
    {
        fprintf(manifest, "%.2f %s\n", out.size() / (double)kRate, what.c_str());
        std::vector<int16_t> s = Load(path);
        out.insert(out.end(), s.begin(), s.end());
    }
    double Seconds() const { return out.size() / (double)kRate; }
};

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: soak_compose CLIPS SECONDS SEED OUT.raw OUT.manifest\n");
        return 2;
    }
    std::string clips = argv[1];
    double seconds = atof(argv[2]);
    state = 0x9E3779B97F4A7C15ull ^ (uint64_t)strtoull(argv[3], NULL, 10);
    for (int i = 0; i < 10; i++) Next();

    std::vector<std::string> voices, talk, noise;
    DIR* d = opendir(clips.c_str());
    if (d == NULL) return 1;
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

    Composer c;
    c.manifest = fopen(argv[5], "w");
    if (c.manifest == NULL) return 1;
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

    c.Pause(2000);
    // Warm-up: every recorded talk clip (the longest utterances) and the longest noise.
    std::string longestNoise;
    size_t longest = 0;
    for (const std::string& n : noise) {
        size_t length = Load(clips + "/" + n).size();
        if (length > longest) {
            longest = length;
            longestNoise = n;
        }
    }
    c.Clip(clips + "/" + longestNoise, "noise " + longestNoise);
    for (const std::string& t : talk) {
        if (t.compare(0, 9, "talk-rec-") != 0) continue;
        c.Pause(Between(1500, 2500));
        c.Clip(clips + "/" + t, "talk " + t);
    }
    c.Pause(3000);
    double warmUp = c.Seconds();
    fprintf(c.manifest, "%.2f warm-up ends\n", warmUp);
    while (c.Seconds() < seconds) {
        uint32_t pick = Next() % 100;
        if (pick < 60) {
            // A session: wake phrase, commands every few seconds, an ending.
            say(0);
            uint32_t commands = Between(3, 12);
            for (uint32_t i = 0; i < commands; i++) {
                c.Pause(Between(1500, 4000));
                if (Next() % 10 == 0) {
                    chatter();
                    c.Pause(Between(800, 2000));
                }
                say(Between(2, 39));
            }
            uint32_t ending = Next() % 100;
            c.Pause(Between(1500, 3000));
            if (ending < 60) {
                say(1);
            } else if (ending < 75) {
                fprintf(c.manifest, "%.2f quiet\n", c.Seconds());
                c.Pause(Between(125000, 140000));
            }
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
    }
    // A tail of quiet, so that the last utterance ends well before the audio does.
    c.Pause(6000);
    fclose(c.manifest);

    FILE* f = fopen(argv[4], "wb");
    if (f == NULL || fwrite(c.out.data(), sizeof(int16_t), c.out.size(), f) != c.out.size()) return 1;
    fclose(f);
    printf("%.1f %.1f\n", c.Seconds(), warmUp);
    return 0;
}
