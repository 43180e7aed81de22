// The serving thread: it reads the line, echoes every byte, answers
// complete frames at the wire's pace, and plugs and unplugs the port.
#include "tools/ecusim/EcuSimUnit.h"

namespace kuv::ecusim {

void TEcuSim::TImpl::Emit(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (!opt.Pacing || opt.BaudRate <= 0) {
        port->Write(bytes.data(), int(bytes.size()));
        return;
    }
    const auto byteTime = std::chrono::nanoseconds(1'000'000'000LL * kBitsPerByte / opt.BaudRate);
    // A burst keeps to a fixed schedule from its first byte, so a late
    // wake-up of this thread does not add up over the bytes; whatever is
    // due when it wakes goes out at once.
    const auto start = std::max(nextFree, Clock::now());
    size_t sent = 0;
    while (sent < bytes.size()) {
        std::this_thread::sleep_until(start + byteTime * (sent + 1));
        const auto due = size_t((Clock::now() - start) / byteTime);
        const size_t count = std::clamp(due, sent + 1, bytes.size()) - sent;
        if (!port->Write(bytes.data() + sent, int(count))) return;
        sent += count;
    }
    nextFree = start + byteTime * bytes.size();
}

void TEcuSim::TImpl::HandleControlLocked() {
    if (control == TControl::None) return;
    if (control == TControl::Unplug) {
        DoUnplugLocked(controlRemoveLink);
        controlResult = true;
    } else {
        controlResult = DoReplugLocked(controlSerial);
    }
    control = TControl::None;
    controlDone = controlSeq;
    cv.notify_all();
}

void TEcuSim::TImpl::DoUnplugLocked(bool removeLink) {
    port->Close();
    plugged = false;
    slavePath.clear();
    rx.clear();
    connected = false;
    if (linkPath.empty()) return;
    // Terminal numbers are machine-wide: the one just closed goes to the
    // next process that asks for a terminal. The link must not lead a
    // PC looking for this unit to whatever serves that number then, so
    // it is removed or pointed through itself, which resolves to nothing.
    std::string error;
    if (removeLink || !port->MakeLink(linkPath, linkPath + "/unplugged", error)) port->RemoveLink(linkPath);
}

bool TEcuSim::TImpl::DoReplugLocked(const std::optional<std::vector<uint8_t>>& serial) {
    if (plugged) DoUnplugLocked(false);
    std::string error;
    if (!port->Open(opt.SerialPortName, error)) {
        lastError = error;
        plugged = false;
        return false;
    }
    plugged = true;
    slavePath = port->PeerPath();
    if (!linkPath.empty() && !port->MakeLink(linkPath, slavePath, error)) lastError = error;
    if (serial) SetSerialLocked(*serial);
    // A unit freshly powered: not connected, ready, still in the program
    // it was running (a unit stuck in its boot loader stays there).
    rx.clear();
    connected = false;
    if (modeAfterPause) mode = *modeAfterPause;
    modeAfterPause.reset();
    unresponsiveUntil = notReadyUntil = Clock::now();
    readyPending = false;
    if (TSimItem* rs = memory.Find(kCodeRunState)) rs->Values[0] = kRunStateReady;
    return true;
}

void TEcuSim::TImpl::SetSerialLocked(std::vector<uint8_t> serial) {
    serial.resize(20, 0);
    if (TSimItem* item = memory.Find(kCodeUnitSerial))
        for (size_t i = 0; i < 20; ++i) item->Values[i] = serial[i];
}

bool TEcuSim::TImpl::RunControl(TControl what, bool removeLink, std::optional<std::vector<uint8_t>> serial) {
    std::unique_lock lk(mu);
    if (!running) {
        if (what == TControl::Unplug) {
            DoUnplugLocked(removeLink);
            return true;
        }
        return DoReplugLocked(serial);
    }
    control = what;
    controlRemoveLink = removeLink;
    controlSerial = std::move(serial);
    const uint64_t seq = ++controlSeq;
    port->Wake();
    cv.wait(lk, [&] { return controlDone >= seq || !running; });
    return controlResult;
}

void TEcuSim::TImpl::Serve() {
    uint8_t buf[512];
    std::vector<uint8_t> echo;
    for (;;) {
        int timeoutMs = kIdleWaitMs;
        {
            std::lock_guard lk(mu);
            if (stopRequested) return;
            HandleControlLocked();
            UpdateTimersLocked(Clock::now());
            if (!rx.empty()) {
                const auto left = lastByte + std::chrono::milliseconds(opt.FrameGapMs) - Clock::now();
                timeoutMs = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 1, kIdleWaitMs));
            }
        }
        const int n = port->Read(buf, int(sizeof buf), timeoutMs);
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
            continue;
        }
        if (n == 0) {
            std::lock_guard lk(mu);
            if (!rx.empty() && Clock::now() - lastByte >= std::chrono::milliseconds(opt.FrameGapMs)) rx.clear();
            continue;
        }
        echo.clear();
        for (int i = 0; i < n; ++i) {
            TReply reply;
            bool complete = false;
            {
                std::lock_guard lk(mu);
                const auto now = Clock::now();
                if (!rx.empty() && now - lastByte >= std::chrono::milliseconds(opt.FrameGapMs)) rx.clear();
                lastByte = now;
                ++bytesIn;
                rx.push_back(buf[i]);
                echo.push_back(buf[i]);
                const size_t len = FrameLengthLocked();
                if (len != 0 && rx.size() >= len) {
                    reply = HandleFrameLocked(rx);
                    rx.clear();
                    complete = true;
                }
            }
            if (!complete) continue;
            // The line echoes the request first; the answer follows.
            if (reply.CorruptEcho && !echo.empty()) echo.back() ^= 0x20;
            if (reply.DropEcho) echo.clear();
            Emit(echo);
            echo.clear();
            if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
            // What the answer announces (a restart, the boot loader) is
            // under way by the time the PC reads it.
            if (reply.After != TAfter::Nothing) {
                std::lock_guard lk(mu);
                ApplyAfterLocked(reply.After);
            }
            Emit(reply.Answer);
        }
        Emit(echo);
    }
}

// --- public surface -------------------------------------------------------

bool TEcuSim::Start() {
    TImpl& m = *impl_;
    std::lock_guard lk(m.mu);
    if (m.running) return true;
    std::string error;
    if (!m.port->Open(m.opt.SerialPortName, error)) {
        m.lastError = error;
        return false;
    }
    m.slavePath = m.port->PeerPath();
    m.plugged = true;
    if (!m.opt.PortDir.empty()) {
        m.linkPath = m.opt.PortDir + "/" + (m.opt.PortName.empty() ? ComName(0) : m.opt.PortName);
        if (!m.port->MakeLink(m.linkPath, m.slavePath, error)) {
            m.lastError = error;
            m.linkPath.clear();
            m.port->Close();
            m.plugged = false;
            m.slavePath.clear();
            return false;
        }
    }
    m.running = true;
    m.stopRequested = false;
    m.thread = std::thread([&m] {
        TSimPort::PreciseTimers();
        m.Serve();
    });
    return true;
}

void TEcuSim::Stop() {
    TImpl& m = *impl_;
    {
        std::lock_guard lk(m.mu);
        if (!m.running) return;
        m.stopRequested = true;
    }
    m.port->Wake();
    m.thread.join();
    std::lock_guard lk(m.mu);
    // The link goes first: once closed, the terminal's number is anyone's.
    if (!m.linkPath.empty()) m.port->RemoveLink(m.linkPath);
    m.port->Close();
    m.linkPath.clear();
    m.slavePath.clear();
    m.plugged = false;
    m.running = false;
    m.cv.notify_all();
}

bool TEcuSim::IsRunning() const {
    std::lock_guard lk(impl_->mu);
    return impl_->running;
}

std::string TEcuSim::LastError() const {
    std::lock_guard lk(impl_->mu);
    return impl_->lastError;
}

std::string TEcuSim::SlavePath() const {
    std::lock_guard lk(impl_->mu);
    return impl_->slavePath;
}

std::string TEcuSim::LinkPath() const {
    std::lock_guard lk(impl_->mu);
    return impl_->linkPath;
}

std::string TEcuSim::ComName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }

void TEcuSim::Unplug(bool removeLink) { impl_->RunControl(TImpl::TControl::Unplug, removeLink, std::nullopt); }

bool TEcuSim::Replug(std::optional<std::vector<uint8_t>> unitSerial) {
    return impl_->RunControl(TImpl::TControl::Replug, false, std::move(unitSerial));
}

bool TEcuSim::IsPluggedIn() const {
    std::lock_guard lk(impl_->mu);
    return impl_->plugged;
}

}  // namespace kuv::ecusim
