#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace mirelva::text::testutil {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "textXXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !m_path.empty(); }

    // Writes `contents` to a file of the folder and returns its path.
    std::string write(const std::string& name, std::string_view contents) const {
        std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

  private:
    std::string m_path;
};

}  // namespace mirelva::text::testutil
