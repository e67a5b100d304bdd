// The kit benchmarks' authorization: always the same available bearer token, never refused, binds
// any device. No service is involved.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"

namespace vesk::bench {

class FixedAuthorization : public kit::EnrollmentAuthorizationProvider {
public:
    kit::BearerAuthorization bearerAuthorization() override {
        return {kit::BearerState::Available, QStringLiteral("bench-token")};
    }
    kit::RefusedAuthorization authorizationState() override { return kit::RefusedAuthorization::Final; }
    bool bindDevice(const QString&, const QString&) override { return true; }
};

}  // namespace vesk::bench
