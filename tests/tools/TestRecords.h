#pragma once

// Records whose destruction can be observed.

#include "TrafficUnit.h"

#include <memory>
#include <vector>

// A record for interface `index`. When `destroyed` is given, the record appends
// `index` to it as it is destroyed (its OnPause handler holds the marker, and
// handlers die with their record).
inline std::unique_ptr<TTraffic> MakeRecord(DWORD index, std::vector<DWORD>* destroyed = nullptr) {
    struct TDestructionMarker {
        std::vector<DWORD>* Log;
        DWORD Index;
        ~TDestructionMarker() { Log->push_back(Index); }
    };
    MIB_IFROW row{};
    row.dwIndex = index;
    auto record = std::make_unique<TTraffic>(row, TMibIPAddrArray{}, TTrafficEvent{});
    if (destroyed) {
        const std::shared_ptr<TDestructionMarker> marker(new TDestructionMarker{destroyed, index});
        record->OnPause.Handler = [marker](TTraffic*) {};
    }
    return record;
}
