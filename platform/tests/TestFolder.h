/*
 * Gives each test a private scratch folder under the system temp directory and deletes it with its
 * contents when the TestFolder is destroyed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A scratch folder for one test, removed when the test ends.
class TestFolder {
  public:
    TestFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "mirelva-test-XXXXXX").string();
        // mkdtemp fills in the Xs in place and creates the folder; on failure the path stays
        // empty.
        m_path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Copying is forbidden so that one folder is never removed by two owners.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};
