// A stand-in protocol library for the data module's start-up tests. It
// records every call it receives, one line each, into the file named by
// KUV_FAKE_PROTO_LOG, so that tests can check order and values even after
// the library was unloaded. Built in three forms: complete, without the
// destroy export, and with a factory that returns none.
#include "ProtoStub.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Log(const std::string& line) {
    const char* path = std::getenv("KUV_FAKE_PROTO_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string Call(const char* name, long a) { return std::string(name) + "(" + std::to_string(a) + ")"; }

class TRecordingProto final : public kuv::test::TProtoStub {
public:
    TRecordingProto() { connected_ = std::getenv("KUV_FAKE_PROTO_CONNECTED") != nullptr; }
    ~TRecordingProto() override { Log("~TRecordingProto"); }

    int SetComPort(int port) override {
        Log(Call("SetComPort", port));
        return TProtoStub::SetComPort(port);
    }
    int SetBaudRate(int baud) override {
        Log(Call("SetBaudRate", baud));
        return TProtoStub::SetBaudRate(baud);
    }
    void SetDtrControl(int mode) override { Log(Call("SetDtrControl", mode)); }
    void SetRtsControl(int mode) override { Log(Call("SetRtsControl", mode)); }
    bool OpenPort() override {
        Log("OpenPort");
        return false;
    }
    void SetAnswerTimeout(int ms) override {
        Log(Call("SetAnswerTimeout", ms));
        TProtoStub::SetAnswerTimeout(ms);
    }
    bool Connect() override {
        Log("Connect");
        return false;
    }
    void Disconnect() override {
        Log("Disconnect");
        connected_ = false;
    }
    bool IsConnected() override { return connected_; }

private:
    bool connected_ = false;
};

}  // namespace

#define FAKE_EXPORT __attribute__((visibility("default")))

extern "C" {

FAKE_EXPORT kuv::TProtoKuv* _CreateClassInstance();
FAKE_EXPORT void _DestroyClassInstance(kuv::TProtoKuv* proto);

FAKE_EXPORT kuv::TProtoKuv* _CreateClassInstance() {
    Log("CreateClassInstance");
#ifdef FAKE_CREATE_RETURNS_NONE
    return nullptr;
#else
    return new TRecordingProto;
#endif
}

#ifndef FAKE_WITHOUT_DESTROY
FAKE_EXPORT void _DestroyClassInstance(kuv::TProtoKuv* proto) {
    Log("DestroyClassInstance");
    delete proto;
}
#endif
}
