// A data module over the fake protocol object, with scripted message boxes,
// its own temporary program and documents folders, and a fake clock for the
// module's waits (a sleep advances it; nothing really sleeps).
#pragma once

#include "FakeClock.h"
#include "FakeProto.h"
#include "FakeUi.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "TempDir.h"

#include <memory>
#include <vector>

namespace kuv::test {

// Records what a window's progress bar would show.
class TFakeBar final : public TProgressBar {
public:
    void SetMax(int m) override { max = m; }
    void SetPosition(int p) override { positions.push_back(p); }
    int max = 0;
    std::vector<int> positions;
};

class TFakeDataModule {
public:
    TFakeDataModule();
    TStreamDati& operator*() { return *data; }
    TStreamDati* operator->() { return data.get(); }

    TTempDir program, documents;
    TFakeUi ui;
    TFakeProto proto;
    TFakeClock clock;
    std::unique_ptr<TStreamDati> data;
};

}  // namespace kuv::test
