// The two catalogues and the membership test.
#pragma once

// A catalogue is one space-separated string of names, printed to the user exactly as stored.
inline constexpr char THEMES[] =
    "github-dark one-dark dracula monokai tokyo-night catppuccin-mocha nord solarized-dark "
    "gruvbox-dark github-light catppuccin-latte solarized-light flower toy hot-pink boy-blue "
    "muscle-car candy rainbow vintage-radio";

#define LAGOON_MATERIAL(m) m "-01 " m "-02 " m "-03 " m "-04 " m "-05"
inline constexpr char SKINS[] =
    LAGOON_MATERIAL("cement") " " LAGOON_MATERIAL("rust") " " LAGOON_MATERIAL("wood") " "
    LAGOON_MATERIAL("plants") " " LAGOON_MATERIAL("vinyl") " " LAGOON_MATERIAL("stainless") " "
    LAGOON_MATERIAL("sand") " " LAGOON_MATERIAL("marble") " " LAGOON_MATERIAL("leather") " "
    LAGOON_MATERIAL("carbon") " " LAGOON_MATERIAL("brick") " " LAGOON_MATERIAL("granite") " "
    LAGOON_MATERIAL("slate") " " LAGOON_MATERIAL("copper") " " LAGOON_MATERIAL("brass") " "
    LAGOON_MATERIAL("denim") " " LAGOON_MATERIAL("paper") " " LAGOON_MATERIAL("glass") " "
    LAGOON_MATERIAL("water") " " LAGOON_MATERIAL("bark");
#undef LAGOON_MATERIAL

static_assert(sizeof THEMES - 1 == 212, "twenty themes, 212 characters");
static_assert(sizeof SKINS - 1 == 944, "one hundred skins, 944 characters");

inline constexpr char DEFAULT_THEME[] = "rainbow";
inline constexpr char DEFAULT_SKIN[] = "vinyl-05";  // the one photo carried in the executable

// 1 when name is one entry of the catalogue, else 0. Case matters, nothing is trimmed;
// the empty name and any name holding a space are never members.
int in_list(const char* list, const char* name);
