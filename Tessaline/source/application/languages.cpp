// The 15 recognizer languages. The paths are taken from the table as they stand: the model
// file names differ by more than the code (2700 for mnc and mnt, versions per row).
#include "languages.h"

#include <string.h>

#define LANGUAGE_COUNT 15

// In the order in which the path lookups test the codes; "enu" first, and the default.
static const VoiceLanguage languages[LANGUAGE_COUNT] = {
    {"enu", 0, "\\System\\Context\\ContextENU.fcf", "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat"},
    {"eng", 1, "\\System\\Context\\ContextENG.fcf", "\\System\\models\\acmod4_2500_eng_gen_car_f16_v1_0_1.dat"},
    {"eni", 12, "\\System\\Context\\ContextENI.fcf", "\\System\\models\\acmod4_2500_eni_gen_car_f16_v1_0_0.dat"},
    {"spm", 2, "\\System\\Context\\ContextSPM.fcf", "\\System\\models\\acmod4_2500_spm_gen_car_f16_v1_0_0.dat"},
    {"spe", 14, "\\System\\Context\\ContextSPE.fcf", "\\System\\models\\acmod4_2500_spe_gen_car_f16_v1_0_1.dat"},
    {"ptb", 13, "\\System\\Context\\ContextPTB.fcf", "\\System\\models\\acmod4_2500_ptb_gen_car_f16_v1_0_0.dat"},
    {"frf", 3, "\\System\\Context\\ContextFRF.fcf", "\\System\\models\\acmod4_2500_frf_gen_car_f16_v1_0_0.dat"},
    {"ged", 4, "\\System\\Context\\ContextGED.fcf", "\\System\\models\\acmod4_2500_ged_gen_car_f16_v1_0_1.dat"},
    {"mnc", 5, "\\System\\Context\\ContextMNC.fcf", "\\System\\models\\acmod4_2700_mnc_gen_car_f16_v2_1_0.dat"},
    {"mnt", 6, "\\System\\Context\\ContextMNT.fcf", "\\System\\models\\acmod4_2700_mnt_gen_car_f16_v1_1_0.dat"},
    {"cah", 11, "\\System\\Context\\ContextCAH.fcf", "\\System\\models\\acmod4_2500_cah_gen_car_f16_v1_0_0.dat"},
    {"iti", 7, "\\System\\Context\\ContextITI.fcf", "\\System\\models\\acmod4_2500_iti_gen_car_f16_v1_0_0.dat"},
    {"jpj", 8, "\\System\\Context\\ContextJPJ.fcf", "\\System\\models\\acmod4_2500_jpj_gen_car_f16_v1_0_1.dat"},
    {"kok", 9, "\\System\\Context\\ContextKOK.fcf", "\\System\\models\\acmod4_2500_kok_gen_car_f16_v1_0_1.dat"},
    {"rur", 10, "\\System\\Context\\ContextRUR.fcf", "\\System\\models\\acmod4_2500_rur_gen_car_f16_v1_0_0.dat"},
};

// The rows above in language-index order, in which LanguageIndexFor tests them.
static const unsigned char rowsByIndex[LANGUAGE_COUNT] = {0, 1, 3, 6, 7, 8, 9, 11, 12, 13, 14, 10, 2, 5, 4};

// Letter case counts: only the table's lower-case codes match.
int CompareCode(const char* code, const char* tableCode)
{
    if (code == NULL || tableCode == NULL)
        return code == tableCode ? 0 : 1;
    return strcmp(code, tableCode);
}

static const VoiceLanguage* RowFor(const char* code)
{
    for (int i = 0; i < LANGUAGE_COUNT; i++) {
        if (CompareCode(code, languages[i].code) == 0)
            return &languages[i];
    }
    return &languages[0];
}

const char* ContextPathFor(const char* code)
{
    return RowFor(code)->contextPath;
}

const char* ModelPathFor(const char* code)
{
    return RowFor(code)->modelPath;
}

int LanguageIndexFor(const char* code)
{
    for (int i = 0; i < LANGUAGE_COUNT; i++) {
        const VoiceLanguage* row = &languages[rowsByIndex[i]];
        if (CompareCode(code, row->code) == 0)
            return row->languageIndex;
    }
    return 0;
}
