// Makes a principal-axis layout readable when most nodes share a spot: a sparse graph (each entity in a
// few of thousands of passages) projects nearly every node onto one point, and the few far-out nodes that
// the axes do separate set the scale. Used by the entity graph, whose rows are that sparse.
#pragma once

#include <vector>

#include "kg/kg_layout.hpp"

namespace tovik {

// Rewrites `points` (from layout_3d, within [-1, 1]) in place, in three steps that each leave a layout
// alone when it has nothing to mend:
// - squeezed: when nine in ten of the sphere-sized cells that hold nodes lie within a quarter of the
//   box, the box is scaled to them and the far-out nodes are eased towards its edge instead;
// - crowded: nodes that share a sphere-sized cell (with touching such cells) are set apart on a ball
//   round their spot, in node order from its centre outwards, so every node can be seen and picked; a
//   ball that would reach past [-1, 1] moves inwards until it fits;
// - the result is shrunk uniformly when anything is still past [-1, 1].
// Deterministic: the same points give the same bits.
void spread_crowded_layout(std::vector<Point3>& points);

}  // namespace tovik
