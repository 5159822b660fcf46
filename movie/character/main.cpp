// make_character_movies FOLDER: writes the idle and talking movies (kiri0.wmv, kiri1.wmv).
#include <cstdio>
#include <string>

#include "movie/character/CharacterMovies.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_character_movies FOLDER\n", stderr);
        return 2;
    }
    // A '/' is always appended, so the names below join onto the folder.
    const std::string folder = std::string(argv[1]) + "/";
    using mirelva::movie::CharacterLoop;
    // The idle loop goes to the stopped-movie name and the talking loop to the playing-movie name.
    const std::pair<CharacterLoop, const char*> movies[] = {{CharacterLoop::kIdle, "kiri0.wmv"},
                                                            {CharacterLoop::kTalking, "kiri1.wmv"}};
    for (const auto& [loop, name] : movies) {
        std::string why;
        if (!mirelva::movie::writeCharacterMovie(loop, folder + name, &why)) {
            std::fprintf(stderr, "make_character_movies: %s%s: %s\n", folder.c_str(), name,
                         why.c_str());
            // The program stops at the first failed movie with status 1; status 2 is kept for
            // wrong usage.
            return 1;
        }
    }
    return 0;
}
