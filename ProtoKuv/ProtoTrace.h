// The protocol trace: what the protocol object last sent and received, kept
// in memory so that a failed connection or load can be looked at afterwards
// (the support file, `kuv-tool --trace`). The newest kTraceRecords records
// are kept; older ones are dropped. Recording copies the bytes of a frame
// once and reads the clock once, nothing more: it never waits on the line.
//
// Records:
//   kind      what it holds
//   Sent      a request frame as written, checksum included
//   Received  the answer bytes of one attempt and its outcome; when the
//             attempt failed, what followed: a retry, giving up, or the
//             connection dropped
//   Port*     the port opened, did not open (with the system's reason), or
//             was closed
//
// Text, one record a line:
//   <ms>  ->    01 00 3A 3B                  connect
//   <ms>  <-    53 00 53                     positive
//   <ms>  <-    CA 00 10 DA                  refused (reason 0x10)
//   <ms>  <-    (nothing)                    time-out, retry 1 of 5
//   <ms>  port  COM1 (/dev/ttyUSB0) opened
// <ms>: milliseconds since the connection attempt began (Connect); before
// the first attempt, since the object was made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuv::proto {

inline constexpr size_t kTraceRecords = 4000;  // the newest records kept

enum class TTraceKind : uint8_t { Sent, Received, PortOpened, PortFailed, PortClosed };

// How one attempt of an exchange ended, from its answer and error word.
enum class TTraceOutcome : uint8_t {
    None,          // not an exchange of the command set (boot-loader transfers)
    Positive,      // 0x53 with a right checksum
    Busy,          // 0x96: asked again after the busy delay
    Negative,      // 0xCA, reason without the refusal bit
    Refused,       // 0xCA, reason with bit 0x10: never asked again
    TimeOut,       // nothing arrived within the answer time-out
    ShortAnswer,   // the answer stopped before its end
    BadChecksum,   // the answer's checksum is wrong
    BadEcho,       // the line read back other bytes than were sent
    Unrecognised,  // a first answer byte of no known kind
    WriteFailed,   // the system refused to send
};

// What followed a failed attempt.
enum class TTraceFollow : uint8_t { None, Retry, GaveUp, Dropped };

struct TTraceRecord {
    int64_t AtMs = 0;      // on the object's clock
    int64_t OriginMs = 0;  // start of the connection attempt in force
    TTraceKind Kind = TTraceKind::Sent;
    TTraceOutcome Outcome = TTraceOutcome::None;
    TTraceFollow Follow = TTraceFollow::None;
    int Attempt = 0;  // Retry: the retry's number; GaveUp: attempts made
    int Retries = 0;  // Retry: the retry count in force
    int Port = -1;    // port events: the index
    std::vector<uint8_t> Bytes;  // frame or answer
    std::vector<uint8_t> Echo;   // Sent with a bad echo: what came back
    std::string Text;            // what a sent frame asks; a port's device and reason
};

class TProtoTrace {
public:
    TProtoTrace();

    // A connection attempt begins: later times count from `nowMs`.
    void BeginConnection(int64_t nowMs) { originMs_ = nowMs; }
    // One frame written; `describe`: name what it asks (command set frames).
    void Sent(int64_t nowMs, const uint8_t* bytes, int count, bool describe);
    // The line read back other bytes than the last frame sent.
    void BadEcho(const uint8_t* echo, int count);
    // An answer byte read.
    void Received(uint8_t byte) { pending_.push_back(byte); }
    // One attempt of an exchange is over, with `errorFlags` as it left them.
    void EndAttempt(int64_t nowMs, int32_t errorFlags);
    // What follows the attempt just ended.
    void Follow(TTraceFollow follow, int attempt = 0, int retries = 0);
    void Port(int64_t nowMs, TTraceKind kind, int port, std::string text);

    // The records kept, oldest first (answer bytes of an unfinished attempt
    // not included).
    std::vector<TTraceRecord> Records() const;
    // The text described above, with a header that says how many records
    // it holds and how many were dropped.
    std::string Text(const std::string& libraryVersion) const;
    size_t Dropped() const { return dropped_; }

private:
    TTraceRecord& Next(int64_t nowMs, TTraceKind kind);
    void FlushPending(int64_t nowMs);  // answer bytes that no attempt claimed

    std::vector<TTraceRecord> ring_;
    size_t next_ = 0;  // where the next record goes once the ring is full
    size_t dropped_ = 0;
    int64_t originMs_ = 0;
    bool haveOrigin_ = false;
    std::vector<uint8_t> pending_;
    TTraceRecord* last_ = nullptr;  // the newest record
};

// "connect", "read item 0x0E", ... for a request frame; empty when unknown.
std::string DescribeRequest(const uint8_t* bytes, int count);
const char* OutcomeText(TTraceOutcome outcome);

}  // namespace kuv::proto
