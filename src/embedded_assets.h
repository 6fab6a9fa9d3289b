// The page and the default skin photo, built into the executable.
#pragma once
#include "embedded_page.h"  // PLAYER_HTML, PLAYER_HTML_LEN
#include "embedded_skin.h"  // SKIN_JPG, SKIN_JPG_LEN
