// In-memory serial lines for the link-layer tests: the scripted far end
// (ScriptedUnit.h) behind the library's serial-port seam, on a clock of its
// own. Time passes only while the library waits in a read, exactly as long
// as the port's time-outs let it wait for what the far end sends, so the
// time-out rules hold to the millisecond and no test ever really waits.
//
// TFakePorts plays the machine's serial ports: port index n is the line
// added under n, if any; like a COM port, a line has one user at a time.
#pragma once

#include "ScriptedUnit.h"

#include "ProtoKuv/SerialPort.h"

#include <map>
#include <memory>

namespace kuv::test {

class TFakeLine : public TScriptedUnit {
public:
    // Sends bytes from the far end `delayMs` from now, unasked.
    void SendLater(const TBytes& bytes, int delayMs);
    int64_t NowMs() const { return Now_; }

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

    int64_t Now_ = 0;
    std::deque<TArrival> Incoming_;  // by arrival time
    bool Taken_ = false;
};

class TFakePorts {
public:
    TFakeLine& Add(int portIndex);
    // A serial port of this machine, as the library's device holds one.
    std::unique_ptr<proto::TSerialPort> NewPort();

private:
    friend class TFakePort;
    std::map<int, std::unique_ptr<TFakeLine>> Lines_;
};

}  // namespace kuv::test
