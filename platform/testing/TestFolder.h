#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::testsupport {

// A scratch folder for one test under the system temporary folder, removed with everything in
// it when the test ends.
class TestFolder {
  public:
    TestFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "mirelva-test-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool valid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    // Writes `contents` to a file of the folder and returns its path.
    std::string write(const std::string& name, std::string_view contents) const {
        std::string path = file(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

  private:
    std::string m_path;
};

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mirelva::testsupport
