// In-memory serial lines for the link-layer tests: the scripted far end
// (ScriptedUnit.h) behind the library's serial-port seam, on a fake clock.
// Time passes only while the library waits: in a read, exactly as long as
// the port's time-outs let it wait for what the far end sends, and in the
// protocol object's own sleeps when it is given the same clock. So the
// time-out rules hold to the millisecond and no test ever really waits.
//
// TFakePorts plays the machine's serial ports: port index n is the line
// added under n, if any; like a COM port, a line has one user at a time.
// All its lines run on its one clock.
#pragma once

#include "FakeClock.h"
#include "ScriptedUnit.h"

#include "ProtoKuv/SerialPort.h"

#include <map>
#include <memory>

namespace kuv::test {

class TFakeLine : public TScriptedUnit {
public:
    explicit TFakeLine(TFakeClock& clock) : Clock_(clock) {}
    // Sends bytes from the far end `delayMs` from now, unasked.
    void SendLater(const TBytes& bytes, int delayMs);
    int64_t NowMs() const { return Clock_.NowMs(); }

private:
    friend class TFakePort;
    struct TArrival {
        int64_t AtMs;
        uint8_t Byte;
    };
    void Arrive(const TBytes& bytes, int64_t atMs);
    void FromPc(const uint8_t* bytes, int count);
    int ToPc(uint8_t* buffer, int count, const proto::TSerialTimeouts& timeouts);
    int Waiting() const;
    void Purge();

    TFakeClock& Clock_;
    std::deque<TArrival> Incoming_;  // by arrival time
    bool Taken_ = false;
};

class TFakePorts {
public:
    TFakeLine& Add(int portIndex);
    // The clock of every line; hand it to the protocol object as well.
    TFakeClock& Clock() { return Clock_; }
    // A serial port of this machine, as the library's device holds one.
    std::unique_ptr<proto::TSerialPort> NewPort();

private:
    friend class TFakePort;
    TFakeClock Clock_;
    std::map<int, std::unique_ptr<TFakeLine>> Lines_;
};

}  // namespace kuv::test
