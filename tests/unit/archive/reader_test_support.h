// The fixture of the archive tests: a fresh run state, a scripted front end and a folder
// for the archives a test writes.
#pragma once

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
};
