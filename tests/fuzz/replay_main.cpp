// Replays fuzz inputs through a fuzz target without libFuzzer: every file named on the command
// line, or found in a folder named there, goes through LLVMFuzzerTestOneInput once, in name order.
// The ordinary builds (g++, and the sanitizer build) run the seed corpora and the kept findings so.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

static int ReadWhole(const std::string& path, std::vector<uint8_t>* pOut)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == NULL) return 1;
    pOut->clear();
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0) pOut->insert(pOut->end(), block, block + got);
    fclose(f);
    return 0;
}

static void Collect(const std::string& path, std::vector<std::string>* pFiles)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        pFiles->push_back(path);
        return;
    }
    DIR* d = opendir(path.c_str());
    if (d == NULL) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;  // also keeps README-style dot files out
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) Collect(path + "/" + n, pFiles);
}

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) Collect(argv[i], &files);
    if (files.empty()) {
        fprintf(stderr, "replay: no inputs found\n");
        return 2;
    }
    std::vector<uint8_t> data;
    for (const std::string& f : files) {
        if (ReadWhole(f, &data) != 0) {
            fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 2;
        }
        // A copy of exactly the input's size, so that a read past its end is seen by ASan.
        uint8_t* copy = (uint8_t*)malloc(data.size() ? data.size() : 1);
        if (!data.empty()) memcpy(copy, data.data(), data.size());
        LLVMFuzzerTestOneInput(copy, data.size());
        free(copy);
    }
    fprintf(stderr, "replay: %zu inputs, no finding\n", files.size());
    return 0;
}
