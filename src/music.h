// The library at start-up: which folders it serves, and the key that lets only the user in.
#pragma once

#include "launch.h"
#include "library.h"

// Names on standard error each folder it leaves out (missing, unreadable, not a folder), takes the
// key from the configuration folder or makes one there, and starts the library. Returns false, with
// `key` empty, when no folder is left to serve.
bool music_start(const Launch& launch, char key[KEY_TEXT_SIZE]);

// The key kept in the configuration folder, without making one; false when there is none or
// --no-music is given.
bool music_kept_key(const Launch& launch, char key[KEY_TEXT_SIZE]);
