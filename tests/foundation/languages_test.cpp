// The 15 language rows and the fallback to "enu" for every code that matches none.
#include <gtest/gtest.h>

#include <string>

#include "languages.h"

// The paths of row 0, which every code that matches no row must yield.
static const char kEnuContext[] = "\\System\\Context\\ContextENU.fcf";
static const char kEnuModel[] = "\\System\\models\\acmod4_2500_enu_gen_car_f16_v2_0_0.dat";

TEST(Languages, EachCodeYieldsItsOwnRow)
{
    struct Row {
        const char* code;
        int index;
        const char* model;
    };
    // The index follows the table order. A model name is not derived from the code alone: its
    // number after acmod4 and its version differ from row to row, so each is listed in full.
    const Row rows[] = {
        {"enu", 0, "acmod4_2500_enu_gen_car_f16_v2_0_0.dat"},
        {"eng", 1, "acmod4_2500_eng_gen_car_f16_v1_0_1.dat"},
        {"spm", 2, "acmod4_2500_spm_gen_car_f16_v1_0_0.dat"},
        {"frf", 3, "acmod4_2500_frf_gen_car_f16_v1_0_0.dat"},
        {"ged", 4, "acmod4_2500_ged_gen_car_f16_v1_0_1.dat"},
        {"mnc", 5, "acmod4_2700_mnc_gen_car_f16_v2_1_0.dat"},
        {"mnt", 6, "acmod4_2700_mnt_gen_car_f16_v1_1_0.dat"},
        {"iti", 7, "acmod4_2500_iti_gen_car_f16_v1_0_0.dat"},
        {"jpj", 8, "acmod4_2500_jpj_gen_car_f16_v1_0_1.dat"},
        {"kok", 9, "acmod4_2500_kok_gen_car_f16_v1_0_1.dat"},
        {"rur", 10, "acmod4_2500_rur_gen_car_f16_v1_0_0.dat"},
        {"cah", 11, "acmod4_2500_cah_gen_car_f16_v1_0_0.dat"},
        {"eni", 12, "acmod4_2500_eni_gen_car_f16_v1_0_0.dat"},
        {"ptb", 13, "acmod4_2500_ptb_gen_car_f16_v1_0_0.dat"},
        {"spe", 14, "acmod4_2500_spe_gen_car_f16_v1_0_1.dat"},
    };
    // The expected context name uses the upper-cased code; the subtraction is valid only because
    // every code is made of lower-case letters.
    for (const Row& row : rows) {
        std::string upper = row.code;
        for (char& c : upper)
            c = (char)(c - 'a' + 'A');
        EXPECT_EQ(LanguageIndexFor(row.code), row.index) << row.code;
        EXPECT_EQ(std::string(ContextPathFor(row.code)), "\\System\\Context\\Context" + upper + ".fcf") << row.code;
        EXPECT_EQ(std::string(ModelPathFor(row.code)), std::string("\\System\\models\\") + row.model) << row.code;
    }
}

// Empty, unknown, longer, shorter and upper-case codes: never a mixture of two rows.
TEST(Languages, CodesThatMatchNoRowFallBackToEnu)
{
    // Codes with a letter too many or too few, digits, a leading space or capitals. Matching is
    // case-sensitive, so "GED" finds no row; "ENU" falls back too and happens to get the same
    // paths.
    const char* codes[] = {"", "xyz", "enux", "gedd", "ge", "123", "GED", "Frf", "ab3", " en"};
    for (const char* code : codes) {
        EXPECT_STREQ(ContextPathFor(code), kEnuContext) << "'" << code << "'";
        EXPECT_STREQ(ModelPathFor(code), kEnuModel) << "'" << code << "'";
        EXPECT_EQ(LanguageIndexFor(code), 0) << "'" << code << "'";
    }
    EXPECT_STREQ(ContextPathFor("ENU"), kEnuContext);
    // A null code is treated as a code that matches no row.
    EXPECT_EQ(LanguageIndexFor(nullptr), 0);
    EXPECT_STREQ(ModelPathFor(nullptr), kEnuModel);
}

TEST(Languages, CompareCodeForwardsTheComparison)
{
    // The result has the sign a strcmp gives: "eng" sorts before "enu", a longer string with the
    // same start sorts after, and case matters.
    EXPECT_EQ(CompareCode("ged", "ged"), 0);
    EXPECT_LT(CompareCode("eng", "enu"), 0);
    EXPECT_GT(CompareCode("enux", "enu"), 0);
    EXPECT_NE(CompareCode("GED", "ged"), 0);
}
