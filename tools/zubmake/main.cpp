// zubmake: makes Zub archives and installers, lists, tests and unpacks them.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "create_command.h"
#include "errors.h"
#include "extract_command.h"
#include "host_files.h"
#include "list_command.h"
#include "options.h"
#include "platform/version.h"
#include "stub_lookup.h"
#include "translation_kit.h"

#ifdef _WIN32
#include <windows.h>
// Needs the declarations of windows.h before it.
#include <shellapi.h>

#include "name_encoding.h"
#endif

namespace {

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    // On Windows argv is in the system code page and can lose characters, so the UTF-16 command
    // line is split again here. Index 0 is the program's name and is skipped, as in the other
    // branch. A null result leaves args empty, which main turns into a usage error.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        std::u16string unit(wide[i], wide[i] + wcslen(wide[i]));
        std::string text;
        zubmake::Utf16ToUtf8(unit, text);
        args.push_back(text);
    }
    // CommandLineToArgvW returns the pointers and strings as one block, so a single LocalFree
    // releases it; args holds its own converted copies by then.
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zubmake;
    try {
        std::vector<std::string> args = Arguments(argc, argv);
        if (args.empty())
            throw UsageError("nothing to do: zubmake --help lists the commands and options");
        if (args[0] == "messages")
            return MessagesCommand(std::vector<std::string>(args.begin() + 1, args.end()));
        Options options = ParseCommandLine(args);
        switch (options.command) {
            case Command::Help:
                std::fputs(HelpText(), stdout);
                std::fputs("\n", stdout);
                std::fputs(StubListing().c_str(), stdout);
                return ToolOk;
            case Command::Version:
                std::puts("zubmake " ZUBSFX_VERSION);
                return ToolOk;
            case Command::List:
                return ListArchive(options);
            case Command::Test:
                return TestArchive(options);
            case Command::Extract:
                return ExtractArchive(options);
            case Command::Create:
                if (options.sfx) options.sfx = Display(ResolveStub(*options.sfx));
                return CreateArchive(options);
        }
    } catch (const ToolError& error) {
        std::fprintf(stderr, "zubmake: %s\n", error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zubmake: not enough memory\n");
        return ToolFailed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zubmake: %s\n", error.what());
        return ToolFailed;
    }
    return ToolOk;
}
