// Storage of the consumptions of this device's one-time prekeys and their successors.
#pragma once

#include "ports/one_time_prekey_consumption.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class LocalOneTimePrekeyStorePort {
public:
    virtual ~LocalOneTimePrekeyStorePort() = default;

    // The consumption recorded for `envelopeId`. Failed inside an explicit transaction.
    virtual OneTimePrekeyConsumptionResult loadOneTimePrekeyConsumption(std::string_view envelopeId) = 0;
    // The oldest recorded consumption. Failed inside an explicit transaction.
    virtual OneTimePrekeyConsumptionResult nextOneTimePrekeyConsumption() = 0;
    // Gives every consumption of `prekeyId` the successor, provided that `envelopeId` consumed
    // that prekey; replaces an earlier successor. True when committed.
    virtual bool setOneTimePrekeySuccessor(std::string_view envelopeId, std::uint32_t prekeyId,
                                           std::uint32_t successorPrekeyId) = 0;
    // Deletes the one consumption row carrying exactly these three values; a row whose successor
    // is not planned yet never matches. True when that row was deleted and committed.
    virtual bool completeOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId,
                                                  std::uint32_t successorPrekeyId) = 0;

protected:
    LocalOneTimePrekeyStorePort() = default;
    LocalOneTimePrekeyStorePort(const LocalOneTimePrekeyStorePort&) = default;
    LocalOneTimePrekeyStorePort& operator=(const LocalOneTimePrekeyStorePort&) = default;
};

}  // namespace vesk::runtime
