#pragma once

// Where the visible signature goes: set by a tap on a page, cleared by a tap
// on the pinned placeholder, a new load, a clear or a successful save.

#include "state/signature_placement.hpp"

#include <QProperty>

#include <optional>

namespace velmora::direzezoz {

struct PlacementState {
  QProperty<std::optional<SignaturePlacement>> signaturePlacement;
  QProperty<bool> isPlacementPinned;  // derived: a placement is set

  PlacementState();
};

// The application context's (state/app_context.hpp).
PlacementState& placementState();

void resetPlacement();

}  // namespace velmora::direzezoz
