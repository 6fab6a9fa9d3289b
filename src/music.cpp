/*
 * Settles at start-up which folders are served and with which key. music_start first puts the
 * library into its refusing state, then resolves and lists the folders it is given, and starts the
 * library again only once a folder and a key are at hand. load_key prefers the kept key and
 * otherwise makes one, while music_kept_key goes through the same key_path and read_key but never
 * writes.
 */
#include "music.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// Takes 32 digits, or 33 bytes when the last is a newline, as load_key writes them. Upper-case hex
// is refused.
bool is_key(const char* text, std::size_t len) {
    if (len != KEY_TEXT_SIZE - 1 && !(len == KEY_TEXT_SIZE && text[len - 1] == '\n')) return false;
    for (std::size_t i = 0; i + 1 < KEY_TEXT_SIZE; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The key file's path; false when no configuration folder is known.
bool key_path(std::string* folder, std::string* path) {
    if (!config_folder(folder)) return false;
    *path = *folder + "/key";
    return true;
}

bool read_key(const std::string& path, char key[KEY_TEXT_SIZE]) {
    // One byte more than the longest valid file: a longer one fills all 34 bytes and fails the
    // length check instead of passing as a cut-off key.
    char text[KEY_TEXT_SIZE + 1];
    const long n = read_small_file(path, text, sizeof text);
    if (n <= 0 || !is_key(text, static_cast<std::size_t>(n))) return false;
    std::memcpy(key, text, KEY_TEXT_SIZE - 1);
    key[KEY_TEXT_SIZE - 1] = '\0';
    return true;
}

// The key kept in the configuration folder, or a new one put there; false when the system's
// generator fails. A key that cannot be kept holds for this run.
bool load_key(char key[KEY_TEXT_SIZE]) {
    std::string folder;
    std::string path;
    const bool known = key_path(&folder, &path);
    if (known && read_key(path, key)) return true;
    char text[KEY_TEXT_SIZE + 1];
    unsigned char bytes[KEY_BYTES];
    if (!random_bytes(bytes, sizeof bytes)) {
        std::fputs("no random key from the system: the music library is not served\n", stderr);
        return false;
    }
    // Each call writes two digits and a NUL; the next pair overwrites that NUL, and the last one
    // lands on key[32].
    for (std::size_t i = 0; i < KEY_BYTES; ++i) std::snprintf(key + 2 * i, 3, "%02x", bytes[i]);
    std::snprintf(text, sizeof text, "%s\n", key);
    // The 33 bytes written are the digits and the newline, without the NUL.
    if (!known || !make_folders(folder) || !write_private_file(path, text, KEY_TEXT_SIZE)) {
        std::fprintf(stderr, "the key cannot be kept in %s: it holds for this run only\n",
                     known ? path.c_str() : "a configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    }
    return true;
}

}  // namespace

bool music_start(const Launch& launch, char key[KEY_TEXT_SIZE]) {
    key[0] = '\0';
    library_start({}, disk_tree(), "", launch.port);
    if (launch.no_music) return false;
    std::vector<std::string> asked;
    for (int i = 0; i < launch.music_count; ++i) asked.emplace_back(launch.music[i]);
    std::string fallback;
    const bool by_default = asked.empty();
    if (by_default && music_folder(&fallback)) asked.push_back(fallback);
    Tree& tree = disk_tree();
    std::vector<std::string> folders;
    for (const std::string& dir : asked) {
        std::string real;
        std::vector<TreeEntry> entries;
        const char* why = nullptr;
        if (!tree.real_path(dir, &real)) {
            why = "not found";
        } else if (!tree.list(real, &entries)) {
            why = "unreadable, or not a folder";
        }
        if (why != nullptr) {
            // The desktop's music folder need not exist: only a folder asked for is worth a line then.
            if (!(by_default && std::strcmp(why, "not found") == 0)) {
                std::fprintf(stderr, "music folder left out (%s): %s\n", why, dir.c_str());
            }
            continue;
        }
        bool again = false;
        // Compares resolved paths, so a folder named twice, or once through a link, is served
        // once.
        for (const std::string& f : folders) again = again || f == real;
        if (!again) folders.push_back(real);
    }
    // The folders are tested first, so no key is made when there is nothing to serve.
    if (folders.empty() || !load_key(key)) return false;
    library_start(folders, tree, key, launch.port);
    return true;
}

bool music_kept_key(const Launch& launch, char key[KEY_TEXT_SIZE]) {
    std::string folder;
    std::string path;
    return !launch.no_music && key_path(&folder, &path) && read_key(path, key);
}
