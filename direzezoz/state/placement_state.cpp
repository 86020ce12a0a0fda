#include "state/placement_state.hpp"

namespace velmora::direzezoz {

PlacementState::PlacementState() {
  isPlacementPinned.setBinding([this] { return signaturePlacement.value().has_value(); });
}

PlacementState& placementState() {
  static PlacementState state;
  return state;
}

void resetPlacement() { placementState().signaturePlacement = std::nullopt; }

}  // namespace velmora::direzezoz
