// The recovery copy of the open document. A plug-in can still crash the editor (plug-ins run in
// its process), so while the document has unsaved changes the editor keeps a copy of it as a
// project file in the user's data folder; a clean close removes it, and the next start after a
// crash offers to restore it.
//
// Every running editor has a copy of its own, "<id>.tlk", beside a lock file "<id>.lock" that
// it keeps locked while it runs; a copy whose lock is free was left by an editor that ended
// without closing. An editor that offers such a copy holds its lock while it asks, so two
// editors started at once never offer the same copy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/ProjectFile.h"

namespace mirelva::document {

class RecoveryFile {
  public:
    // The folder under the user's data base: "<dataHome>/Veltaro Co.,Ltd/MirelvaTalk/recovery/".
    static std::string folderIn(const std::string& dataHome);
    // The copies in `folder` left by editors that ended without closing and that no editor
    // holds now, newest first.
    static std::vector<std::string> leftOver(const std::string& folder);

    // A left-over copy this process holds: no other editor offers it until it is released.
    class Claim {
      public:
        ~Claim();  // releases the copy; it stays for a later start
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        const std::string& path() const { return m_copy; }
        // Deletes the copy with its lock file.
        void discard();

      private:
        friend class RecoveryFile;
        Claim(std::string copy, std::string lock, int fd);
        std::string m_copy;
        std::string m_lock;
        int m_fd;
    };
    // Claims the newest left-over copy in `folder`; null when there is none to claim. Lock
    // files that editors which were killed left without a copy are removed on the way.
    static std::unique_ptr<Claim> claimLeftOver(const std::string& folder);

    // Claims a copy of its own in `folder` (made with its parents when missing). Without a
    // folder (empty, or one that cannot be made) nothing is ever written.
    explicit RecoveryFile(const std::string& folder);
    // Keeps the copy: only close() removes it.
    ~RecoveryFile();
    RecoveryFile(const RecoveryFile&) = delete;
    RecoveryFile& operator=(const RecoveryFile&) = delete;

    bool usable() const { return m_lockFd >= 0; }
    const std::string& path() const { return m_path; }
    // Writes the document as a project, atomically; false when it could not be written.
    bool write(ProjectParts& parts);
    // Removes the copy while the editor goes on (nothing unsaved is left).
    void clear();
    // The clean close: the copy and its lock go.
    void close();

  private:
    std::string m_path;
    std::string m_lockPath;
    int m_lockFd = -1;
};

}  // namespace mirelva::document
