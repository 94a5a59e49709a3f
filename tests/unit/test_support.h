// Shared pieces of the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "front/scripted/scripted_ui.h"
#include "run/error_reporter.h"
#include "run/install_session.h"

// Each test starts with a fresh run state and a scripted front end.
class RunStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRunState();
        SetUi(&ui);
    }
    void TearDown() override { SetUi(nullptr); }

    ScriptedUi ui;
};

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // path() joined with a name by this system's separator.
    std::string operator/(const std::string& name) const;

  private:
    std::string path_;
};

std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::string& data);

// n bytes of repeatable noise: nothing packs them smaller.
inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, 0);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}
