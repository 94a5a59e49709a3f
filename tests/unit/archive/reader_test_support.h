// The fixture of the archive tests: a fresh run state, a scripted front end and a folder
// for the archives a test writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "archive/archive_reader.h"
#include "test_support.h"

class ArchiveTest : public RunStateTest {
  protected:
    std::string Write(const testarchive::Bytes& bytes, const std::string& name = "a.zub") {
        std::string path = dir / name;
        WriteWholeFile(path, testarchive::ToString(bytes));
        return path;
    }
    // An archive kept in memory under the name `name` would have in the test's folder (the
    // name reports show); no file is written. The name opens it with the calls below.
    std::string Input(const testarchive::Bytes& bytes, const std::string& name = "a.zub") {
        std::string path = dir / name;
        inputs_[path] = testarchive::ToString(bytes);
        return path;
    }
    bool OpenArchive(ArchiveReader& reader, const std::string& path) {
        const std::string& bytes = inputs_.at(path);
        return reader.OpenArchive(bytes.data(), bytes.size(), path.c_str());
    }
    // Opened without the probe, for tests that probe themselves.
    bool OpenInput(FileHandle& file, const std::string& path) {
        const std::string& bytes = inputs_.at(path);
        file.OpenMemory(bytes.data(), bytes.size(), path.c_str());
        return true;
    }
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> out;
        for (const auto& line : ui.lines)
            if (line.emphasised) out.push_back(line.text);
        return out;
    }
    std::vector<std::string> InfoLines() const {
        std::vector<std::string> out;
        for (const auto& line : ui.lines)
            if (!line.emphasised) out.push_back(line.text);
        return out;
    }
    int ExitCode() const { return Errors().RecordedCode(); }
    // Forgets what the probe's look at the first blocks reported.
    void ClearReports() {
        ui.lines.clear();
        Errors().ClearExitCode();
    }

    TempDir dir;

  private:
    std::map<std::string, std::string> inputs_;
};
