#pragma once

// Whether the trust services answered the panel's last check.

namespace velmora::direzezoz {

struct ServiceReachability {
  bool timestamping = false;
  bool revocation = false;
  friend bool operator==(const ServiceReachability&, const ServiceReachability&) = default;
};

}  // namespace velmora::direzezoz
