// The scripted far end (ScriptedUnit.h) on a pseudo-terminal: the tests of
// the real serial port open its slave side, through a port link of their
// own folder, like any serial port. POSIX only (ScriptedPeerPosix.cpp), as
// are the tests that use it.
#pragma once

#include "ScriptedUnit.h"

#include <atomic>
#include <string>
#include <thread>

namespace kuv::test {

// A folder of port links ("COM1", "COM2", ...) made for one test and set as
// KUV_PORT_DIR while it lives; removed with its links at the end.
class TPortFolder {
public:
    TPortFolder();
    ~TPortFolder();
    const std::string& Path() const { return Path_; }
    std::string Link(int portIndex) const;  // <folder>/COM<n+1>

private:
    std::string Path_;
    std::string SavedEnv_;
    bool HadEnv_ = false;
};

class TScriptedPeer : public TScriptedUnit {
public:
    // A new pseudo-terminal, linked as COM<n+1> into `folder`.
    TScriptedPeer(const TPortFolder& folder, int portIndex);
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

    // Sends bytes from the far end after `delayMs`, unasked.
    void SendLater(TBytes bytes, int delayMs);

private:
    void Run();
    void Write(const TBytes& bytes);

    int Master_ = -1;
    int Slave_ = -1;  // keeps the line alive between the library's opens
    std::string LinkPath_;
    struct TLater {
        TBytes Bytes;
        int64_t DueMs;
    };
    std::vector<TLater> Later_;  // under Lock_
    std::atomic<bool> Stop_ {false};
    std::thread Thread_;
};

}  // namespace kuv::test
