/*
 * Walks the inputs depth first and collects one entry for each file or folder it keeps, under an
 * archived name that no other entry has. ScanInputs builds a Scanner, feeds it the inputs in the
 * order given and takes the finished list at the end. Names read from disk pass through Component,
 * which converts and checks them, and entries pass through Add, which drops output files and
 * refuses duplicates. An input that is neither file nor folder is an error, while the same thing
 * met inside a folder is only warned about.
 */
#include "input_scan.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "errors.h"
#include "name_encoding.h"

namespace zubmake {

namespace {

#ifndef _WIN32
// UTF-8 where the bytes are UTF-8; any other byte stands for the Latin-1 character of its
// value, the most likely meaning of a name from an older system.
std::u16string StrayBytesAsLatin1(const std::string& bytes) {
    std::u16string out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<uint8_t>(bytes[i]);
        // The lead byte gives the length to try; 0 marks bytes that cannot begin a sequence, 0x80
        // to 0xC1 and 0xF5 upwards. For "caf" followed by the single byte 0xE9, the length is 3
        // but only one byte is left, so 0xE9 becomes U+00E9.
        size_t length = b < 0x80                ? 1
                        : b >= 0xC2 && b < 0xE0 ? 2
                        : b >= 0xE0 && b < 0xF0 ? 3
                        : b >= 0xF0 && b < 0xF5 ? 4
                                                : 0;
        std::u16string decoded;
        if (length > 0 && i + length <= bytes.size() &&
            Utf8ToUtf16(bytes.substr(i, length), decoded)) {
            out += decoded;
            i += length;
        } else {
            out.push_back(static_cast<char16_t>(b));
            // Only one byte is consumed, so a valid sequence right behind a stray byte is still
            // decoded as UTF-8.
            ++i;
        }
    }
    return out;
}

#endif

// An empty name passes, which also keeps back() from being called on an empty string. A backslash
// is not looked for here, since Component throws on it.
bool WindowsCanCreate(const std::u16string& name) {
    if (name.empty()) return true;
    for (char16_t c : name)
        if (c < 32 || std::u16string_view(u":?*\"<>|").find(c) != std::u16string_view::npos)
            return false;
    return name.back() != u' ' && name.back() != u'.';
}

// Holds the state of one scan. The constructor resolves all inputs before the first AddInput,
// because a link in one input may name a file in a later one.
class Scanner {
  public:
    Scanner(const std::vector<fs::path>& inputs, const std::vector<fs::path>& skip,
            const WarningSink& warn, bool dereference, bool windowsNames)
        : warn_(warn), dereference_(dereference), windowsNames_(windowsNames) {
        for (const auto& path : skip) {
            std::error_code ec;
            // Only a file that exists can be matched by fs::equivalent, so an output that is not
            // there yet is left out.
            if (fs::exists(path, ec)) skip_.push_back(path);
        }
        for (const auto& input : inputs) {
            std::error_code ec;
            // Roots are kept with their links resolved, to be comparable with the resolved targets
            // in WithinInputs. A failure is ignored here because AddInput looks the same input up
            // again and reports it.
            fs::path root = fs::canonical(input, ec);
            if (!ec) roots_.push_back(root);
        }
    }

    void AddInput(const fs::path& input) {
        HostInfo info;
        std::string error;
        if (!LookUpHost(input, info, error))
            throw ToolError("cannot read input " + Display(input) + ": " + error);
        if (info.kind == HostKind::Other)
            throw ToolError("input " + Display(input) + " is neither a file nor a folder");
        bool contentsOnly = false;
        std::u16string name = InputName(input, contentsOnly);
        if (info.kind == HostKind::File) {
            if (contentsOnly || name.empty())
                throw ToolError("input " + Display(input) + " has no name to archive it under");
            Add(input, name, info);
            return;
        }
        // The folder "photos" is added first and its children get the prefix "photos\"; with
        // contentsOnly there is no entry for the folder and the prefix is empty.
        if (!contentsOnly) Add(input, name, info);
        size_t before = entries_.size();
        AddFolderContents(input, contentsOnly ? std::u16string() : name + u"\\");
        if (entries_.size() == before) warn_("input " + Display(input) + " is an empty folder");
    }

    std::vector<InputEntry> Take() { return std::move(entries_); }

  private:
    // The name a command-line input is archived under: its last component.
    std::u16string InputName(const fs::path& input, bool& contentsOnly) {
        // Trailing slashes must go because filename() of "photos/" is empty, which would be taken
        // for contentsOnly. A lone "/" is kept and recognised as a root below.
        std::string text = input.generic_string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        fs::path trimmed = fs::path(text);
        fs::path last = trimmed.filename();
        if (last.empty() || last == "." || last == ".." || trimmed == trimmed.root_path()) {
            contentsOnly = true;
            return {};
        }
        return Component(last, input);
    }

    std::u16string Component(const fs::path& component, const fs::path& where) {
        std::u16string name;
        if (!ComponentToUtf16(component, name)) {
#ifndef _WIN32
            // Windows names are UTF-16 already; only bytes from elsewhere can fail.
            name = StrayBytesAsLatin1(component.native());
#endif
            warn_("name is not valid UTF-8: " + Display(where) + " is archived as \"" + Utf8(name) +
                  "\" (each byte that is no UTF-8 read as Latin-1)");
        }
        if (windowsNames_ && !WindowsCanCreate(name))
            warn_(Display(where) +
                  ": Windows cannot create this name (it holds one of : ? * \" < > | or a control "
                  "character, or ends with a space or a dot)");
        if (name.find(u'\\') != std::u16string::npos)
            throw ToolError("name contains a backslash, which archives use between folders: " +
                            Display(where));
        return name;
    }

    // Compares the files themselves, not the spelling of their paths, so an output reached by
    // another route or a link is caught too. When the comparison fails with an error, the file
    // counts as not skipped.
    bool Skipped(const fs::path& path) {
        for (const auto& output : skip_) {
            std::error_code ec;
            if (fs::equivalent(path, output, ec)) {
                warn_("not archiving the output file " + Display(path));
                return true;
            }
        }
        return false;
    }

    void Add(const fs::path& source, const std::u16string& name, const HostInfo& info) {
        if (info.kind == HostKind::File && Skipped(source)) return;
        // The set spans all inputs: "x/docs" and "y/docs" both become "docs", and the second one
        // throws.
        if (!names_.insert(name).second)
            throw ToolError("two inputs would be archived under the same name " + Display(source) +
                            " (" + Utf8(name) + ")");
        entries_.push_back(InputEntry{source, name, info});
    }

    void AddFolderContents(const fs::path& folder, const std::u16string& prefix) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) throw ToolError("cannot read folder " + Display(folder) + ": " + ec.message());
        struct Child {
            std::u16string name;
            fs::path path;
        };
        std::vector<Child> children;
        // On an error, increment(ec) makes the iterator equal to the end, so the check of ec after
        // the loop is what tells a broken listing from a complete one.
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            fs::path path = it->path();
            children.push_back({Component(path.filename(), path), path});
        }
        if (ec) throw ToolError("cannot read folder " + Display(folder) + ": " + ec.message());
        // A fixed order, whatever order the disk lists names in.
        std::sort(children.begin(), children.end(),
                  [](const Child& a, const Child& b) { return a.name < b.name; });
        for (const Child& child : children) {
            HostInfo info;
            std::string error;
            if (!LookUpHost(child.path, info, error)) {
                // LookUpHost follows links, so a link fails when its target cannot be reached.
                // That is only warned about; any other child that cannot be read stops the scan,
                // so that nothing is left out unnoticed.
                std::error_code linkError;
                if (fs::is_symlink(child.path, linkError)) {
                    warn_("passing over " + Display(child.path) + ": " + error);
                    continue;
                }
                throw ToolError("cannot read " + Display(child.path) + ": " + error);
            }
            if (info.kind == HostKind::Other) {
                warn_("passing over " + Display(child.path) + ": not a file or folder");
                continue;
            }
            std::u16string name = prefix + child.name;
            // Applies even with dereference_. Not descending through links also keeps a link to a
            // parent folder from recursing without end.
            if (info.kind == HostKind::Directory && info.symbolicLink) {
                warn_("passing over " + Display(child.path) + ": a link to a folder");
                continue;
            }
            if (info.symbolicLink && !dereference_ && !WithinInputs(child.path)) {
                warn_("passing over " + Display(child.path) +
                      ": a link to a file outside the inputs (--dereference archives it)");
                continue;
            }
            Add(child.path, name, info);
            // The folder's own entry is already in the list, so it precedes its contents.
            if (info.kind == HostKind::Directory) AddFolderContents(child.path, name + u"\\");
        }
    }

    static std::string Utf8(const std::u16string& name) {
        std::string text;
        Utf16ToUtf8(name, text);
        return text;
    }

    // Whether the file a link names lies in one of the inputs (itself or inside a folder).
    bool WithinInputs(const fs::path& link) const {
        std::error_code ec;
        fs::path target = fs::canonical(link, ec);
        if (ec) return false;
        for (const auto& root : roots_) {
            // Compares whole path components, not characters: root /a/b holds /a/b/c but not
            // /a/bc. A root that is a file matches only itself.
            auto [end, at] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
            if (end == root.end()) return true;
        }
        return false;
    }

    // A reference, so the caller's sink must outlive the Scanner.
    const WarningSink& warn_;
    bool dereference_;
    bool windowsNames_;
    std::vector<fs::path> roots_;
    std::vector<fs::path> skip_;
    std::vector<InputEntry> entries_;
    std::set<std::u16string> names_;
};

}  // namespace

std::vector<InputEntry> ScanInputs(const std::vector<fs::path>& inputs,
                                   const std::vector<fs::path>& skip, const WarningSink& warn,
                                   bool dereference, bool windowsNames) {
    Scanner scanner(inputs, skip, warn, dereference, windowsNames);
    for (const auto& input : inputs) scanner.AddInput(input);
    return scanner.Take();
}

std::u16string ArchivedNameFromUser(const std::string& text) {
    std::u16string name;
    if (!Utf8ToUtf16(text, name)) throw UsageError("entry name is not valid UTF-8: " + text);
    // Slashes are converted first so that the trimming below sees one separator: "docs/a/" becomes
    // "docs\a", and a text of slashes alone becomes empty.
    std::replace(name.begin(), name.end(), u'/', u'\\');
    while (!name.empty() && name.back() == u'\\') name.pop_back();
    return name;
}

}  // namespace zubmake
