#include "catalogue.h"

#include <cstring>

int in_list(const char* list, const char* name) {
    const std::size_t len = std::strlen(name);
    // An empty needle matches everywhere and a spaced one could span two entries.
    if (len == 0 || std::strchr(name, ' ') != nullptr) return 0;
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + len, name)) {
        const bool starts_entry = at == list || at[-1] == ' ';
        // The byte after the name ends the entry when it is a space or the NUL: both vanish under 0xDF.
        const bool ends_entry = (static_cast<unsigned char>(at[len]) & 0xDF) == 0;
        if (starts_entry && ends_entry) return 1;
    }
    return 0;
}
