// Placeholder bodies; the unit model follows.
#include "tools/ecusim/EcuSim.h"

namespace kuv::ecusim {

struct TEcuSim::TImpl {
    TEcuSimOptions options;
};

TEcuSim::TEcuSim(TEcuSimOptions options) : impl_(std::make_unique<TImpl>()) { impl_->options = std::move(options); }
TEcuSim::~TEcuSim() = default;
bool TEcuSim::Start() { return false; }
void TEcuSim::Stop() {}
bool TEcuSim::IsRunning() const { return false; }
std::string TEcuSim::LastError() const { return "not implemented"; }
std::string TEcuSim::SlavePath() const { return {}; }
std::string TEcuSim::LinkPath() const { return {}; }
std::string TEcuSim::ComName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }
void TEcuSim::Unplug(bool) {}
bool TEcuSim::Replug(std::optional<std::vector<uint8_t>>) { return false; }
bool TEcuSim::IsPluggedIn() const { return false; }
bool TEcuSim::IsConnected() const { return false; }
bool TEcuSim::IsInBootLoader() const { return false; }
bool TEcuSim::IsResponsive() const { return false; }
void TEcuSim::Restart() {}
void TEcuSim::SetIdentity(const TSimIdentity&, bool) {}
TSimIdentity TEcuSim::Identity() const { return impl_->options.Identity; }
void TEcuSim::SetBootStatus(uint8_t) {}
void TEcuSim::EnterBootLoader() {}
void TEcuSim::LeaveBootLoader() {}
std::optional<TEcuSim::TShape> TEcuSim::Shape(uint8_t) const { return std::nullopt; }
bool TEcuSim::HasItem(uint8_t) const { return false; }
void TEcuSim::RemoveItem(uint8_t) {}
std::vector<int> TEcuSim::Values(uint8_t) const { return {}; }
bool TEcuSim::SetValues(uint8_t, const std::vector<int>&) { return false; }
int TEcuSim::Value(uint8_t, int) const { return -1; }
bool TEcuSim::SetValue(uint8_t, int, int) { return false; }
int TEcuSim::Cell(uint8_t, int, int) const { return -1; }
bool TEcuSim::SetCell(uint8_t, int, int, int) { return false; }
std::vector<uint8_t> TEcuSim::RawBytes(uint8_t) const { return {}; }
std::vector<uint8_t> TEcuSim::UnitSerial() const { return {}; }
void TEcuSim::SetUnitSerial(const std::vector<uint8_t>&) {}
void TEcuSim::SetInitRequest(int) {}
void TEcuSim::SetRunState(int) {}
void TEcuSim::SetConnectStatus(int) {}
void TEcuSim::SetRequiredToolVersion(int) {}
void TEcuSim::SetInterfaceVersion(int) {}
void TEcuSim::ResetMemory() {}
void TEcuSim::InjectFault(const TSimMatch&, const TSimFault&) {}
void TEcuSim::FailBusy(const TSimMatch&, int) {}
void TEcuSim::Refuse(const TSimMatch&, int, uint8_t) {}
void TEcuSim::AnswerNegative(const TSimMatch&, uint8_t, int) {}
void TEcuSim::Silence(const TSimMatch&, int) {}
void TEcuSim::CorruptChecksum(const TSimMatch&, int) {}
void TEcuSim::CorruptEcho(const TSimMatch&, int) {}
void TEcuSim::AnswerRaw(const TSimMatch&, std::vector<uint8_t>, int) {}
void TEcuSim::ClearFaults() {}
int TEcuSim::PendingFaults() const { return 0; }
int TEcuSim::RequestCount() const { return 0; }
int TEcuSim::RequestCount(const TSimMatch&) const { return 0; }
int TEcuSim::BadChecksumCount() const { return 0; }
uint64_t TEcuSim::BytesReceived() const { return 0; }
std::vector<TSimRequest> TEcuSim::LastFrames() const { return {}; }
void TEcuSim::ClearLog() {}
bool TEcuSim::WaitForRequests(int, int) const { return false; }
int TEcuSim::RecordsReceived() const { return 0; }
int TEcuSim::EraseCount() const { return 0; }

}  // namespace kuv::ecusim
