// The support file: one zip the installer sends to the distributor's support
// when a unit will not connect or a load fails. It holds what the program
// saw and the settings it ran with, and nothing else from the disk:
//
//   part                    content
//   versions.txt            the program's and the protocol library's versions,
//                           the operating system's and Qt's ("none" without Qt),
//                           the time the file was made (UTC)
//   ports.txt               every serial port that exists, with what opening it
//                           gives now (from the protocol library)
//   trace.txt               the protocol trace: the newest frames sent and
//                           received, with each exchange's outcome
//   unit.txt                identity, firmware and configuration name of the
//                           last unit seen, and its newest snapshot's line
//   snapshot.ini            that snapshot's configuration text
//   snapshot-defaults.txt   how that snapshot differs from the factory defaults
//   KUV-Plus.ini            the program's settings (data folder)
//   KUV-Update.ini          the updater's settings (program folder)
//   KUV-Update.http         the updater's log (program folder)
//
// A part whose source is missing is left out: a library without its
// support entry gives no ports.txt and trace.txt, a unit without history no
// snapshot parts, a file that does not exist no part. The last unit seen is
// the one connected in this run; before any, the unit whose history holds
// the newest snapshot.
#pragma once

#include <string>
#include <vector>

namespace kuv {

class TStreamDati;

// Language-table section of the support file's texts.
inline constexpr const char* kSupportSection = "SupportStrings";

struct TSupportPart {
    std::string Name;     // file name in the zip
    std::string What;     // one line for the list the user sees before saving
    std::string Content;
};

struct TSupportProgram {
    std::string Name;       // "KUV-Plus", "kuv-tool"
    std::string QtVersion;  // "none" for a program without Qt
};

// The parts described above, in that order.
std::vector<TSupportPart> CollectSupportParts(TStreamDati& data, const TSupportProgram& program);

// The list the user sees: one "name  what" line per part.
std::string SupportPartList(const std::vector<TSupportPart>& parts);

// "KUV-Support-20261216-214500.zip": the name the file is offered under.
std::string SupportFileName();

}  // namespace kuv
