// The runtime's own HTTP capability. The client layer does the networking on this desktop build,
// so the runtime is given a port that only refuses.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct HttpPortRequest {
    std::string method;
    std::string url;
    std::string body;
};

// The HTTP status of an answer; no answer at all is 0.
inline constexpr std::uint32_t kHttpNoAnswer = 0;

struct HttpPortResult {
    std::uint32_t status = kHttpNoAnswer;
    std::string body;
    std::string reason;  // why no answer came
};

class HttpPort {
public:
    virtual ~HttpPort() = default;
    virtual HttpPortResult request(const HttpPortRequest& request) = 0;

protected:
    HttpPort() = default;
    HttpPort(const HttpPort&) = default;
    HttpPort& operator=(const HttpPort&) = default;
};

}  // namespace vesk::runtime
