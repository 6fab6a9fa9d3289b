#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue.h"

namespace {

// Splits a catalogue at its spaces.
template <typename F>
void each_name(const char* list, F f) {
    std::string all = list, name;
    for (std::size_t from = 0;;) {
        const std::size_t to = all.find(' ', from);
        f(all.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 1;
    }
}

TEST(Catalogue, HoldsTwentyThemesAndHundredSkinsEachAMember) {
    int themes = 0, skins = 0;
    each_name(THEMES, [&](const std::string& n) {
        ++themes;
        EXPECT_EQ(in_list(THEMES, n.c_str()), 1) << n;
    });
    each_name(SKINS, [&](const std::string& n) {
        ++skins;
        EXPECT_EQ(in_list(SKINS, n.c_str()), 1) << n;
    });
    EXPECT_EQ(themes, 20);
    EXPECT_EQ(skins, 100);
    EXPECT_EQ(std::strncmp(SKINS, "cement-01 cement-02 cement-03 cement-04 cement-05 rust-01", 57), 0);
    EXPECT_STREQ(SKINS + std::strlen(SKINS) - 15, "bark-04 bark-05");
}

TEST(Catalogue, DefaultsSitAtTheirPlaces) {
    const auto place = [](const char* list, const std::string& wanted) {
        int i = 0, found = 0;
        each_name(list, [&](const std::string& n) {
            ++i;
            if (n == wanted) found = i;
        });
        return found;
    };
    EXPECT_EQ(place(THEMES, DEFAULT_THEME), 19);
    EXPECT_EQ(place(SKINS, DEFAULT_SKIN), 25);
}

TEST(Catalogue, RejectsWhatIsNoSingleEntry) {
    struct Case {
        const char* list;
        const char* name;
    };
    const Case cases[] = {
        {SKINS, "rainbow"},
        {THEMES, "vinyl-05"},
        {THEMES, "Rainbow"},
        {THEMES, "dark"},
        {THEMES, "github"},
        {SKINS, "vinyl-0"},
        {SKINS, "-05"},
        {THEMES, "rainbow "},
        {THEMES, " rainbow"},
        {THEMES, ""},
        {SKINS, ""},
        {THEMES, "rainbow vintage-radio"},
        {THEMES, "candy  rainbow"},
        {SKINS, "cement-01 cement-02"},
        {THEMES, "ithub-dar"},
    };
    for (const Case& c : cases) EXPECT_EQ(in_list(c.list, c.name), 0) << '"' << c.name << '"';
}

}  // namespace
