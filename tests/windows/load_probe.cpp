// Loads the library named on the command line by its bare name, as a careless program
// would: shows whether this system takes a copy from the program's own folder.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
