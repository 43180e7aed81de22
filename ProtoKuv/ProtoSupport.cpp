/*
 * Serves the support entry from one constant table: its size, the library version and two
 * callbacks that each hand one whole text to the caller's sink in a single call.
 */
#include "ProtoKuv/ProtoSupport.h"

#include "ProtoKuv/KuvProtocol.h"
#include "common/Version.h"

#include <string>

namespace kuv::proto {

namespace {

bool WriteTrace(TProtoKuv* object, TTextSink sink, void* context) {
    auto* proto = dynamic_cast<TProtoKUV*>(object);
    // Any other kind of object, or no sink, gives false and the sink is not called.
    if (!proto || !sink) return false;
    const std::string text = proto->Trace().Text(KUV_VERSION);
    sink(context, text.data(), text.size());
    return true;
}

bool ListPorts(TProtoKuv* object, TTextSink sink, void* context) {
    auto* proto = dynamic_cast<TProtoKUV*>(object);
    if (!proto || !sink) return false;
    const std::string text = proto->PortList();
    sink(context, text.data(), text.size());
    return true;
}

const TProtoSupport kTable = {sizeof(TProtoSupport), KUV_VERSION, &WriteTrace, &ListPorts};

}  // namespace

const TProtoSupport& ProtoSupportTable() { return kTable; }

}  // namespace kuv::proto
