/*
 * Derives the pinned flag from the placement, so resetting the placement unpins it too.
 */
#include "state/placement_state.hpp"

namespace velmora::direzezoz {

PlacementState::PlacementState() {
  isPlacementPinned.setBinding([this] { return signaturePlacement.value().has_value(); });
}

void resetPlacement() { placementState().signaturePlacement = std::nullopt; }

}  // namespace velmora::direzezoz
